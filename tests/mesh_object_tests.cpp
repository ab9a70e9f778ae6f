/*
 * Pins down how a mesh object stores its data: counts and raw heap arrays that are set separately,
 * an optional name, and two bounds handed out by address. Some tests change an empty mesh one
 * setter at a time; others fill one through buildMesh and read it back with verticesOf, facesOf
 * and arrayOf. The setters do not tie a count to its array, so callers must keep the two in step.
 * The last tests copy a mesh with initWithObject and check that the copy has its own vertices and
 * usable indices.
 */
#include <gtest/gtest.h>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/MeshBuilder.h"

namespace {

TEST(MeshObjectTest, NewMeshIsEmpty) {
    auto mesh = morvex::make<Morvex3DObject>();
    EXPECT_EQ(mesh->vertexCount(), 0u);
    EXPECT_EQ(mesh->textureVertexCount(), 0u);
    EXPECT_EQ(mesh->normalVertexCount(), 0u);
    EXPECT_EQ(mesh->faceCount(), 0u);
    EXPECT_EQ(mesh->vertices(), nullptr);
    EXPECT_EQ(mesh->textureVertices(), nullptr);
    EXPECT_EQ(mesh->normalVertices(), nullptr);
    EXPECT_EQ(mesh->faces(), nullptr);
    EXPECT_EQ(mesh->textures(), nullptr);
    EXPECT_EQ(mesh->normals(), nullptr);
    EXPECT_FALSE(mesh->getName());
    EXPECT_TRUE(*mesh->getMinBound() == (Morvex3DVector3{0, 0, 0}));
    EXPECT_TRUE(*mesh->getMaxBound() == (Morvex3DVector3{0, 0, 0}));
    EXPECT_EQ(Morvex3DObject::initWithFile(mesh.get()), nullptr);
}

TEST(MeshObjectTest, Description) {
    auto mesh = morvex::make<Morvex3DObject>();
    // The qualified call skips the override and yields the base text, which serves as the first
    // line while the mesh has no name.
    const std::string base = mesh->morvex::Object::description();
    // With a start position of 0, rfind can match only at the very beginning, so this checks a
    // prefix and ignores what follows it.
    EXPECT_EQ(base.rfind("<Morvex3DObject: 0x", 0), 0u);
    EXPECT_EQ(mesh->description(), base + "\nFaces: 0\nVertices: 0");
    mesh->setName("cube");
    mesh->setFaceCount(12);
    mesh->setVertexCount(8);
    EXPECT_EQ(mesh->description(), "cube\nFaces: 12\nVertices: 8");
    mesh->setName(std::string());  // an empty name is still a name
    EXPECT_EQ(mesh->description(), "\nFaces: 12\nVertices: 8");
    // nullopt removes the name and brings the base text back, whereas the empty string above
    // printed an empty first line.
    mesh->setName(std::nullopt);
    EXPECT_FALSE(mesh->getName());
    EXPECT_EQ(mesh->description(), base + "\nFaces: 12\nVertices: 8");
}

TEST(MeshObjectTest, NameIsOwnCopy) {
    auto mesh = morvex::make<Morvex3DObject>();
    std::string name = "frame001";
    mesh->setName(name);
    name[0] = 'X';
    EXPECT_EQ(*mesh->getName(), "frame001");
    // A setter that cleared the old name before reading its argument would lose the text here.
    mesh->setName(mesh->getName());  // the current name object itself
    EXPECT_EQ(*mesh->getName(), "frame001");
}

TEST(MeshObjectTest, SettersStoreOnlyWhatTheyAreGiven) {
    auto mesh = morvex::make<Morvex3DObject>();
    // A count alone allocates nothing: the mesh now reports three vertices while its pointer is
    // still null.
    mesh->setVertexCount(3);
    EXPECT_EQ(mesh->vertices(), nullptr);
    // The arrays come from calloc because they are released with free, as the first one is below.
    auto* first = static_cast<Morvex3DVector3*>(std::calloc(3, sizeof(Morvex3DVector3)));
    auto* second = static_cast<Morvex3DVector3*>(std::calloc(3, sizeof(Morvex3DVector3)));
    mesh->setVertices(first);
    mesh->setVertexCount(2);
    EXPECT_EQ(mesh->vertices(), first);
    // A setter does not free what it replaces: the first buffer is ours again.
    mesh->setVertices(second);
    std::free(first);
    EXPECT_EQ(mesh->vertexCount(), 2u);
    EXPECT_EQ(mesh->getVertices(), second);
}

TEST(MeshObjectTest, TwinAccessorsAnswerTheSameArrays) {
    auto mesh = buildMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}}, {{0, 0, 1}},
                           {0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {}});
    EXPECT_EQ(mesh->vertices(), mesh->getVertices());
    EXPECT_EQ(mesh->textureVertices(), mesh->getTextureVertices());
    EXPECT_EQ(mesh->normalVertices(), mesh->getNormalVertices());
    EXPECT_EQ(mesh->faces(), mesh->getFaces());
    EXPECT_EQ(mesh->textures(), mesh->getTextures());
    EXPECT_EQ(mesh->normals(), mesh->getNormals());
}

TEST(MeshObjectTest, BoundAddressesWriteThrough) {
    auto mesh = morvex::make<Morvex3DObject>();
    mesh->getMinBound()->y = -7.0f;
    mesh->getMaxBound()->z = 9.0f;
    // A const reference can reach only the const accessors, which must see the values written
    // through the non-const ones.
    const Morvex3DObject& view = *mesh;
    EXPECT_EQ(view.getMinBound()->y, -7.0f);
    EXPECT_EQ(view.getMaxBound()->z, 9.0f);
}

TEST(MeshObjectTest, CopyIsDeepAndKeepsStaleBoundsAndMarkers) {
    MeshSpec spec{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                  {{0.5f, 0.5f, 0}},
                  {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                  {0, 1, 2},
                  {kMorvexAbsentIndex, 0, 0},
                  {kMorvexAbsentIndex, 1, 2},
                  std::string("source")};
    auto source = buildMesh(spec);
    *source->getMinBound() = {-100, -100, -100};  // stale on purpose
    auto copy = morvex::adopt(Morvex3DObject::initWithObject(source.get()));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->getName());
    EXPECT_EQ(copy->vertexCount(), 3u);
    EXPECT_EQ(copy->textureVertexCount(), 1u);
    EXPECT_EQ(copy->normalVertexCount(), 3u);
    EXPECT_EQ(copy->faceCount(), 1u);
    EXPECT_NE(copy->vertices(), source->vertices());
    EXPECT_EQ(verticesOf(*copy), spec.vertices);
    EXPECT_EQ(arrayOf(copy->normalVertices(), 3), spec.normalVertices);
    EXPECT_EQ(facesOf(*copy), spec.faces);
    EXPECT_EQ(arrayOf(copy->textures(), 3), spec.textures);
    EXPECT_EQ(arrayOf(copy->normals(), 3), spec.normals);
    // The true minimum of the vertices is (1, 2, 3), so a copy that recomputed its bounds would
    // fail here.
    EXPECT_TRUE(*copy->getMinBound() == (Morvex3DVector3{-100, -100, -100}));
    copy->vertices()[0].x = 42;
    EXPECT_EQ(source->vertices()[0].x, 1.0f);
}

TEST(MeshObjectTest, CopyOfMeshWithoutTrianglesOrSource) {
    auto empty = morvex::make<Morvex3DObject>();
    // An empty source still gives a real object with a null face array; only a null source gives a
    // null result.
    auto copy = morvex::adopt(Morvex3DObject::initWithObject(empty.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->faceCount(), 0u);
    EXPECT_EQ(copy->faces(), nullptr);
    EXPECT_EQ(Morvex3DObject::initWithObject(nullptr), nullptr);
}

TEST(MeshObjectTest, CopyNeverKeepsAnIndexOutsideItsPool) {
    // A loader's mesh without texture coordinates: count 0, a one-entry
    // zero pool, every texture index 0. Its copy must stay as safe.
    MeshSpec spec{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 0, 1}}, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {}};
    auto source = buildMesh(spec);
    // The setter leaves the count at 0, so texture index 0 is not below the count and yet has an
    // entry to read. The copy must keep both the count and that entry.
    source->setTextureVertices(static_cast<Morvex3DVector3*>(std::calloc(1, sizeof(Morvex3DVector3))));
    // One normal means 0 is the only valid index, so the 7 is copied as 0. With three positions, 3
    // is the first index out of range, and faces {0, 3, 2} are copied as {0, 0, 2}. The absent
    // marker is the exception: the deep copy test above expects it to be kept.
    source->normals()[2] = 7;  // beyond the normal pool
    source->faces()[1] = 3;    // beyond the positions
    auto copy = morvex::adopt(Morvex3DObject::initWithObject(source.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->textureVertexCount(), 0u);
    ASSERT_NE(copy->textureVertices(), nullptr);
    EXPECT_TRUE(copy->textureVertices()[0] == (Morvex3DVector3{0, 0, 0}));
    EXPECT_EQ(arrayOf(copy->textures(), 3), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(arrayOf(copy->normals(), 3), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(facesOf(*copy), (std::vector<std::uint32_t>{0, 0, 2}));
}

}  // namespace
