// Writes the seed files of fuzz_3ds into the folder given as the one
// argument: small files made by lib3ds' own writer, covering the node pass,
// the mesh fallback, every track and the node kinds, plus the 3DS models of
// assimp-testmodels where they are installed.
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/FuzzSupport.h"
#include "testsupport/ThreeDSFixture.h"

namespace {

// Builds an object node whose name selects a mesh and whose instance tells apart several nodes on
// that mesh. Position and scale get two keys each, so those tracks hold more than a single value.
FixtureNode placed(const std::string& name, const std::string& instance, std::uint16_t id) {
    FixtureNode node = fixtureNode(LIB3DS_OBJECT_NODE, name, id);
    node.instance = instance;
    node.positions = {{1, 2, 3}, {4, 5, 6}};
    node.scales = {{1, 1, 1}, {2, 2, 2}};
    node.rotation = FixtureRotation{{0, 0, 1}, 0.5f};
    return node;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = seedFolder(argc, argv);

    // Clearing the texels leaves a mesh with points and faces but no texture coordinates.
    FixtureMesh bare = gridFixtureMesh("bare", 2);
    bare.texels.clear();
    FixtureMesh moved = gridFixtureMesh("moved", 1);
    // The first two rows swap x and y, so the determinant is -1 and the matrix mirrors; the last
    // row holds the translation 5, 6, 7.
    moved.matrix = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    FixtureNode child = placed("b", "child", 1);
    // Refers to the node with id 0, which is "a" in children.3ds.
    child.parent = 0;

    // An empty node list forces the mesh fallback, while unnamed.3ds has a node naming a mesh that
    // its file lacks.
    const struct {
        const char* file;
        std::vector<FixtureMesh> meshes;
        std::vector<FixtureNode> nodes;
    } seeds[] = {
        {"node.3ds", {gridFixtureMesh("a", 2)}, {placed("a", "inst", 0)}},
        {"shared.3ds", {gridFixtureMesh("a", 1)}, {placed("a", "one", 0), placed("a", "two", 1)}},
        {"kinds.3ds",
         {gridFixtureMesh("a", 1)},
         {placed("a", "obj", 0), fixtureNode(LIB3DS_CAMERA_NODE, "cam", 1),
          fixtureNode(LIB3DS_TARGET_NODE, "cam", 2), fixtureNode(LIB3DS_LIGHT_NODE, "light", 3),
          fixtureNode(LIB3DS_SPOT_NODE, "light", 4), fixtureNode(LIB3DS_AMBIENT_NODE, "amb", 5)}},
        {"children.3ds", {gridFixtureMesh("a", 1), gridFixtureMesh("b", 1)}, {placed("a", "parent", 0), child}},
        {"fallback.3ds", {gridFixtureMesh("a", 3), bare, moved, {"empty", {{0, 0, 0}}, {}, {}}}, {}},
        {"unnamed.3ds", {gridFixtureMesh("a", 1)}, {placed("missing", "x", 0)}},
    };
    for (const auto& seed : seeds) {
        const std::string path = (folder / seed.file).string();
        // The first failed write ends the run with status 1; seeds already written stay in the
        // folder.
        if (!saveFixtureFile(path, seed.meshes, seed.nodes)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }

    const std::filesystem::path models = "/usr/share/assimp/models/3DS";
    std::error_code error;
    // With the error code overload a missing folder yields an end iterator, so the loop is skipped
    // and the run still succeeds. Failed copies are ignored too.
    for (const auto& entry : std::filesystem::directory_iterator(models, error)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".3ds" || extension == ".3DS")
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
    }
    return 0;
}
