// The system log: one entry per call, formatted from a printf-style format.
//
// Conversions: %i and %d print a 32-bit value as a signed decimal (also when
// the value is unsigned), %u an unsigned decimal, %x / %X hexadecimal (with
// flags and width, as in "0x%08x"), %f / %g / %e a double, %s an 8-bit C
// string, %@ the text of an object (a std::string, a C string, or a
// morvex::Object, whose description() is printed), %% a percent sign.
//
// Formats are always literals of the library; text that comes from a file is
// only ever an argument, never a format. Arguments are type-checked at run
// time: a conversion without an argument prints "(missing)".
//
// By default each entry goes to standard error as
//   "YYYY-MM-DD HH:MM:SS.mmm process[pid:tid] message"
// A host or a test installs its own handler with setLogHandler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "Export.h"
#include "Object.h"

namespace morvex {

// Receives one finished message (without a trailing line break).
using LogHandler = void (*)(std::string_view message, void* context);

// Installs handler (null restores the standard-error default) and returns
// the previous handler and its context.
struct LogSink {
    LogHandler handler = nullptr;
    void* context = nullptr;
};
MORVEX_EXPORT LogSink setLogHandler(LogHandler handler, void* context = nullptr);

// A handler that drops every message. While it is the one installed, a log
// call returns without formatting its message: no one would read it.
MORVEX_EXPORT void dropLogMessage(std::string_view message, void* context);

// One log argument, captured without copying.
struct LogArg {
    enum class Kind { Signed, Unsigned, Real, CString, Text, ObjectRef };
    Kind kind;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const char* c;
        const Object* o;
    };
    std::string_view text;

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    LogArg(T v) noexcept : kind(Kind::Signed), i(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
    LogArg(T v) noexcept : kind(Kind::Unsigned), u(v) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    LogArg(T v) noexcept : LogArg(static_cast<std::underlying_type_t<T>>(v)) {}
    LogArg(double v) noexcept : kind(Kind::Real), d(v) {}
    LogArg(const char* v) noexcept : kind(Kind::CString), c(v) {}
    LogArg(const std::string& v) noexcept : kind(Kind::Text), c(nullptr), text(v) {}
    LogArg(std::string_view v) noexcept : kind(Kind::Text), c(nullptr), text(v) {}
    LogArg(const Object* v) noexcept : kind(Kind::ObjectRef), o(v) {}
};

// Formats one message; exposed for tests and for handlers that want the text.
MORVEX_EXPORT std::string formatLogMessage(const char* format, const LogArg* args,
                                           std::size_t count);

MORVEX_EXPORT void logArgs(const char* format, const LogArg* args, std::size_t count);

template <class... Args>
void log(const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        logArgs(format, nullptr, 0);
    } else {
        const LogArg captured[] = {LogArg(args)...};
        logArgs(format, captured, sizeof...(Args));
    }
}

}  // namespace morvex
