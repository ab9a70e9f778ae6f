// The library's smoothing and vertex merging against the plain algorithms,
// on many random meshes built to hit the hard cases: clusters of
// near-duplicates and tolerance chains across grid borders, NaN, infinite,
// huge and subnormal coordinates, indices outside their pools, and every
// normal layout that the loaders make.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FloatBits.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshBuilder.h"
#include "testsupport/ReferenceAlgorithms.h"

namespace {

// Count is no layout but the bound for the random choice in next(). Random has no case of its own
// in normalsFor and lands in its default branch, as would a new layout added before Count without
// a case.
enum class Layout { PerCorner, Flat, Reversed3DS, PerVertex, Table162, Random, Count };

class RandomMeshes {
public:
    explicit RandomMeshes(unsigned seed) : random_(seed) {}

    // All draws come from one generator in a fixed order, so adding, removing or moving one
    // changes the rest of this mesh and all later meshes of the seed. The vertices come first
    // because position() copies from those already made, and the layout must be chosen before
    // normalsFor() reads it.
    MeshSpec next() {
        MeshSpec spec;
        const std::uint32_t vertexCount = pick(0, 120);
        const std::uint32_t faceCount = pick(0, 80);
        makeCentres();
        for (std::uint32_t v = 0; v < vertexCount; ++v) spec.vertices.push_back(position(spec));
        for (std::uint32_t c = 0; c < 3 * faceCount; ++c) spec.faces.push_back(index(vertexCount));
        layout_ = static_cast<Layout>(pick(0, static_cast<int>(Layout::Count) - 1));
        normalsFor(spec);
        const std::uint32_t textureCount = pick(0, 10);
        spec.textureVertices.assign(textureCount, Morvex3DVector3{0.5f, 0.5f, 0});
        for (std::uint32_t c = 0; c < 3 * faceCount; ++c) spec.textures.push_back(index(textureCount));
        // This comes on top of the 3% that index() gives, so that the mesh's very first corner is
        // often without a texture index.
        if (!spec.textures.empty() && chance(0.2)) spec.textures[0] = kMorvexAbsentIndex;
        return spec;
    }

    // Describes the mesh that next() returned last, so read it before the next call.
    Layout layout() const { return layout_; }

private:
    // Both ends are included and lo must not exceed hi, so callers that count down from a size
    // have to rule out an empty pool first.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    // A few centres per mesh, many of them on or next to a grid border, so
    // that clusters straddle borders.
    void makeCentres() {
        centres_.clear();
        const int count = pick(1, 6);
        for (int i = 0; i < count; ++i) {
            Morvex3DVector3 c;
            // The borders lie at multiples of 1/8192, about 1.22e-4, and the second term moves a
            // centre off one by at most 9e-6. Picks of 8 and -1 give 0.0009765625 - 0.000003, just
            // below the border at 8/8192.
            for (float* axis : {&c.x, &c.y, &c.z})
                *axis = static_cast<float>(pick(-40, 40)) / 8192.0f + static_cast<float>(pick(-3, 3)) * 3e-6f;
            centres_.push_back(c);
        }
    }

    float special() {
        static const float values[] = {kNaN, kInf, -kInf, std::numeric_limits<float>::max(),
                                       -std::numeric_limits<float>::max(), 1e30f, 300.0f, 256.0f,
                                       std::nextafter(256.0f, 0.0f), 128.0f,
                                       std::nextafter(128.0f, 0.0f),
                                       std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f};
        return values[pick(0, sizeof values / sizeof values[0] - 1)];
    }

    Morvex3DVector3 position(const MeshSpec& spec) {
        // Returning before the offsets are added keeps the copy exact, special values included.
        if (!spec.vertices.empty() && chance(0.2))  // an exact copy of an earlier vertex
            return spec.vertices[pick(0, static_cast<int>(spec.vertices.size()) - 1)];
        Morvex3DVector3 p = centres_[pick(0, static_cast<int>(centres_.size()) - 1)];
        for (float* axis : {&p.x, &p.y, &p.z}) {
            if (chance(0.04))
                *axis = special();
            else
                *axis += static_cast<float>(pick(-4, 4)) * 3.3e-6f;  // chains of near-equals
        }
        return p;
    }

    // Mostly inside the pool, sometimes beyond it or the absent marker.
    std::uint32_t index(std::uint32_t poolCount) {
        if (chance(0.03)) return kMorvexAbsentIndex;
        // An empty pool must end here, as the last line would ask pick() for the range 0 to -1.
        // With 5 entries this gives 5 to 8, the first index being one past the end.
        if (poolCount == 0 || chance(0.03)) return poolCount + static_cast<std::uint32_t>(pick(0, 3));
        return static_cast<std::uint32_t>(pick(0, static_cast<int>(poolCount) - 1));
    }

    Morvex3DVector3 unitish() {
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        return {d(random_), d(random_), d(random_)};
    }

    // Writes the indices first and the slots last, so that slots can still shrink after the layout
    // has set how many it needs.
    void normalsFor(MeshSpec& spec) {
        const std::uint32_t corners = static_cast<std::uint32_t>(spec.faces.size());
        std::uint32_t slots = corners;
        switch (layout_) {
            case Layout::PerCorner:
            case Layout::Flat:  // calculateNormals makes it
                for (std::uint32_t c = 0; c < corners; ++c) spec.normals.push_back(c);
                break;
            case Layout::Reversed3DS:
                // Reverses the slots within each triangle: corners 3, 4, 5 give 3+2, 3+1 and 3+0,
                // so 5, 4, 3.
                for (std::uint32_t c = 0; c < corners; ++c) spec.normals.push_back(c - c % 3 + 2 - c % 3);
                break;
            case Layout::PerVertex:
                slots = static_cast<std::uint32_t>(spec.vertices.size());
                // Indices outside the vertex pool are copied along with the rest, so they are
                // outside the normal pool too.
                spec.normals = spec.faces;
                break;
            case Layout::Table162:
                slots = 162;
                for (std::uint32_t c = 0; c < corners; ++c) spec.normals.push_back(pick(0, 161));
                break;
            default:
                slots = static_cast<std::uint32_t>(std::max(0, static_cast<int>(corners) + pick(-2, 2)));
                for (std::uint32_t c = 0; c < corners; ++c) spec.normals.push_back(index(slots));
                break;
        }
        if (!spec.normals.empty() && chance(0.1)) spec.normals[0] = kMorvexAbsentIndex;
        // The test for zero keeps the unsigned count from wrapping round. For Table162 this leaves
        // 161 slots, and a corner that names slot 161 is then out of range.
        if (chance(0.1) && slots > 0) --slots;  // one short of what the layout needs
        for (std::uint32_t s = 0; s < slots; ++s) spec.normalVertices.push_back(unitish());
    }

    std::mt19937 random_;
    std::vector<Morvex3DVector3> centres_;
    Layout layout_ = Layout::PerCorner;
};

template <class T>
void expectSameArray(const T* got, const T* want, std::size_t count, const char* what) {
    for (std::size_t i = 0; i < count; ++i) {
        // Vectors need sameVector because a NaN never equals itself under ==, and these meshes
        // hold NaNs on purpose.
        if constexpr (std::is_same_v<T, Morvex3DVector3>)
            ASSERT_TRUE(sameVector(got[i], want[i])) << what << " " << i;
        else
            ASSERT_EQ(got[i], want[i]) << what << " " << i;
    }
}

void expectSameMesh(const Morvex3DObject& got, const Morvex3DObject& want) {
    // The counts are asserted first because the arrays below are read by got's counts; a smaller
    // want would be read past its end. A failed ASSERT leaves this function before that happens.
    ASSERT_EQ(got.vertexCount(), want.vertexCount());
    ASSERT_EQ(got.normalVertexCount(), want.normalVertexCount());
    ASSERT_EQ(got.textureVertexCount(), want.textureVertexCount());
    ASSERT_EQ(got.faceCount(), want.faceCount());
    const std::size_t corners = 3 * std::size_t{got.faceCount()};
    expectSameArray(got.vertices(), want.vertices(), got.vertexCount(), "position");
    expectSameArray(got.normalVertices(), want.normalVertices(), got.normalVertexCount(), "slot");
    expectSameArray(got.faces(), want.faces(), corners, "faces");
    expectSameArray(got.normals(), want.normals(), corners, "normals");
    expectSameArray(got.textures(), want.textures(), corners, "textures");
}

constexpr int kMeshes = 600;

// Builds each random mesh twice, lets run change the fast and the plain
// copy, then compares the two bit for bit.
template <class Run>
void compareOnRandomMeshes(unsigned seed, Run run) {
    RandomMeshes meshes(seed);
    for (int n = 0; n < kMeshes; ++n) {
        SCOPED_TRACE(n);
        const MeshSpec spec = meshes.next();
        // Both copies come from the same spec because run changes them in place.
        auto fast = buildMesh(spec), plain = buildMesh(spec);
        run(*fast, *plain, meshes.layout());
        expectSameMesh(*fast, *plain);
    }
}

TEST(DifferentialTest, SmoothNormalsMatchesTheScan) {
    compareOnRandomMeshes(7, [](Morvex3DObject& fast, Morvex3DObject& plain, Layout layout) {
        // Both copies get their flat normals from the same library call, so this test compares the
        // smoothing alone and not calculateNormals.
        if (layout == Layout::Flat) {
            fast.calculateNormals();
            plain.calculateNormals();
        }
        fast.smoothNormals();
        referenceSmoothNormals(plain);
    });
}

TEST(DifferentialTest, SimplifyMatchesTheComparisonOfAllPairs) {
    compareOnRandomMeshes(11, [](Morvex3DObject& fast, Morvex3DObject& plain, Layout) {
        LogCapture log;
        fast.simplify();
        // The lines are copied before clear(), so that the second comparison sees just what
        // referenceSimplify logs.
        const auto fastLines = log.lines();
        log.clear();
        referenceSimplify(plain);
        EXPECT_EQ(fastLines, log.lines());
    });
}

}  // namespace
