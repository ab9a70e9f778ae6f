/*
 * Checks what simplify() does to a mesh: near-equal vertices merge, vertices that no corner uses
 * are dropped, face indices are renumbered, and the normal and texture pools are only counted. The
 * tests fill a MeshSpec, partly through ownCorners, have buildMesh turn it into a mesh, and start
 * a LogCapture before the call. Several expectations pick log lines by position (merged count at
 * 1, vertex use at 2, normals at 3, textures at 4), so the order of the log matters as well as its
 * wording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FloatBits.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshBuilder.h"

namespace {

using Lines = std::vector<std::string>;

// One triangle per three vertices: corner i uses vertex i; no normals and
// no texture coordinates.
MeshSpec ownCorners(std::vector<Morvex3DVector3> positions) {
    MeshSpec spec;
    spec.vertices = std::move(positions);
    for (std::uint32_t i = 0; i < spec.vertices.size(); ++i) spec.faces.push_back(i);
    // One marker per corner rather than an empty vector, which buildMesh would pass on as a null
    // array.
    spec.normals.assign(spec.faces.size(), kMorvexAbsentIndex);
    spec.textures = spec.normals;
    return spec;
}

// ASSERT_EQ leaves only this helper, before the loop can index past a shorter list; the calling
// test runs on.
void expectSamePositions(const Morvex3DObject& mesh, const std::vector<Morvex3DVector3>& want) {
    const auto got = verticesOf(mesh);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(sameVector(got[i], want[i])) << i;
}

TEST(SimplifyTest, SixVerticesTwoDuplicates) {
    // Vertex 3 repeats 0 and vertex 4 repeats 2, so corners 0 1 2 3 4 5 first become 0 1 2 0 2 5.
    // Vertices 3 and 4 are then unused, and closing the gap turns 5 into 3.
    MeshSpec spec = ownCorners({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    spec.normalVertices = {{0, 0, 1}, {0, 0, 1}};
    spec.normals = {0, 0, 0, 1, 1, 1};
    spec.textures = {0xFFFFFFFFu, 0, 0, 0, 0, 0};
    auto mesh = buildMesh(spec);
    *mesh->getMinBound() = {-1, -2, -3};
    *mesh->getMaxBound() = {7, 8, 9};
    LogCapture log;
    mesh->simplify();
    EXPECT_EQ(log.lines(), (Lines{"Inspecting 6 vertices", "2 merged duplicate vertices",
                                  "4 of 6 vertices used, reindexing...",
                                  "2 of 2 normal vertices used", "0 of 0 texture vertices used"}));
    expectSamePositions(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    EXPECT_EQ(facesOf(*mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(arrayOf(mesh->normals(), 6), spec.normals);
    EXPECT_TRUE(sameVector(*mesh->getMinBound(), {-1, -2, -3}));  // bounds are not recomputed
    EXPECT_TRUE(sameVector(*mesh->getMaxBound(), {7, 8, 9}));
}

TEST(SimplifyTest, MergeCases) {
    const float e = 9.99999975e-6f;               // the float nearest 1e-5, below it
    // 5 * cell is about 6.1e-4, and the border case puts two points 8e-6 apart on either side of
    // it; a search by cells of this size has to look into neighbouring cells to pair them.
    const float cell = 1.0f / 8192.0f;            // a power-of-two grid step
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // In the chain case vertex 2 is 1.2e-5 from vertex 0 but 6e-6 from vertex 1, so its corner
    // moves to 1 even though vertex 1's own corner has moved to 0. Just below 128 floats are 2^-17
    // apart, about 7.6e-6, and merge; just below 256 they are 2^-16 apart, about 1.5e-5, and do
    // not.
    const struct {
        const char* what;
        std::vector<Morvex3DVector3> positions;
        // Numbered after unused vertices are dropped: within tolerance, 0 1 2 merges to 0 0 2 and,
        // with vertex 1 gone, ends as 0 0 1.
        std::vector<std::uint32_t> faces;  // after the call
        // Counts rewritten corners, which equals merged vertices here because ownCorners gives
        // each vertex one corner.
        std::uint32_t merged;
    } cases[] = {
        {"all distinct", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 0},
        {"chain is not transitive", {{0, 0, 0}, {0.000006f, 0, 0}, {0.000012f, 0, 0}}, {0, 0, 1}, 2},
        {"within tolerance", {{0, 0, 0}, {0.000005f, 0, 0}, {1, 1, 1}}, {0, 0, 1}, 1},
        {"beyond tolerance", {{0, 0, 0}, {0.00002f, 0, 0}, {1, 1, 1}}, {0, 1, 2}, 0},
        {"nearest float to 1e-5", {{0, 0, 0}, {e, 0, 0}, {0, e, 0}}, {0, 0, 0}, 2},
        {"next float up", {{0, 0, 0}, {std::nextafter(e, 1.0f), 0, 0}, {1, 1, 1}}, {0, 1, 2}, 0},
        {"lowest earlier equal wins", {{0, 0, 0}, {0.000008f, 0, 0}, {0.000004f, 0, 0}}, {0, 0, 0}, 2},
        {"across a grid border", {{5 * cell - 4e-6f, 0, 0}, {5 * cell + 4e-6f, 0, 0}, {1, 1, 1}},
         {0, 0, 1}, 1},
        {"signed zeros", {{0, 0, 0}, {-0.0f, -0.0f, -0.0f}, {1, 1, 1}}, {0, 0, 1}, 1},
        {"NaN equals nothing", {{kNaN, 0, 0}, {kNaN, 0, 0}, {1, 1, 1}}, {0, 1, 2}, 0},
        {"infinity equals nothing", {{kInf, 0, 0}, {kInf, 0, 0}, {1, 1, 1}}, {0, 1, 2}, 0},
        {"largest floats", {{big, -big, 0}, {big, -big, 0}, {-big, big, 0}}, {0, 0, 1}, 1},
        {"subnormals", {{tiny, 0, 0}, {-tiny, 0, 0}, {1, 1, 1}}, {0, 0, 1}, 1},
        {"around 128 floats are close", {{128.0f, 0, 0}, {std::nextafter(128.0f, 0.0f), 0, 0}, {1, 1, 1}},
         {0, 0, 1}, 1},
        {"around 256 floats are apart", {{256.0f, 0, 0}, {std::nextafter(256.0f, 0.0f), 0, 0}, {1, 1, 1}},
         {0, 1, 2}, 0},
        {"large copies", {{3e5f, 7e9f, -1e30f}, {1, 1, 1}, {3e5f, 7e9f, -1e30f}}, {0, 1, 0}, 1},
    };
    for (const auto& c : cases) {
        auto mesh = buildMesh(ownCorners(c.positions));
        LogCapture log;
        mesh->simplify();
        ASSERT_EQ(log.lines().size(), 5u) << c.what;
        EXPECT_EQ(log.lines()[1], std::to_string(c.merged) + " merged duplicate vertices") << c.what;
        EXPECT_EQ(facesOf(*mesh), c.faces) << c.what;
    }
}

// Vertex 3 is the only duplicate, but three corners name it, so the count is 3.
TEST(SimplifyTest, MergedCountCountsCorners) {
    MeshSpec spec;
    spec.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    spec.faces = {3, 1, 2, 0, 3, 2, 1, 0, 3};
    spec.normals.assign(9, 0);
    spec.textures.assign(9, 0);
    auto mesh = buildMesh(spec);
    LogCapture log;
    mesh->simplify();
    EXPECT_EQ(log.lines()[1], "3 merged duplicate vertices");
    EXPECT_EQ(log.lines()[2], "3 of 4 vertices used, reindexing...");
    EXPECT_EQ(facesOf(*mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 0, 2, 1, 0, 0}));
}

TEST(SimplifyTest, PoolIsKeptWhenEveryVertexIsUsed) {
    auto mesh = buildMesh(ownCorners({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    const Morvex3DVector3* pool = mesh->vertices();
    LogCapture log;
    mesh->simplify();
    EXPECT_EQ(log.lines()[2], "3 of 3 vertices used");
    // Compares addresses, since a copied pool with equal contents would pass a comparison of
    // values.
    EXPECT_EQ(mesh->vertices(), pool);
}

// Pools far larger than the vertex pool (an MD2 frame's 162 normals beside a
// few vertices): every entry up to the last is counted.
TEST(SimplifyTest, LargePoolsBesideFewVertices) {
    // These counts go far past the three vertices, so use flags sized by the vertex count would be
    // too short.
    for (const std::uint32_t count : {63u, 64u, 65u, 162u, 5000u}) {
        MeshSpec spec = ownCorners({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        spec.normalVertices.assign(count, {0, 0, 1});
        spec.normals = {count - 1, 0, count - 1};
        spec.textureVertices.assign(count + 1, {0, 0, 0});
        // With count 63 the texture pool has 64 entries: 63 is the last, 62 the one before, and 64
        // lies just past the end, so 2 are used.
        spec.textures = {count, count - 1, count + 1};
        auto mesh = buildMesh(spec);
        LogCapture log;
        mesh->simplify();
        const std::string n = std::to_string(count);
        EXPECT_EQ(log.lines()[3], "2 of " + n + " normal vertices used, (not) reindexing (yet)...") << n;
        EXPECT_EQ(log.lines()[4], "2 of " + std::to_string(count + 1) +
                                      " texture vertices used, (not) reindexing (yet)...")
            << n;
    }
}

TEST(SimplifyTest, DegenerateMeshes) {
    // The specs are filled by position: vertices, texture vertices, normal vertices, faces,
    // textures, normals, name. Swapping two lists of the same type still compiles.
    const struct {
        const char* what;
        MeshSpec spec;
        Lines lines;
        std::uint32_t vertexCount;
    } cases[] = {
        {"no triangles", MeshSpec{{{0, 0, 0}, {1, 0, 0}}, {}, {}, {}, {}, {}, {}},
         {"Inspecting 2 vertices", "0 merged duplicate vertices", "0 of 2 vertices used, reindexing...",
          "0 of 0 normal vertices used", "0 of 0 texture vertices used"},
         0},
        {"no vertices", MeshSpec{{}, {}, {{0, 0, 1}}, {}, {}, {}, {}},
         {"Inspecting 0 vertices", "0 merged duplicate vertices", "0 of 0 vertices used",
          "0 of 1 normal vertices used, (not) reindexing (yet)...", "0 of 0 texture vertices used"},
         0},
        {"one vertex", MeshSpec{{{1, 2, 3}}, {}, {}, {0, 0, 0}, {7, 7, 7}, {7, 7, 7}, {}},
         {"Inspecting 1 vertices", "0 merged duplicate vertices", "1 of 1 vertices used",
          "0 of 0 normal vertices used", "0 of 0 texture vertices used"},
         1},
        // Indices outside their pools (the absent marker among them) mark nothing and stay.
        {"indices outside the pools",
         MeshSpec{{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
                  {1, 9, 0xFFFFFFFFu}, {1, 1, 7}, {0xFFFFFFFFu, 1, 2}, {}},
         {"Inspecting 3 vertices", "1 merged duplicate vertices", "1 of 3 vertices used, reindexing...",
          "1 of 2 normal vertices used, (not) reindexing (yet)...",
          "1 of 2 texture vertices used, (not) reindexing (yet)..."},
         1},
    };
    for (const auto& c : cases) {
        auto mesh = buildMesh(c.spec);
        LogCapture log;
        mesh->simplify();
        EXPECT_EQ(log.lines(), c.lines) << c.what;
        EXPECT_EQ(mesh->vertexCount(), c.vertexCount) << c.what;
    }
    // Picks the out-of-pool case by its position, so a row inserted before it must change this
    // index. Corner 1 merges into 0, while 9 and 0xFFFFFFFF match no vertex and stay.
    auto outside = buildMesh(cases[3].spec);
    LogCapture quiet;
    outside->simplify();
    EXPECT_EQ(facesOf(*outside), (std::vector<std::uint32_t>{0, 9, 0xFFFFFFFFu}));
    EXPECT_EQ(arrayOf(outside->normals(), 3), cases[3].spec.normals);
    EXPECT_EQ(arrayOf(outside->textures(), 3), cases[3].spec.textures);
}

}  // namespace
