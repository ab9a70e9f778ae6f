#include "SceneReaderClient.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36's header lacks its C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "../platform/MemoryLimit.h"
#include "../platform/RegularFile.h"
#include "ChannelMessages.h"
#include "SceneReaderChannel.h"
#include "SceneWire.h"

namespace morvex::fbx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgramName = "morvex-scene-reader";
constexpr int kDefaultTimeoutSeconds = 60;
constexpr std::size_t kMostIdleReaders = 4;
// A reader that served this many files is replaced: Assimp leaks a little on
// some malformed files, and a reader must not creep up to its limit.
constexpr unsigned kMostFilesPerReader = 1000;
// How long a load waits for its answer awake before it sleeps in poll.
constexpr std::chrono::microseconds kAwakeWait{1000};

const char* const kOutOfMemory = "the file needs more memory than the reader may use";
// As the decoder's own texts begin.
const char* const kNoSense = "the reader's reply does not add up";

// --- what the environment sets ------------------------------------------------

// A positive whole number from the environment, or 0.
unsigned long long positiveSetting(const char* name) noexcept {
    const char* text = std::getenv(name);
    if (!text || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return errno == 0 && end && *end == '\0' ? value : 0;
}

int timeoutSeconds() noexcept {
    const unsigned long long seconds = positiveSetting("MORVEX_READER_TIMEOUT");
    return seconds > 0 && seconds <= 86400 ? static_cast<int>(seconds) : kDefaultTimeoutSeconds;
}

std::uint64_t memoryLimit() noexcept {
    const std::uint64_t half = physicalMemory() / 2;
    const unsigned long long megabytes = positiveSetting("MORVEX_READER_MEMORY_MB");
    if (megabytes > 0 && megabytes < half / (1024 * 1024)) return megabytes * 1024 * 1024;
    return half;
}

// The reader beside the library (build tree), or where the install puts it
// relative to the library's folder.
std::string installedProgram() {
    Dl_info info{};
    std::string folder;
    if (::dladdr(reinterpret_cast<void*>(&readSceneInReader), &info) && info.dli_fname) {
        folder = info.dli_fname;
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
    }
    const std::string beside = folder + kProgramName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return folder + MORVEX_READER_FROM_LIBDIR "/" + kProgramName;
}

std::string readerProgram() {
    const char* named = std::getenv("MORVEX_SCENE_READER");
    if (named && *named) return named;
    static const std::string installed = installedProgram();
    return installed;
}

// format holds one %lld.
std::string withNumber(const char* format, long long value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

std::string cannotStart(const std::string& program, const std::string& why) {
    return "the scene reader " + program + " cannot start: " + why;
}

std::string systemError(int code) {
    char buffer[128];
    return ::strerror_r(code, buffer, sizeof buffer);  // the GNU form answers the text
}

// --- reader processes -----------------------------------------------------------

// How a reader ended.
struct Ending {
    enum Kind { Unknown, Exited, Signaled } kind = Unknown;
    int value = 0;

    // "(signal 11)", "(exit status 1)" or "".
    std::string detail() const {
        if (kind == Signaled) return withNumber(" (signal %lld)", value);
        if (kind == Exited) return withNumber(" (exit status %lld)", value);
        return {};
    }
};

struct Reader {
    std::string program;
    std::uint64_t memoryLimit = 0;
    pid_t pid = -1;
    int pidfd = -1;  // -1 where the kernel has none; then the pid is used
    int channel = -1;
    pid_t owner = -1;  // the process that spawned it
    bool busy = true;
    unsigned served = 0;
};

// Kills the reader and reaps it, only it: by its pidfd where there is one,
// so that a pid reused after the host reaped ours is never touched. A host
// that ignores SIGCHLD or reaps its children itself leaves nothing to reap.
Ending endReader(Reader& reader) noexcept {
    Ending ending;
    if (reader.pidfd >= 0) {
        ::pidfd_send_signal(reader.pidfd, SIGKILL, nullptr, 0);
        siginfo_t info{};
        int rc;
        do rc = ::waitid(P_PIDFD, static_cast<id_t>(reader.pidfd), &info, WEXITED);
        while (rc < 0 && errno == EINTR);
        if (rc == 0 && info.si_code == CLD_EXITED) ending = {Ending::Exited, info.si_status};
        if (rc == 0 && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED))
            ending = {Ending::Signaled, info.si_status};
        ::close(reader.pidfd);
    } else if (reader.pid > 0) {
        ::kill(reader.pid, SIGKILL);
        int status = 0;
        pid_t rc;
        do rc = ::waitpid(reader.pid, &status, 0);
        while (rc < 0 && errno == EINTR);
        if (rc == reader.pid && WIFEXITED(status)) ending = {Ending::Exited, WEXITSTATUS(status)};
        if (rc == reader.pid && WIFSIGNALED(status)) ending = {Ending::Signaled, WTERMSIG(status)};
    }
    if (reader.channel >= 0) ::close(reader.channel);
    reader.pidfd = reader.channel = -1;
    reader.pid = -1;
    return ending;
}

// Waits until the channel has a message or the deadline passes: true when
// there is something to read (a message or the end of the channel).
bool waitForMessage(int channel, Clock::time_point deadline) noexcept {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wanted{channel, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left + 1));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read that follows fails
    }
}

// The answer to a request, or a size below 0 when none came by the
// deadline. The first stretch is waited for awake: most files are answered
// within it, and waking from poll costs as much as a small file's whole
// import on some machines.
ReceivedMessage awaitAnswer(int channel, void* buffer, std::size_t capacity, Clock::time_point deadline) noexcept {
    const Clock::time_point awake = std::min(deadline, Clock::now() + kAwakeWait);
    ReceivedMessage message;
    do {
        message = receiveMessage(channel, buffer, capacity, MSG_DONTWAIT);
        if (message.size >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return message;
    } while (Clock::now() < awake);
    if (waitForMessage(channel, deadline)) message = receiveMessage(channel, buffer, capacity, MSG_DONTWAIT);
    return message;
}

// The environment of a reader: empty, but for the sanitizers' settings in
// a sanitizer build (its crashes are then plain signals, a failed
// allocation its own answer, and its leaks, which are Assimp's, not
// checked).
std::vector<char*> readerEnvironment() {
#ifdef MORVEX_READER_UNDER_ASAN
    static char asan[] =
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:handle_segv=0:handle_sigbus=0:"
        "handle_abort=0:handle_sigfpe=0:handle_sigill=0:symbolize=0:color=never";
    static char ubsan[] = "UBSAN_OPTIONS=abort_on_error=1:handle_segv=0:handle_abort=0:symbolize=0:color=never";
    return {asan, ubsan, nullptr};
#else
    return {nullptr};
#endif
}

// The pool of readers, shared by all threads of the process: a load takes
// an idle reader or starts one; no load ever waits on another's reader.
class ReaderPool {
public:
    static ReaderPool& instance() {
        static ReaderPool* const pool = new ReaderPool();  // never destroyed: readers end with their channels
        return *pool;
    }

    // An idle reader of this program and limit, or a new one that is ready;
    // null with the reason in error.
    Reader* take(const std::string& program, std::uint64_t limit, Clock::time_point deadline, int seconds,
                 std::string& error) {
        Reader* reader = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (Reader& idle : readers_)
                if (!idle.busy && idle.owner == ::getpid() && idle.memoryLimit == limit && idle.program == program) {
                    idle.busy = true;
                    return &idle;
                }
            // Spawned under the lock, so that a fork in another thread never
            // copies a reader's descriptors half made.
            reader = spawn(program, limit, error);
        }
        if (!reader) return nullptr;
        std::uint32_t hello = 0;
        ReceivedMessage message;
        if (waitForMessage(reader->channel, deadline))
            message = receiveMessage(reader->channel, &hello, sizeof hello, MSG_DONTWAIT);
        if (message.size == sizeof hello && !message.truncated && message.fdCount == 0 && hello == kReaderReady)
            return reader;
        const bool late = message.size < 0 && Clock::now() >= deadline;
        const Ending ending = end(reader);
        error = cannotStart(program, late ? withNumber("it was not ready within %lld s", seconds)
                                          : "it ended" + ending.detail());
        return nullptr;
    }

    // A reader whose load went well: kept for the next, unless enough are.
    void giveBack(Reader* reader) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::size_t idle = 0;
        for (const Reader& other : readers_) idle += !other.busy;
        if (idle < kMostIdleReaders && ++reader->served < kMostFilesPerReader) {
            reader->busy = false;
            return;
        }
        lock.unlock();
        end(reader);
    }

    // Kills and reaps a reader that failed (or is not wanted any more).
    Ending end(Reader* reader) {
        std::list<Reader> gone;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = readers_.begin(); it != readers_.end(); ++it)
                if (&*it == reader) {
                    gone.splice(gone.end(), readers_, it);
                    break;
                }
        }
        return gone.empty() ? Ending{} : endReader(gone.front());
    }

private:
    ReaderPool() {
        pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] { instance().forgetAfterFork(); });
    }

    // In the child of a fork: the readers are the parent's. Their
    // descriptors are closed, so that they still see their channels close
    // when the parent goes; they are never killed or reaped from here.
    void forgetAfterFork() noexcept {
        for (Reader& reader : readers_) {
            if (reader.channel >= 0) ::close(reader.channel);
            if (reader.pidfd >= 0) ::close(reader.pidfd);
        }
        readers_.clear();
        mutex_.unlock();
    }

    Reader* spawn(const std::string& program, std::uint64_t limit, std::string& error) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            error = cannotStart(program, systemError(errno));
            return nullptr;
        }
        OwnedFd parentEnd(ends[0]), childEnd(ends[1]);
        // dup2 onto itself would leave close-on-exec set.
        if (childEnd.get() == kReaderChannelFd) childEnd.reset(::fcntl(ends[1], F_DUPFD_CLOEXEC, kReaderChannelFd + 1));

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_adddup2(&actions, childEnd.get(), kReaderChannelFd);
        posix_spawn_file_actions_addclosefrom_np(&actions, kReaderChannelFd + 1);
        // Signals as a fresh process has them, whatever the host set; its
        // own session, so that the terminal's signals for the host do not
        // reach it.
        sigset_t none, every;
        sigemptyset(&none);
        sigfillset(&every);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &every);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
        std::string limitText = std::to_string(limit);
        char* arguments[] = {const_cast<char*>(program.c_str()), limitText.data(), nullptr};
        std::vector<char*> environment = readerEnvironment();
        pid_t pid = -1;
        const int failed = childEnd ? ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments,
                                                    environment.data())
                                    : errno;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0) {
            error = cannotStart(program, systemError(failed));
            return nullptr;
        }
        readers_.emplace_back();
        Reader& reader = readers_.back();
        reader.program = program;
        reader.memoryLimit = limit;
        reader.pid = pid;
        reader.pidfd = ::pidfd_open(pid, 0);
        reader.channel = parentEnd.release();
        reader.owner = ::getpid();
        return &reader;
    }

    std::mutex mutex_;
    std::list<Reader> readers_;  // a list: a load holds on to its reader by address
};

// --- one load ---------------------------------------------------------------------

// The reader of one load: ended on every way out (an exception included)
// but giveBack.
class Lease {
public:
    explicit Lease(ReaderPool& pool) : pool_(pool) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { end(); }

    bool take(const std::string& program, std::uint64_t limit, Clock::time_point deadline, int seconds,
              std::string& error) {
        reader_ = pool_.take(program, limit, deadline, seconds, error);
        return reader_ != nullptr;
    }
    Reader* operator->() const noexcept { return reader_; }
    Reader& operator*() const noexcept { return *reader_; }
    Ending end() {
        Reader* reader = reader_;
        reader_ = nullptr;
        return reader ? pool_.end(reader) : Ending{};
    }
    void giveBack() {
        Reader* reader = reader_;
        reader_ = nullptr;
        pool_.giveBack(reader);
    }

private:
    ReaderPool& pool_;
    Reader* reader_ = nullptr;
};

struct Outcome {
    enum Kind { Scene, Failed, ReaderFailed } kind;
};

// Sends the request; false when the reader's channel is closed (it died
// while idle).
bool sendRequest(const Reader& reader, int file, std::size_t size, int answer, std::uint64_t capacity,
                 const std::string& extension, const std::string& name) {
    std::vector<unsigned char> message(sizeof(ReaderRequest) + extension.size() + name.size());
    const ReaderRequest header{kRequestMagic, static_cast<std::uint32_t>(extension.size()),
                               static_cast<std::uint32_t>(name.size()), 0, size, capacity};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, extension.data(), extension.size());
    std::memcpy(message.data() + sizeof header + extension.size(), name.data(), name.size());
    const int fds[] = {file, answer};
    return sendMessage(reader.channel, message.data(), message.size(), fds, 2);
}

// Checks the reader's answer and, for a scene, decodes it into scene.
// Kind of outcome: the scene; the import's failure (the reader is sound);
// anything else (the reader is ended).
Outcome::Kind takeAnswer(const unsigned char* bytes, const ReceivedMessage& message, int answerFd,
                         std::uint64_t capacity, KFbxScene& scene, LeftOutCounts& leftOut, std::string& error) {
    ReaderAnswer answer{};
    if (message.truncated || message.fdCount != 0 || message.size < static_cast<ssize_t>(sizeof answer)) {
        error = kNoSense;
        return Outcome::ReaderFailed;
    }
    std::memcpy(&answer, bytes, sizeof answer);
    const std::size_t textLength = static_cast<std::size_t>(message.size) - sizeof answer;
    if (answer.magic != kAnswerMagic || answer.errorLength != textLength || answer.reserved != 0) {
        error = kNoSense;
        return Outcome::ReaderFailed;
    }
    const auto status = static_cast<ReaderStatus>(answer.status);
    if (status == ReaderStatus::OutOfMemory) {
        error = kOutOfMemory;
        return Outcome::ReaderFailed;
    }
    if (status == ReaderStatus::ImportFailed && answer.sceneSize == 0) {
        error.assign(reinterpret_cast<const char*>(bytes + sizeof answer), textLength);
        return Outcome::Failed;
    }
    // The scene: in the memfd the request lent, sealed by the reader so that
    // it cannot change or shrink under our reads.
    if (status != ReaderStatus::Scene || textLength != 0 || answer.sceneSize == 0 || answer.sceneSize > capacity ||
        !isSealedWithSize(answerFd, answer.sceneSize)) {
        error = kNoSense;
        return Outcome::ReaderFailed;
    }
    const Mapping wire = Mapping::forReading(answerFd, static_cast<std::size_t>(answer.sceneSize));
    if (!wire) {
        error = "Not enough memory to read the scene";
        return Outcome::Failed;
    }
    if (!readScene(wire.data(), wire.size(), scene, error)) return Outcome::ReaderFailed;
    leftOut = {answer.leftOutPoints, answer.leftOutLines};
    return Outcome::Scene;
}

// Copies up to size bytes from the start of one descriptor to the other
// through a buffer; how many, or -1.
ssize_t copyByReading(int from, int to, std::size_t size) noexcept {
    unsigned char buffer[64 * 1024];
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = size - done < sizeof buffer ? size - done : sizeof buffer;
        const ssize_t got = ::pread(from, buffer, want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(to, buffer + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            written += n;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// For a file the reader cannot map (its file system maps none): up to size
// bytes of it copied straight into a sealed memfd, copied bytes in size; an
// empty descriptor when it cannot be read or memory runs out.
OwnedFd sealedCopy(int source, std::size_t& size) noexcept {
    OwnedFd copy = createMemoryFile("morvex-file");
    if (!copy) return {};
    // The kernel copies from the page cache: no mapping to fault in and no
    // pages to clear first. A file that shrank is read as it is now.
    const std::size_t expected = size;
    off_t offset = 0;
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t sent = ::sendfile(copy.get(), source, &offset, expected - done);
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) {
            // A file system that cannot splice.
            const ssize_t read = copyByReading(source, copy.get(), expected);
            if (read < 0) return {};
            done = static_cast<std::size_t>(read);
            break;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return {};
        if (sent == 0) break;
        done += static_cast<std::size_t>(sent);
    }
    if (!sealMemoryFile(copy.get())) return {};
    size = done;
    return copy;
}

bool readWithPool(int file, std::size_t size, const std::string& name, const char* extension, KFbxScene& scene,
                  LeftOutCounts& leftOut, std::string& error) {
    const int seconds = timeoutSeconds();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    const std::string program = readerProgram();
    const std::uint64_t limit = memoryLimit();
    ReaderPool& pool = ReaderPool::instance();

    // The answer's memfd: sparse, so its size costs nothing until the
    // reader writes; the reader shrinks it to the scene.
    OwnedFd answer = createMemoryFile("morvex-scene");
    if (!answer || ::ftruncate(answer.get(), static_cast<off_t>(limit)) != 0) {
        error = "Not enough memory to read the scene";
        return false;
    }
    // A reader taken from the pool may have died while it waited (its
    // channel is then closed): a fresh one takes the file.
    Lease reader(pool);
    for (int attempt = 0;; ++attempt) {
        if (!reader.take(program, limit, deadline, seconds, error)) return false;
        const bool fresh = reader->served == 0;
        if (sendRequest(*reader, file, size, answer.get(), limit, extension, name)) break;
        const Ending ending = reader.end();
        if (fresh || attempt == 1) {
            error = "the reader stopped on this file" + ending.detail();
            return false;
        }
    }
    std::vector<unsigned char> bytes(sizeof(ReaderAnswer) + kMaxErrorText);
    const ReceivedMessage message = awaitAnswer(reader->channel, bytes.data(), bytes.size(), deadline);
    if (message.size < 0 && Clock::now() >= deadline) {
        reader.end();
        error = withNumber("the reader took longer than %lld s", seconds);
        return false;
    }
    if (message.size <= 0) {
        error = "the reader stopped on this file" + reader.end().detail();
        return false;
    }
    const Outcome::Kind outcome = takeAnswer(bytes.data(), message, answer.get(), limit, scene, leftOut, error);
    if (outcome != Outcome::ReaderFailed) reader.giveBack();
    return outcome == Outcome::Scene;
}

// True unless the file's system refuses to map it (memory running out here
// says nothing of the reader's).
bool mappable(int fd, std::size_t size) noexcept {
    void* const at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return errno == ENOMEM;
    ::munmap(at, size);
    return true;
}

}  // namespace

OwnedFd openSceneFile(const char* path, std::size_t& size) noexcept {
    OwnedFd file(openRegularFile(path, size));
    // Mapped by the reader: no copy and no fresh pages, the page cache's own.
    // Where the file system maps no file (sysfs, some FUSE file systems), a
    // sealed copy as it is now.
    if (!file || size == 0 || mappable(file.get(), size)) return file;
    return sealedCopy(file.get(), size);
}

bool readSceneInReader(int file, std::size_t size, const std::string& name, const char* extension, KFbxScene& scene,
                       LeftOutCounts& leftOut, std::string& error) noexcept {
    try {
        error.clear();
        leftOut = {};
        return readWithPool(file, size, name, extension, scene, leftOut, error);
    } catch (...) {
        try {
            error = "Not enough memory to read the scene";
        } catch (...) {
            error.clear();
        }
        return false;
    }
}

}  // namespace morvex::fbx
