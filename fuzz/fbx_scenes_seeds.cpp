// Writes the seed files of fuzz_fbx_scenes into the folder given as the one
// argument, in the step format of testsupport/FbxSceneBytes.h: a quad with
// indexed UVs and normals on a moved node, a ring whose outline passes two
// corners twice, a long outline, a deep chain with every attribute kind and
// a take, and raw coordinates with NaN and infinities.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/FbxSceneBytes.h"
#include "testsupport/FuzzSupport.h"

namespace {

using namespace fbxbytes;
using Layer = morvex::fbx::KFbxLayerElement;
// UV mappings are written one above their value, normal mappings as they are.
constexpr int kUVsByControlPoint = Layer::eBY_CONTROL_POINT + 1;
constexpr int kUVsByPolygonVertex = Layer::eBY_POLYGON_VERTEX + 1;

class Seed {
public:
    Seed& byte(int value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Seed& u16(std::uint16_t value) { return raw(&value, sizeof value); }
    Seed& real(double value) { return raw(&value, sizeof value); }
    // A grid coordinate: value in quarters.
    Seed& grid(double value) { return byte(static_cast<std::int8_t>(std::lround(value * 4))); }
    Seed& step(Step s, int node) { return byte(s).byte(node); }
    // A mesh over grid points, its polygons by corner numbers.
    Seed& mesh(int node, int flags, const std::vector<std::vector<double>>& points,
               const std::vector<std::vector<int>>& polygons) {
        step(kMesh, node).byte(flags).byte(static_cast<int>(points.size()));
        for (const auto& p : points) {
            for (const double c : p) (flags & kRawCoordinates) ? real(c) : grid(c);
        }
        byte(static_cast<int>(polygons.size()));
        for (const auto& polygon : polygons) {
            byte(polygon.size() < 8 ? static_cast<int>(polygon.size()) : static_cast<int>(polygon.size()) + 120);
            for (const int corner : polygon) byte(corner);
        }
        return *this;
    }
    bool save(const std::filesystem::path& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        const bool written = std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
        return std::fclose(file) == 0 && written;
    }

private:
    Seed& raw(const void* value, std::size_t size) {
        const auto* b = static_cast<const std::uint8_t*>(value);
        bytes_.insert(bytes_.end(), b, b + size);
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

const std::vector<std::vector<double>> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

Seed quadWithLayers() {
    Seed s;
    s.byte(0).step(kChild, 0).step(kTransform, 1).byte(0);
    for (const double c : {1.0, 2.0, 3.0}) s.grid(c);
    for (const double c : {0.0, 0.0, 90.0}) s.real(c);
    for (const double c : {1.0, 1.0, 1.0}) s.grid(c);
    s.mesh(1, kUVs | kNormals | kDeformers, kSquare, {{0, 1, 2, 3}});
    // UVs per polygon vertex through an index array, then normals per control point.
    s.byte(kUVsByPolygonVertex).byte(2).byte(4);
    for (const double c : {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0}) s.grid(c);
    s.byte(4).byte(3).byte(2).byte(1).byte(0);
    s.byte(1).byte(4);
    for (int i = 0; i < 4; ++i) s.grid(0).grid(0).grid(1);
    s.byte(2).byte(1).byte(2).byte(0);
    return s;
}

Seed ring() {
    Seed s;
    s.byte(1).step(kChild, 0);
    s.mesh(1, kUVs, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}},
           {{0, 1, 2, 3, 0, 4, 5, 6, 7, 4}, {0, 1, 2}});
    // UVs per control point, fewer than the points.
    s.byte(kUVsByControlPoint).byte(0).byte(3);
    for (int i = 0; i < 6; ++i) s.grid(0.25 * i);
    s.byte(0);
    return s;
}

Seed longOutline() {
    std::vector<int> polygon;
    for (int i = 0; i < 92; ++i) polygon.push_back(i % 4);
    Seed s;
    s.byte(0).mesh(0, 0, kSquare, {polygon});
    return s;
}

Seed deepChainAndAttributes() {
    Seed s;
    s.byte(2).step(kChain, 0).u16(300).step(kSkeleton, 1).byte(4).real(2.5).real(100);
    s.step(kCamera, 1).real(0).real(0).real(1).real(15).real(0.5);
    for (const int kind : {0, 1, 2, 9, 11, 12, 17, -1}) s.step(kAttribute, 1).byte(kind);
    s.step(kTake, 1).byte(3).byte(5).byte(1).byte(7).byte(0).byte(2).byte(1);
    s.mesh(1, 0, kSquare, {{0, 1, 2}, {0, 0, 1}, {0, 2, 3}});
    return s;
}

Seed rawCoordinates() {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Seed s;
    s.byte(3).step(kChild, 0).step(kTransform, 1).byte(3);
    for (int i = 0; i < 16; ++i) s.real(i % 5 == 0 ? 1.0 : i == 7 ? nan : 0.0);
    s.mesh(1, kRawCoordinates | kNormals, {{0, 0, 0}, {1e300, 0, 0}, {nan, 1, 0}, {0, inf, 0}, {1, 1, 1}},
           {{0, 1, 2, 3, 4}, {4, 3, 2, 1}});
    s.byte(Layer::eBY_POLYGON_VERTEX).byte(2).real(nan).real(0).real(1).real(0).real(0).real(-inf);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = seedFolder(argc, argv);
    const struct {
        const char* name;
        Seed seed;
    } seeds[] = {
        {"quad_with_layers", quadWithLayers()}, {"ring", ring()},           {"long_outline", longOutline()},
        {"deep_chain", deepChainAndAttributes()}, {"raw_coordinates", rawCoordinates()},
    };
    for (const auto& s : seeds)
        if (!s.seed.save(folder / (std::string("seed_") + s.name))) {
            std::fprintf(stderr, "cannot write %s\n", s.name);
            return 1;
        }
    return 0;
}
