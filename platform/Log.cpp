/*
 * Formats log entries and hands each to one process-wide sink. logArgs has formatLogMessage build
 * the complete text, then passes it to the installed handler, or to standard error when none is
 * set. The formatter copies literal runs unchanged and rebuilds each conversion as a small
 * specification for snprintf, whose value is first cast to the type its letter expects.
 */
#include "Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace morvex {
namespace {

LogSink currentSink;

std::string_view processName() {
#if defined(__GLIBC__)
    return program_invocation_short_name;
#else
    return "process";
#endif
}

// The default sink, with the signature of a handler but a context it ignores. Milliseconds are the
// whole part of nanoseconds over a million, padded to three digits: 45678901 ns prints as .045.
void writeToStandardError(std::string_view message, void*) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::string line;
    line.reserve(message.size() + 64);
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "%s.%03ld ", stamp, now.tv_nsec / 1000000L);
    line += prefix;
    line += processName();
    std::snprintf(prefix, sizeof prefix, "[%ld:%ld] ", static_cast<long>(getpid()),
                  static_cast<long>(syscall(SYS_gettid)));
    line += prefix;
    line += message;
    line += '\n';
    // One write per entry, so entries of concurrent processes do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The specification must match Value, since snprintf cannot check it; callers cast beforehand.
template <class Value>
void appendPrintf(std::string& out, const std::string& spec, Value value) {
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n < 0) return;
    // The count excludes the terminator, so 127 characters still fit and 128 do not. Longer output
    // is formatted again at its exact size: %f of 1e300 needs 308 characters plus the terminator.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
    } else {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), spec.c_str(), value);
        out.append(big.data(), static_cast<std::size_t>(n));
    }
}

void appendText(std::string& out, const LogArg& arg) {
    switch (arg.kind) {
        case LogArg::Kind::CString: out += arg.c ? arg.c : "(null)"; break;
        case LogArg::Kind::Text: out += arg.text; break;
        case LogArg::Kind::ObjectRef: out += arg.o ? arg.o->description() : "(null)"; break;
        case LogArg::Kind::Signed: out += std::to_string(arg.i); break;
        case LogArg::Kind::Unsigned: out += std::to_string(arg.u); break;
        case LogArg::Kind::Real: appendPrintf(out, "%g", arg.d); break;
    }
}

std::uint64_t asBits(const LogArg& arg) {
    switch (arg.kind) {
        case LogArg::Kind::Signed: return static_cast<std::uint64_t>(arg.i);
        case LogArg::Kind::Unsigned: return arg.u;
        case LogArg::Kind::Real: return static_cast<std::uint64_t>(static_cast<std::int64_t>(arg.d));
        default: return 0;
    }
}

}  // namespace

// The returned pair lets a caller put the earlier sink back by passing both members in again.
LogSink setLogHandler(LogHandler handler, void* context) {
    LogSink previous = currentSink;
    currentSink = LogSink{handler, context};
    return previous;
}

std::string formatLogMessage(const char* format, const LogArg* args, std::size_t count) {
    std::string out;
    if (!format) return out;
    std::size_t next = 0;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* run = std::strchr(p, '%');
            std::size_t len = run ? static_cast<std::size_t>(run - p) : std::strlen(p);
            out.append(p, len);
            p += len;
            continue;
        }
        // A conversion: '%' flags width .precision [length] letter.
        const char* start = p++;
        // Collects flags, width and precision but leaves out length letters, because the value
        // passed to snprintf is always an int, an unsigned or a double.
        std::string spec = "%";
        while (*p && std::strchr("-+ #0", *p)) spec += *p++;
        while (*p >= '0' && *p <= '9') spec += *p++;
        if (*p == '.') {
            spec += *p++;
            while (*p >= '0' && *p <= '9') spec += *p++;
        }
        while (*p && std::strchr("hlLqjzt", *p)) ++p;  // lengths come from the argument
        const char conversion = *p;
        // The format ended inside a conversion, so its text is kept as written: "50%" stays "50%".
        if (!conversion) {
            out.append(start);
            break;
        }
        ++p;
        if (conversion == '%') {
            out += '%';
            continue;
        }
        // Checked after %%, which takes no argument. Arguments left over at the end are ignored.
        if (next >= count) {
            out += "(missing)";
            continue;
        }
        const LogArg& arg = args[next++];
        switch (conversion) {
            case 'i':
            case 'd':
                // Keeps the low 32 bits: 4294967295 prints as -1, and 5000000000 as 705032704.
                appendPrintf(out, spec + "d", static_cast<int>(static_cast<std::int32_t>(asBits(arg))));
                break;
            case 'u':
            case 'x':
            case 'X':
                appendPrintf(out, spec + conversion,
                             static_cast<unsigned>(static_cast<std::uint32_t>(asBits(arg))));
                break;
            case 'f':
            case 'g':
            case 'e':
                appendPrintf(out, spec + conversion,
                             arg.kind == LogArg::Kind::Real     ? arg.d
                             : arg.kind == LogArg::Kind::Signed ? static_cast<double>(arg.i)
                                                                : static_cast<double>(arg.u));
                break;
            // The collected width and precision are not applied here.
            default:  // 's', '@' and anything else: the argument's text
                appendText(out, arg);
                break;
        }
    }
    return out;
}

void dropLogMessage(std::string_view, void*) {}

void logArgs(const char* format, const LogArg* args, std::size_t count) {
    // Compared before formatting, so dropped messages cost no string building and no description()
    // call.
    if (currentSink.handler == &dropLogMessage) return;
    const std::string message = formatLogMessage(format, args, count);
    if (currentSink.handler)
        currentSink.handler(message, currentSink.context);
    else
        writeToStandardError(message, nullptr);
}

}  // namespace morvex
