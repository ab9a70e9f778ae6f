// The scene reader process: every way a reader can fail is the load's
// "Error Importing Scene: %s" line and nil, with the host still running and
// the next load working. Files on which Assimp itself fails go to the real
// reader; the other failures come from a stand-in reader
// (stand_in_scene_reader, chosen with MORVEX_SCENE_READER).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"
#include "testsupport/ModelTexts.h"

namespace {

std::string tempPath(const std::string& name) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "morvexreader_" + test->name() + "_" + std::to_string(::getpid()) + "_" + name;
}

// Sets an environment variable for one test.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A file the test writes and removes.
struct Fixture {
    std::string path;
    Fixture(const std::string& name, const std::string& bytes) : path(tempPath(name)) {
        EXPECT_TRUE(modeltext::writeText(path, bytes));
    }
    ~Fixture() { std::remove(path.c_str()); }
};

struct Load {
    bool loaded;
    std::vector<std::string> lines;
};

Load load(const std::string& path) {
    LogCapture log;
    const auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
    return {meshes.get() != nullptr, log.lines()};
}

// The load fails with exactly this import error, and a good file loads
// right after it.
void expectImportError(const std::string& path, const std::string& error) {
    SCOPED_TRACE(path);
    const Load failed = load(path);
    EXPECT_FALSE(failed.loaded);
    ASSERT_FALSE(failed.lines.empty());
    EXPECT_EQ(failed.lines.back(), "Error Importing Scene: " + error);
    const Fixture good("after.obj", modeltext::kObj);
    EXPECT_TRUE(load(good.path).loaded) << "the load after the failure";
}

// /proc/<pid>/stat, or "" once the process is gone.
std::string procStat(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return std::string(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
}

std::string corpusBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class SceneReaderTest : public testing::Test {
protected:
    // The tests' readers get a limit that a machine shared by builds can
    // give: they need far less.
    Setting memory{"MORVEX_READER_MEMORY_MB", "1024"};
};

// --- files on which Assimp fails, read by the real reader ---------------------------

TEST_F(SceneReaderTest, AssimpsCrashesAssertionsAndHugeAllocationsAreImportErrors) {
    // A float_array far shorter than its accessor needs, and a corner at the
    // accessor's far end: Assimp reads past the array.
    std::string shortArray = modeltext::kCollada;
    const auto replace = [&](const std::string& what, const std::string& with) {
        ASSERT_NE(shortArray.find(what), std::string::npos) << what;
        shortArray.replace(shortArray.find(what), what.size(), with);
    };
    replace(R"(count="15">0 0 0 1 0 0 1 1 0 0 1 0 2 0 0)", R"(count="3">0 0 0)");
    replace(R"(<accessor source="#pos-a" count="5")", R"(<accessor source="#pos-a" count="100000000")");
    replace("<p>0 0 0 1 0 1 2 0 2 3 0 3", "<p>0 0 0 1 0 1 2 0 2 90000000 0 3");
    const Fixture collada("short.dae", shortArray);
    expectImportError(collada.path, "the reader stopped on this file (signal 11)");

    // A binary FBX whose vertex array claims 2^32 - 1 values: Assimp asks
    // for them at once.
    std::string fbx = corpusBytes("/usr/share/assimp/models/FBX/huesitos.fbx");
    if (fbx.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::size_t vertices = fbx.find("\x08Vertices" "d");
    ASSERT_NE(vertices, std::string::npos);
    std::memset(&fbx[vertices + 10], 0xff, 4);
    const Fixture huge("huge.fbx", fbx);
    expectImportError(huge.path, "the file needs more memory than the reader may use");

    // A skin's vertex index beyond the mesh: Assimp's converter fails an
    // assertion and aborts.
    fbx = corpusBytes("/usr/share/assimp/models/FBX/huesitos.fbx");
    const std::size_t indexes = fbx.find("\x07Indexes" "i");
    ASSERT_NE(indexes, std::string::npos);
    const std::int32_t beyond = 1000000;
    std::memcpy(&fbx[indexes + 9 + 12], &beyond, sizeof beyond);  // past the type, count, encoding and length
    const Fixture skin("skin.fbx", fbx);
    expectImportError(skin.path, "the reader stopped on this file (signal 6)");
}

// --- a reader that misbehaves ---------------------------------------------------------

class StandInReaderTest : public SceneReaderTest {
protected:
    Setting program{"MORVEX_SCENE_READER", STAND_IN_READER};
    Setting timeout{"MORVEX_READER_TIMEOUT", "2"};
};

TEST_F(StandInReaderTest, EveryMisbehaviourIsAnImportError) {
    const char* const kNoSense = "the reader's reply does not add up";
    const struct {
        const char* word;
        std::string error;
    } cases[] = {
        {"crash", "the reader stopped on this file (signal 11)"},
        {"abort", "the reader stopped on this file (signal 6)"},
        {"hang", "the reader took longer than 2 s"},
        {"allocate", "the file needs more memory than the reader may use"},
        {"garbage", kNoSense},
        {"half", kNoSense},
        {"quit", "the reader stopped on this file (exit status 0)"},
        {"unsealed", kNoSense},
        {"fds", kNoSense},
    };
    for (const auto& c : cases) {
        const Fixture file(std::string(c.word) + ".obj", c.word);
        expectImportError(file.path, c.error);
    }
    // Noise that the decoder refuses, with its reason.
    const Fixture scramble("scramble.obj", "scramble");
    const Load failed = load(scramble.path);
    EXPECT_FALSE(failed.loaded);
    EXPECT_EQ(failed.lines.back().rfind(std::string("Error Importing Scene: ") + kNoSense + ": ", 0), 0u)
        << failed.lines.back();
}

TEST_F(StandInReaderTest, ALoadDoesNotWaitForAnotherThreadsHungReader) {
    const Fixture hang("hang.obj", "hang");
    const Fixture good("good.obj", modeltext::kObj);
    LogSilencer quiet;
    std::atomic<bool> hungDone{false};
    bool hungLoaded = true;
    std::thread hung([&] {
        hungLoaded = morvex::adopt(loadFBXFile(hang.path.c_str())).get() != nullptr;
        hungDone = true;
    });
    // The hung load has its reader before the good one starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool goodLoaded = morvex::adopt(loadFBXFile(good.path.c_str())).get() != nullptr;
    EXPECT_FALSE(hungDone) << "the good load waited for the hung one";
    EXPECT_TRUE(goodLoaded);
    hung.join();
    EXPECT_FALSE(hungLoaded);
}

// --- the host's side ------------------------------------------------------------------

TEST_F(StandInReaderTest, AHostThatIgnoresSigchldStillLoads) {
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    const Fixture good("good.obj", modeltext::kObj);
    EXPECT_TRUE(load(good.path).loaded);
    // The kernel reaps the reader itself: the signal cannot be told.
    const Fixture crash("crash.obj", "crash");
    expectImportError(crash.path, "the reader stopped on this file");
    sigaction(SIGCHLD, &old, nullptr);
}

TEST_F(SceneReaderTest, AReaderThatCannotStartIsAnImportError) {
    const Fixture good("good.obj", modeltext::kObj);
    const Fixture plain("not_a_program", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(plain.path.c_str(), 0600), 0);
    const std::string missing = tempPath("missing");
    const struct {
        std::string program, error;
    } cases[] = {
        {missing, "the scene reader " + missing + " cannot start: No such file or directory"},
        {plain.path, "the scene reader " + plain.path + " cannot start: Permission denied"},
        {"/bin/false", "the scene reader /bin/false cannot start: it ended (exit status 1)"},
    };
    for (const auto& c : cases) {
        const Setting program("MORVEX_SCENE_READER", c.program);
        const Load failed = load(good.path);
        EXPECT_FALSE(failed.loaded);
        ASSERT_FALSE(failed.lines.empty());
        EXPECT_EQ(failed.lines.back(), "Error Importing Scene: " + c.error);
    }
    EXPECT_TRUE(load(good.path).loaded);
}

// The child of a fork starts readers of its own; the parent's keep serving
// the parent, and a host that ends without unloading the library leaves no
// reader behind.
TEST_F(SceneReaderTest, ReadersBelongToTheProcessThatStartedThem) {
    const Fixture good("good.obj", modeltext::kObj);
    ASSERT_TRUE(load(good.path).loaded);  // the parent's reader, now idle
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        LogSilencer quiet;
        const bool loaded = morvex::adopt(loadFBXFile(good.path.c_str())).get() != nullptr;
        // The child's reader: the process whose parent is the child.
        pid_t reader = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string text = procStat(std::stoi(name));
            const std::size_t close = text.rfind(')');
            int parent = 0;
            if (close != std::string::npos && std::sscanf(text.c_str() + close + 2, "%*c %d", &parent) == 1 &&
                parent == ::getpid())
                reader = std::stoi(name);
        }
        ::write(pids[1], &reader, sizeof reader);
        std::_Exit(loaded ? 0 : 1);  // without unloading anything
    }
    ::close(pids[1]);
    pid_t reader = 0;
    ASSERT_EQ(::read(pids[0], &reader, sizeof reader), static_cast<ssize_t>(sizeof reader));
    ::close(pids[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's load";
    ASSERT_GT(reader, 0) << "the child started no reader";
    // Its channel closed with the child: the reader ends.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        const std::string text = procStat(reader);
        const std::size_t close = text.rfind(')');
        gone = close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the reader outlived its host";
    EXPECT_TRUE(load(good.path).loaded) << "the parent's reader after the fork";
}

}  // namespace
