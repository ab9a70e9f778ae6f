// Morvex3DObject::readObjects: which loader a path reaches, seen through the
// first log line that each loader writes, and that the array it hands back
// is the loader's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "CaseName.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MD2Writer.h"
#include "testsupport/ModelTexts.h"
#include "testsupport/ThreeDSFixture.h"

namespace fs = std::filesystem;

// None stands for a path that is turned away before any loader logs a line.
enum class Loader { None, MD2, ThreeDS, FBX };
// What is written into the file, chosen apart from its name so that a case can put MD2 bytes
// behind a 3ds extension.
enum class Content { MD2, ThreeDS, Obj, Collada, AsciiFbx, Dxf, Folder };

// One path and its outcome. reached and loads are separate because a loader can be chosen by the
// extension and still fail on the content: MD2 bytes in model.3ds reach ThreeDS and give no array.
struct DispatchCase {
    const char* what;
    const char* name;  // inside a fresh folder; a trailing '/' is kept in the path
    Content content;
    Loader reached;
    bool loads;  // an array comes back
};

namespace {

// The first line each loader logs for path.
std::string firstLineOf(Loader loader, const std::string& path) {
    // The MD2 line carries no path, unlike the other two. None falls through to the empty string,
    // but the test returns before asking for it.
    switch (loader) {
        case Loader::MD2: return "Loading MD2 File...";
        case Loader::ThreeDS: return "3DSL Loading " + path + "...";
        case Loader::FBX: return "FBX:  Loading " + path + "...";
        case Loader::None: break;
    }
    return {};
}

// Gives each case a folder of its own, removed again afterwards, so that files of the same name in
// different cases never meet.
class ReadObjectsDispatch : public testing::TestWithParam<DispatchCase> {
protected:
    void SetUp() override {
        // GoogleTest puts a '/' between the test name and the case name. Left in, it would split
        // the folder name into two levels. The process id keeps test processes that run side by
        // side apart.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        folder_ = fs::path(testing::TempDir()) /
                  ("morvex_read_objects_" + std::to_string(getpid()) + "_" + name);
        // Clears what an interrupted run with the same process id may have left behind.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Writes the case's file (or folder) and answers its path.
    std::string make(const DispatchCase& c) {
        // For "set.md2/" the folder is created as set.md2, while the returned path keeps its final
        // '/', which is the point of that case.
        std::string path = (folder_ / c.name).string();
        std::string file = path;
        while (!file.empty() && file.back() == '/') file.pop_back();
        // Needed for names with a folder in them: "set.md2/model" first needs set.md2.
        fs::create_directories(fs::path(file).parent_path());
        switch (c.content) {
            // EXPECT rather than ASSERT, because a fatal assertion returns void and this function
            // returns a string.
            case Content::MD2: EXPECT_TRUE(writeFile(file, md2Bytes(md2RingModel(2, 5)))); break;
            case Content::ThreeDS:
                EXPECT_TRUE(saveFixtureFile(file, {gridFixtureMesh("grid", 2)}, {}));
                break;
            case Content::Obj: EXPECT_TRUE(modeltext::writeText(file, modeltext::kObj)); break;
            case Content::Collada:
                EXPECT_TRUE(modeltext::writeText(file, modeltext::kCollada));
                break;
            case Content::AsciiFbx:
                EXPECT_TRUE(modeltext::writeText(file, modeltext::kAsciiFbx));
                break;
            case Content::Dxf: EXPECT_TRUE(modeltext::writeText(file, modeltext::kDxf)); break;
            case Content::Folder: fs::create_directories(file); break;
        }
        return path;
    }

    fs::path folder_;
};

TEST_P(ReadObjectsDispatch, ReachesTheLoaderOfTheExtension) {
    const DispatchCase& c = GetParam();
    // The file is written before the capture starts, so the captured lines come from readObjects
    // alone.
    const std::string path = make(c);
    LogCapture log;
    // adopt() takes over the reference that readObjects hands out, so the array is released when
    // the test ends. A null result gives an empty reference, which compares as false.
    auto meshes = morvex::adopt(Morvex3DObject::readObjects(path.c_str()));
    EXPECT_EQ(static_cast<bool>(meshes), c.loads);
    if (c.reached == Loader::None) {
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        return;
    }
    // The first FBX-path load of the process creates the manager and says so
    // before its first line.
    std::vector<std::string> lines = log.lines();
    // Dropped only when it comes first, so the case passes whether or not an earlier case in the
    // same process has already created the manager.
    if (!lines.empty() && lines.front() == "FBX SDK Manager initialized successfully.")
        lines.erase(lines.begin());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), firstLineOf(c.reached, path));
    // Also rules out a second loader being tried after the first one fails, which the first line
    // alone would not show.
    for (Loader other : {Loader::MD2, Loader::ThreeDS, Loader::FBX}) {
        if (other == c.reached) continue;
        EXPECT_FALSE(log.contains(firstLineOf(other, path)));
    }
}

// The rows fix how an extension is found. Only the part after the last full stop of the last path
// component counts, so model.md2.bak and set.md2/model reach no loader. Leading full stops do not
// start an extension: .md2 and ..md2 have none, while .old.md2 has md2. Letter case is ignored. A
// trailing '/' is passed over, so set.md2/ reaches the MD2 loader, which then fails on the folder.
const DispatchCase kDispatchCases[] = {
    {"upper case MD2", "model.MD2", Content::MD2, Loader::MD2, true},
    {"mixed case Md2", "model.Md2", Content::MD2, Loader::MD2, true},
    {"lower case md2", "model.md2", Content::MD2, Loader::MD2, true},
    {"COLLADA in capitals", "model.DAE", Content::Collada, Loader::FBX, true},
    {"mixed case Obj", "model.Obj", Content::Obj, Loader::FBX, true},
    {"FBX in capitals", "model.FBX", Content::AsciiFbx, Loader::FBX, true},
    {"lower case dxf", "model.dxf", Content::Dxf, Loader::FBX, true},
    {"3DS in capitals", "model.3DS", Content::ThreeDS, Loader::ThreeDS, true},
    {"3ds extension on an MD2 file", "model.3ds", Content::MD2, Loader::ThreeDS, false},
    {"3ds extension on an OBJ file", "model.3ds", Content::Obj, Loader::ThreeDS, false},
    {"md2 then bak", "model.md2.bak", Content::MD2, Loader::None, false},
    {"no extension", "model", Content::MD2, Loader::None, false},
    {"empty extension", "model.", Content::MD2, Loader::None, false},
    {"extension only in a folder name", "set.md2/model", Content::MD2, Loader::None, false},
    {"hidden file named md2", ".md2", Content::MD2, Loader::None, false},
    {"hidden file with an extension", ".old.md2", Content::MD2, Loader::MD2, true},
    {"leading full stops only", "..md2", Content::MD2, Loader::None, false},
    {"trailing separator", "set.md2/", Content::Folder, Loader::MD2, false},
};

INSTANTIATE_TEST_SUITE_P(Paths, ReadObjectsDispatch, testing::ValuesIn(kDispatchCases), CaseName());

TEST(ReadObjectsTest, NoPathOrAnEmptyPathGivesNullAndLogsNothing) {
    LogCapture log;
    EXPECT_EQ(Morvex3DObject::readObjects(nullptr), nullptr);
    EXPECT_EQ(Morvex3DObject::readObjects(""), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// The array comes back as the loader made it: the caller holds its only
// reference and the array the only one to each mesh, so that one release
// frees it and lets go of every mesh.
TEST(ReadObjectsTest, ReturnsTheLoadersOwnArray) {
    const std::string path = testing::TempDir() + "morvex_read_objects_" +
                             std::to_string(getpid()) + "_own.md2";
    ASSERT_TRUE(writeFile(path, md2Bytes(md2RingModel(3, 6))));
    // A plain pointer, so that the count checked below is the one readObjects returned, with no
    // reference of the test's own mixed in. The test must therefore release the array itself.
    MorvexMeshArray* meshes;
    {
        LogSilencer quiet;
        meshes = Morvex3DObject::readObjects(path.c_str());
    }
    // Comes before the first fatal assertion after the load, so the file is gone even if that
    // assertion ends the test.
    std::remove(path.c_str());
    ASSERT_NE(meshes, nullptr);
    EXPECT_TRUE(meshes->isMemberOfClass<MorvexMeshArray>());
    EXPECT_EQ(meshes->retainCount(), 1u);
    ASSERT_EQ(meshes->count(), 3u);
    std::vector<morvex::Ref<Morvex3DObject>> kept;
    for (Morvex3DObject* mesh : *meshes) {
        EXPECT_EQ(mesh->retainCount(), 1u);
        // Takes a second reference to each mesh, raising its count from 1 to 2, so the mesh can
        // still be examined after the array is gone.
        kept.emplace_back(mesh);
    }
    // Each count must fall back from 2 to 1. A 2 that remained would mean that the array had not
    // let go of its mesh.
    meshes->release();
    for (const auto& mesh : kept) EXPECT_EQ(mesh->retainCount(), 1u);
}

}  // namespace
