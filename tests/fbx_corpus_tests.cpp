// The whole FBX path on every FBX, OBJ, COLLADA and DXF model of Debian's
// assimp-testmodels: each file loads, or fails with its log line exactly
// when Assimp cannot read it; each triangle corner of every mesh has the
// position, normal and UV that Assimp's own import gives that corner, placed
// by the node's global transform with the root's transform left out.
#include <gtest/gtest.h>

#include <strings.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <MorvexCore/importers/FBXLoader.h>
#include <MorvexCore/platform/Ref.h>

#include "testsupport/AssimpReference.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshChecks.h"
#include "testsupport/ModelCorpus.h"

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;  // row-major, column vectors

struct Corner {
    Vec position, normal;
    float u, v;
};

// The node's global transform in double, composed as the scene layer does
// it (the node's own transform first, then each parent's), without the
// root's: the FBX path gives the file's own coordinates.
struct Placement {
    double m[4][4];  // column-vector layout, like aiMatrix4x4
    Mat normalMatrix;
    bool invertible;
};

Placement placementOf(const aiNode* node) {
    Placement out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = r == c;
    for (const aiNode* n = node; n && n->mParent; n = n->mParent) {
        double next[4][4];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += static_cast<double>(n->mTransformation[r][k]) * out.m[k][c];
                next[r][c] = sum;
            }
        std::memcpy(out.m, next, sizeof next);
    }
    // Normals turn by the inverse transpose of the 3 x 3 block.
    const auto& a = out.m;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    out.invertible = det != 0 && std::isfinite(det);
    if (out.invertible) {
        // (A^-1)^T is the cofactor matrix over the determinant.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                out.normalMatrix[3 * r + c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
            }
    }
    return out;
}

Corner expectedCorner(const aiMesh& mesh, unsigned v, const Placement& at) {
    Corner out{};
    const aiVector3D& p = mesh.mVertices[v];
    for (int r = 0; r < 3; ++r)
        out.position[r] = at.m[r][0] * p.x + at.m[r][1] * p.y + at.m[r][2] * p.z + at.m[r][3];
    if (mesh.mNormals) {
        const aiVector3D& n = mesh.mNormals[v];
        Vec turned{n.x, n.y, n.z};
        if (at.invertible) {
            for (int r = 0; r < 3; ++r)
                turned[r] = at.normalMatrix[3 * r] * n.x + at.normalMatrix[3 * r + 1] * n.y + at.normalMatrix[3 * r + 2] * n.z;
            const double length = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
            if (length > 0 && std::isfinite(length))
                for (double& x : turned) x /= length;
        }
        out.normal = turned;
    }
    if (mesh.mTextureCoords[0]) out.u = mesh.mTextureCoords[0][v].x, out.v = mesh.mTextureCoords[0][v].y;
    return out;
}

bool near(const Vec& expected, const Morvex3DVector3& got, double scale) {
    const double tolerance = 2e-6 * scale;
    return std::fabs(expected[0] - got.x) <= tolerance && std::fabs(expected[1] - got.y) <= tolerance &&
           std::fabs(expected[2] - got.z) <= tolerance;
}

struct Matcher {
    const aiMesh& source;
    const Morvex3DObject& mesh;
    double scale;  // of the positions, for the tolerance

    // True when corner k of triangle t is corner c of the face.
    bool same(const Corner& expected, std::size_t j) const {
        if (!near(expected.position, mesh.vertices()[mesh.faces()[j]], scale)) return false;
        if (source.mNormals && std::isfinite(expected.normal[0]) &&
            !near(expected.normal, mesh.normalVertices()[mesh.normals()[j]], 1.0))
            return false;
        if (source.mTextureCoords[0]) {
            const Morvex3DVector3& uv = mesh.textureVertices()[mesh.textures()[j]];
            if (uv.x != expected.u || uv.y != expected.v) return false;
        }
        return true;
    }
};

// Walks the faces of source in order: the triangles of each polygon follow
// one another, each corner one of the polygon's, and a polygon gives its
// n - 2 triangles unless some of its corners are equal in everything (then
// the converter may drop triangles that name one point twice).
void expectSameCorners(const aiMesh& source, const Placement& at, const Morvex3DObject& mesh,
                       const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_FALSE(firstIndexOutsidePool(mesh).has_value());
    double scale = 1;
    for (unsigned v = 0; v < source.mNumVertices; ++v) {
        const Corner c = expectedCorner(source, v, at);
        for (double x : c.position) scale = std::fmax(scale, std::fabs(x));
    }
    const Matcher matcher{source, mesh, scale};
    std::size_t triangle = 0;
    const std::size_t triangles = mesh.faceCount();
    std::vector<Corner> corners;
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices < 3) continue;
        corners.clear();
        for (unsigned k = 0; k < face.mNumIndices; ++k) corners.push_back(expectedCorner(source, face.mIndices[k], at));
        bool repeats = false;
        for (unsigned a = 0; a < face.mNumIndices && !repeats; ++a)
            for (unsigned b = 0; b < a && !repeats; ++b) {
                const unsigned va = face.mIndices[a], vb = face.mIndices[b];
                repeats = std::memcmp(&source.mVertices[va], &source.mVertices[vb], sizeof(aiVector3D)) == 0 &&
                          (!source.mNormals || std::memcmp(&source.mNormals[va], &source.mNormals[vb], sizeof(aiVector3D)) == 0) &&
                          (!source.mTextureCoords[0] || std::memcmp(&source.mTextureCoords[0][va], &source.mTextureCoords[0][vb], 2 * sizeof(float)) == 0);
            }
        std::size_t made = 0;
        while (triangle < triangles && made < face.mNumIndices - 2) {
            bool inFace = true;
            for (int k = 0; k < 3 && inFace; ++k) {
                bool found = false;
                for (const Corner& c : corners) found = found || matcher.same(c, 3 * triangle + k);
                inFace = found;
            }
            if (!inFace) break;
            ++triangle;
            ++made;
        }
        if (!repeats) {
            ASSERT_EQ(made, face.mNumIndices - 2u) << "face " << f << " triangle " << triangle;
        }
    }
    EXPECT_EQ(triangle, triangles) << "triangles that match no face";
}

bool isObj(const std::string& path) { return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".obj") == 0; }

class CorpusLoadTest : public testing::TestWithParam<std::string> {};

TEST_P(CorpusLoadTest, LoadsWithAssimpsCornersOrFailsWithItsLogLine) {
    const std::string path = GetParam();
    const AssimpImport reference = assimpImport(path);
    LogCapture log;
    const auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
    const bool readable = reference.scene && !(isObj(path) && reference.scene->mNumMeshes == 0);
    if (!readable) {
        EXPECT_EQ(meshes.get(), nullptr);
        bool failureLine = false;
        for (const std::string& line : log.lines())
            failureLine = failureLine || line.rfind("Error Importing Scene: ", 0) == 0;
        EXPECT_TRUE(failureLine);
        return;
    }
    ASSERT_NE(meshes.get(), nullptr);
    const std::vector<PlacedAssimpMesh> expected = meshesInSearchOrder(*reference.scene);
    ASSERT_EQ(meshes->count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Morvex3DObject& mesh = *meshes->objectAtIndex(i);
        EXPECT_EQ(mesh.getName().value_or("(none)"), expected[i].node->mName.C_Str());
        expectSameCorners(*expected[i].mesh, placementOf(expected[i].node), mesh, "mesh " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusLoadTest, testing::ValuesIn(corpusFiles({"fbx", "obj", "dae", "dxf"})),
                         [](const auto& info) { return corpusCaseName(info.param); });

}  // namespace
