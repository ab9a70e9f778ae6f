// The numbering of distinct corners against meshoptimizer's vertex remap,
// the plain reference: the same numbers for every vertex, on random meshes
// whose vertices repeat, with values whose bits differ but compare equal.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader/CornerMerge.h"

using morvex::fbx::numberDistinctCorners;
using morvex::fbx::VertexStream;

namespace {

struct Float3 {
    float x, y, z;
};

TEST(CornerMergeTest, NumbersAsMeshoptimizersRemap) {
    std::mt19937 random(7);
    // Few distinct values, among them 0 and -0 and a NaN, so that vertices
    // repeat in some streams and not in others.
    const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, NAN, 3.25f};
    const auto pick = [&] { return values[random() % 6]; };
    for (int round = 0; round < 40; ++round) {
        const std::size_t vertexCount = 1 + random() % 3000;
        std::vector<Float3> positions(vertexCount), normals(vertexCount), uvs(vertexCount);
        for (std::size_t v = 0; v < vertexCount; ++v) {
            positions[v] = {pick(), pick(), round % 2 ? pick() : 0.0f};
            normals[v] = {pick(), 0.0f, pick()};
            uvs[v] = {pick(), pick(), pick()};  // the third value is not part of the UV
        }
        // Corners: some vertices named twice, some never.
        std::vector<std::uint32_t> corners(3 * (1 + random() % 2000));
        for (std::uint32_t& corner : corners) corner = static_cast<std::uint32_t>(random() % vertexCount);
        // Assimp's order (position, normal, UV: read by a fixed layout) and
        // another (UV first, the normal with its third value: read stream by
        // stream).
        const VertexStream layouts[2][3] = {
            {{positions.data(), 12, sizeof(Float3)}, {normals.data(), 12, sizeof(Float3)}, {uvs.data(), 8, sizeof(Float3)}},
            {{uvs.data(), 8, sizeof(Float3)}, {positions.data(), 12, sizeof(Float3)}, {normals.data(), 12, sizeof(Float3)}}};
        for (const VertexStream* ours : layouts) {
            meshopt_Stream theirs[3];
            for (int s = 0; s < 3; ++s) theirs[s] = {ours[s].data, ours[s].size, ours[s].stride};
            for (std::size_t streams = 1; streams <= 3; ++streams) {
                std::vector<std::uint32_t> got(vertexCount), want(vertexCount);
                std::vector<std::uint32_t> first(std::min(corners.size(), vertexCount)), firstWanted;
                std::size_t distinct = 0;
                ASSERT_TRUE(numberDistinctCorners(corners.data(), corners.size(), vertexCount, ours, streams,
                                                  got.data(), first.data(), distinct));
                const std::size_t expected = meshopt_generateVertexRemapMulti(
                    want.data(), corners.data(), corners.size(), vertexCount, theirs, streams);
                const auto where = "round " + std::to_string(round) + ", " + std::to_string(ours[0].size) +
                                   "-byte first stream, " + std::to_string(streams) + " streams";
                ASSERT_EQ(distinct, expected) << where;
                ASSERT_EQ(got, want) << where;
                // Each number's first vertex: the first corner's that got it.
                for (const std::uint32_t corner : corners)
                    if (want[corner] == firstWanted.size()) firstWanted.push_back(corner);
                first.resize(distinct);
                ASSERT_EQ(first, firstWanted) << where;
            }
        }
    }
}

TEST(CornerMergeTest, NoCornersGiveNoNumbers) {
    const Float3 point{1, 2, 3};
    const VertexStream stream{&point, 12, sizeof point};
    std::uint32_t remap = 0, first = 0;
    std::size_t distinct = 9;
    ASSERT_TRUE(numberDistinctCorners(nullptr, 0, 1, &stream, 1, &remap, &first, distinct));
    EXPECT_EQ(distinct, 0u);
    EXPECT_EQ(remap, ~0u);
}

}  // namespace
