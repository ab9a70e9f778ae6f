/*
 * Feeds MD2 files to the loader and compares both the meshes and the exact log lines with what is
 * expected. Most tests build a small model in memory, turn it into bytes, sometimes with a header
 * altered afterwards, and load it through a temporary file. Expected results come from literal
 * tables or from a separate reference reader run on the same bytes. Log lines are compared as
 * whole ordered lists, so an added, lost or moved message fails a test even when the meshes are
 * right. The last tests check the normal table and the byte order helpers directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FloatBits.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MD2Writer.h"
#include "testsupport/MeshBuilder.h"
#include "testsupport/ReferenceAlgorithms.h"

namespace {

// The tests compare these texts character by character with the loader's output, so a change of
// wording there has to be made here too.
const char* const kTextureCoordLine =
    "texture coord out of bounds.  Not Really Bad, but weird output.";
const char* const kNormalLine = "normal index out of bounds.  Really Bad.";
const char* const kTriangleLine = "triangle index out of bounds.  Really Bad.";
const char* const kTextureIndexLine = "Texture index out of bounds.  Really Bad.";
const char* const kCompleted = "MD2 read completed.";

// A file in the test's temporary folder, removed when the test is done.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes) {
        static int serial = 0;
        // The process id separates test programs running at the same time, and the serial number
        // separates files within one program.
        path_ = ::testing::TempDir() + "md2_" + std::to_string(::getpid()) + "_" +
                std::to_string(serial++) + ".md2";
        EXPECT_TRUE(writeFile(path_, bytes));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

struct Loaded {
    morvex::Ref<MorvexMeshArray> meshes;
    std::vector<std::string> lines;
};

Loaded loadPath(const char* path) {
    // The capture has to exist before the load starts, and its lines are taken while it is still
    // alive.
    LogCapture log;
    Loaded result;
    result.meshes = morvex::adopt(loadMD2File(path));
    result.lines = log.lines();
    return result;
}

Loaded loadBytes(const std::vector<std::uint8_t>& bytes) {
    // The file is deleted when this function returns, so callers look at meshes whose file is
    // already gone.
    TempFile file(bytes);
    return loadPath(file.path());
}

// One triangle over three vertices and three texture coordinates.
MD2Model triangleModel(std::size_t frameCount = 1) {
    // With one frame the file takes 144 bytes: 68 of header, 3 * 4 of texture coordinates, 12 for
    // the triangle and 52 for the frame (40 of scale, translation and name, then 3 * 4 of
    // vertices). The refusal cases rely on these sizes.
    MD2Model model;
    model.texCoords = {{0, 0}, {32, 16}, {64, 64}};
    model.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    for (std::size_t f = 0; f < frameCount; ++f) {
        MD2Frame frame;
        frame.name = "frame" + std::to_string(f);
        frame.translate = {static_cast<float>(f), 0, 0};
        // The fourth number of a vertex is its normal index. The frame number goes into the x
        // translation and into the last vertex's z, so frames can be told apart: frame f spans (f,
        // 0, 0) to (f + 10, 10, f).
        frame.vertices = {{0, 0, 0, 0}, {10, 0, 0, 1}, {0, 10, static_cast<std::uint8_t>(f), 2}};
        model.frames.push_back(frame);
    }
    return model;
}

// Header fields are stored unsigned but logged as signed numbers: 0xFFFFFFFC is expected as -4.
std::string signedText(std::uint32_t value) {
    return std::to_string(static_cast<std::int32_t>(value));
}

std::vector<std::string> openingLines(std::size_t length) {
    // The length is the number of bytes in the file, which for a cut file is less than its header
    // claims.
    return {"Loading MD2 File...", "File opened, " + std::to_string(length) + " bytes read"};
}

std::vector<std::string> headerLines(const MD2Header& h) {
    // Fifteen lines in the loader's order, with the magic not among them. frameLines counts on
    // this number.
    return {"   * Version: " + signedText(h.version) + " (should be 8)",
            "   * skin width:    " + signedText(h.skinWidth),
            "   * skin height:   " + signedText(h.skinHeight),
            "   * frame size:    " + signedText(h.frameSize),
            "   * skin count:    " + signedText(h.skinCount),
            "   * frame verts.:  " + signedText(h.frameVertexCount),
            "   * texture coord count: " + signedText(h.textureCoordCount),
            "   * triangle count: " + signedText(h.triangleCount),
            "   * frame count: " + signedText(h.frameCount),
            "   * skin offset: " + signedText(h.skinOffset),
            "   * texture coord offset: " + signedText(h.textureCoordOffset),
            "   * triangle offset: " + signedText(h.triangleOffset),
            "   * frame offset: " + signedText(h.frameOffset),
            "   * glCommand offset: " + signedText(h.glCommandOffset),
            "   * end offset: " + signedText(h.endOffset)};
}

// Flattens the parts in order; an empty part adds nothing, which lets optional lines be passed as
// an empty list.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The lines a load writes between the header lines and "MD2 read completed.".
std::vector<std::string> frameLines(const Loaded& loaded) {
    // 17 is the 2 opening lines plus the 15 header lines, and the last line dropped is the
    // completion message. This holds just for a successful load without the line about ignored
    // trailing bytes; a shorter log would make the range invalid.
    return std::vector<std::string>(loaded.lines.begin() + 17, loaded.lines.end() - 1);
}

bool sameVectors(const std::vector<Morvex3DVector3>& a, const std::vector<Morvex3DVector3>& b) {
    // The sizes are compared first because the loop indexes both vectors by the length of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameVector(a[i], b[i])) return false;
    return true;
}

// Compares a load with the reference reader's result for the same bytes, both the frame lines and
// the contents of each mesh. The ASSERT checks guard the dereferences and indexing below; when one
// fails it leaves this helper, not the test that called it.
void expectMatchesReference(const std::vector<std::uint8_t>& file, const Loaded& loaded) {
    const MD2Reference ref = referenceReadMD2(file);
    ASSERT_TRUE(loaded.meshes);
    ASSERT_EQ(loaded.meshes->count(), ref.meshes.size());
    EXPECT_EQ(frameLines(loaded), ref.lines);
    for (std::size_t f = 0; f < ref.meshes.size(); ++f) {
        const Morvex3DObject& mesh = *(*loaded.meshes)[f];
        const MD2ReferenceMesh& want = ref.meshes[f];
        // The three index arrays hold one entry per triangle corner, so their length is three
        // times the face count.
        const std::size_t corners = 3 * std::size_t{mesh.faceCount()};
        EXPECT_EQ(mesh.getName(), want.name) << "frame " << f;
        EXPECT_TRUE(sameVectors(verticesOf(mesh), want.vertices)) << "frame " << f;
        EXPECT_TRUE(sameVectors(arrayOf(mesh.textureVertices(), mesh.textureVertexCount()),
                                want.textureVertices))
            << "frame " << f;
        EXPECT_EQ(facesOf(mesh), want.faces) << "frame " << f;
        EXPECT_EQ(arrayOf(mesh.textures(), corners), want.textures) << "frame " << f;
        EXPECT_EQ(arrayOf(mesh.normals(), corners), want.normals) << "frame " << f;
    }
}

// Every index of every mesh names an entry of its pool, every mesh has the
// first mesh's triangle count, and the bounds are what calculateBounds gives.
void expectSoundMeshes(const MorvexMeshArray& meshes) {
    // Needs at least one mesh in the array, since the first one supplies the expected triangle
    // count.
    const std::uint32_t faceCount = meshes[0]->faceCount();
    for (Morvex3DObject* mesh : meshes) {
        EXPECT_EQ(mesh->faceCount(), faceCount);
        EXPECT_EQ(mesh->normalVertexCount(), 162u);
        for (std::size_t i = 0; i < 3 * std::size_t{faceCount}; ++i) {
            EXPECT_LT(mesh->faces()[i], mesh->vertexCount());
            EXPECT_LT(mesh->textures()[i], mesh->textureVertexCount());
            EXPECT_LT(mesh->normals()[i], mesh->normalVertexCount());
        }
        // Taken by value, so the bounds the loader stored survive the recalculation below and can
        // be compared with its result.
        const Morvex3DVector3 lo = *mesh->getMinBound(), hi = *mesh->getMaxBound();
        mesh->calculateBounds();
        EXPECT_TRUE(sameVector(lo, *mesh->getMinBound()));
        EXPECT_TRUE(sameVector(hi, *mesh->getMaxBound()));
    }
}

// ---------------------------------------------------------------------------

TEST(MD2LoaderTest, RefusedFilesLogTheirLinesAndNothingElse) {
    using Tweak = std::function<void(MD2Header&)>;
    // The row order follows the loader's checks. Rows without "*" are refused before the header is
    // logged: size, magic, version, end offset, skin size. Rows with "*" are refused after it. The
    // values sit just past a limit where they can: 67 bytes is one short of the header, 3 frames
    // need 156 bytes of a 144-byte file, and a frame of 3 vertices needs 40 + 3 * 4 = 52 bytes,
    // not 51.
    const struct {
        const char* what;
        Tweak tweak;
        std::size_t keep;  // bytes of the file kept (0: all)
        // The lines after the opening lines; "*" stands for the 15 header lines.
        std::vector<std::string> after;
    } cases[] = {
        {"67 bytes", nullptr, 67, {"File is too small to be a valid md2."}},
        {"wrong magic", [](MD2Header& h) { h.magic = 0x32504448; }, 0,
         {"MD2 Header reports magic 0x32504448, was expecting 0x32504449.  Giving up."}},
        {"wrong version", [](MD2Header& h) { h.version = 7; }, 0,
         {"MD2 Header reports version 7, was expected 8.  Giving up."}},
        {"end offset above the length", [](MD2Header& h) { h.endOffset = 0x1000; }, 0,
         {"MD2 Header reports end offset at 0x00001000, but I could only read to 0x00000090. "
          "Giving up."}},
        {"skin width 65536", [](MD2Header& h) { h.skinWidth = 65536; }, 0,
         {"MD2 Header reports skin size over 65535.  This isn't possible.  giving up."}},
        {"skin height 65536", [](MD2Header& h) { h.skinHeight = 65536; }, 0,
         {"MD2 Header reports skin size over 65535.  This isn't possible.  giving up."}},
        {"no frames", [](MD2Header& h) { h.frameCount = 0; }, 0,
         {"*", "MD2 File reports 0 frames... No model data!"}},
        {"triangle block beyond the file", [](MD2Header& h) { h.triangleCount = 20; }, 0,
         {"*", "MD2 File's triangle block lies beyond the end of the file.  Giving up."}},
        {"triangle offset wraps", [](MD2Header& h) { h.triangleOffset = 0xFFFFFFFC; }, 0,
         {"*", "MD2 File's triangle block lies beyond the end of the file.  Giving up."}},
        {"texture block beyond the file", [](MD2Header& h) { h.textureCoordOffset = 200; }, 0,
         {"*", "MD2 File's texture coord block lies beyond the end of the file.  Giving up."}},
        {"frames beyond the file", [](MD2Header& h) { h.frameCount = 3; }, 0,
         {"*", "MD2 File's frame block lies beyond the end of the file.  Giving up."}},
        {"frame offset beyond the file", [](MD2Header& h) { h.frameOffset = 0x7FFFFFFF; }, 0,
         {"*", "MD2 File's frame block lies beyond the end of the file.  Giving up."}},
        // 0x40000001 frames of 0x100 bytes: the 32-bit product wraps to 0x100.
        {"frame block wraps in 32 bits",
         [](MD2Header& h) { h.frameCount = 0x40000001; h.frameSize = 0x100; }, 0,
         {"*", "MD2 File's frame block lies beyond the end of the file.  Giving up."}},
        {"frame size too small for its vertices", [](MD2Header& h) { h.frameSize = 51; }, 0,
         {"*", "MD2 Header reports frame size 51, too small for 3 vertices.  Giving up."}},
        {"vertex count wraps the frame size",
         [](MD2Header& h) { h.frameVertexCount = 0x40000000; }, 0,
         {"*", "MD2 Header reports frame size 52, too small for 1073741824 vertices.  Giving up."}},
        {"triangles over no vertices", [](MD2Header& h) { h.frameVertexCount = 0; }, 0,
         {"*", "MD2 File has 1 triangles but no vertices.  Giving up."}},
        {"triangles over no texture coordinates", [](MD2Header& h) { h.textureCoordCount = 0; }, 0,
         {"*", "MD2 File has 1 triangles but no texture coordinates.  Giving up."}},
    };
    // The wrapping rows break sums done in 32 bits: a triangle offset of 0xFFFFFFFC plus 12 bytes
    // wraps to 8, and 0x40000000 vertices of 4 bytes wrap to 0, which would make a frame of 52
    // bytes look large enough.
    const MD2Model model = triangleModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MD2Header header = md2Layout(model);
        // The header is altered after the layout was computed, so the rest of the bytes still
        // describe the sound model and the altered field is the one thing wrong.
        if (c.tweak) c.tweak(header);
        std::vector<std::uint8_t> bytes = md2Bytes(model, header);
        // The cut comes before the expected opening lines are built, as they name the length
        // actually read.
        if (c.keep) bytes.resize(c.keep);
        std::vector<std::string> want = openingLines(bytes.size());
        for (const std::string& line : c.after) {
            // The star expands to the altered header, because the loader logs the fields as it
            // read them.
            const auto more = line == "*" ? headerLines(header) : std::vector<std::string>{line};
            want.insert(want.end(), more.begin(), more.end());
        }
        const Loaded loaded = loadBytes(bytes);
        EXPECT_FALSE(loaded.meshes);
        // Comparing the whole list also proves that a refused file does not log the completion
        // line.
        EXPECT_EQ(loaded.lines, want);
    }
}

// Here the completion line is expected although no meshes come back, in contrast to files that
// were read and then refused.
TEST(MD2LoaderTest, UnreadableFileLogsPathAndCompletion) {
    const std::string path = ::testing::TempDir() + "no_such_file.md2";
    const Loaded loaded = loadPath(path.c_str());
    EXPECT_FALSE(loaded.meshes);
    EXPECT_EQ(loaded.lines,
              (std::vector<std::string>{"Loading MD2 File...", "Error reading from " + path,
                                        kCompleted}));
}

TEST(MD2LoaderTest, HeaderOnlyFileWithoutFrames) {
    // An empty model is the 68-byte header alone, the smallest size that passes the length check.
    // The refusal then comes from the frame count, after the header lines.
    MD2Model model;
    MD2Header header = md2Layout(model);
    const std::vector<std::uint8_t> bytes = md2Bytes(model, header);
    ASSERT_EQ(bytes.size(), 68u);
    const Loaded loaded = loadBytes(bytes);
    EXPECT_FALSE(loaded.meshes);
    EXPECT_EQ(loaded.lines, joined({openingLines(68), headerLines(header),
                                    {"MD2 File reports 0 frames... No model data!"}}));
}

TEST(MD2LoaderTest, AcceptedHeaders) {
    const struct {
        const char* what;
        std::function<void(MD2Model&)> change;
        std::vector<std::string> extra;  // lines between the opening and the header lines
    } cases[] = {
        {"end offset equal to the length", nullptr, {}},
        {"skin 65535 by 65535", [](MD2Model& m) { m.skinWidth = m.skinHeight = 65535; }, {}},
        // No triangles and no texture coordinates: 68 header bytes and one
        // frame of 52; the end offset at 100 falls inside the frame.
        {"end offset 100 in 120 bytes",
         [](MD2Model& m) { m.triangles.clear(), m.texCoords.clear(); },
         {"MD2 Header reports end offset at 0x00000064, but I read to 0x00000078.  Ignoring the "
          "last 20 bytes."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MD2Model model = triangleModel();
        if (c.change) c.change(model);
        MD2Header header = md2Layout(model);
        // The row with an extra line is the one whose end offset is shortened. Its file is 68 + 52
        // = 120 bytes, so 100 leaves the 20 trailing bytes named in the message (0x64 and 0x78 are
        // 100 and 120).
        if (!c.extra.empty()) header.endOffset = 100;
        const std::vector<std::uint8_t> bytes = md2Bytes(model, header);
        const Loaded loaded = loadBytes(bytes);
        ASSERT_TRUE(loaded.meshes);
        EXPECT_EQ(loaded.lines,
                  joined({openingLines(bytes.size()), c.extra, headerLines(header), {kCompleted}}));
        // The last vertex lies behind the end offset and is read all the same.
        EXPECT_TRUE(sameVector((*loaded.meshes)[0]->vertices()[2], {0, 10, 0}));
    }
}

TEST(MD2LoaderTest, ThreeFramesInOrder) {
    MD2Model model = triangleModel(3);
    // Six texture coordinates and corners 3, 4, 5 keep the texture indices different from the
    // vertex indices, so mixing up the two arrays would show.
    model.texCoords = {{0, 0}, {1, 1}, {2, 2}, {4, 8}, {16, 32}, {64, 64}};
    model.triangles = {{{0, 1, 2}, {3, 4, 5}}};
    // The last vertex gets a normal index that depends on the frame, because normals belong to a
    // frame's vertices and not to the shared triangles.
    for (std::size_t f = 0; f < 3; ++f)
        model.frames[f].vertices[2].normal = static_cast<std::uint8_t>(100 + f);
    const Loaded loaded = loadBytes(md2Bytes(model));
    ASSERT_TRUE(loaded.meshes);
    ASSERT_EQ(loaded.meshes->count(), 3u);
    // The array's one reference is the one adopted by loadPath.
    EXPECT_EQ(loaded.meshes->retainCount(), 1u);
    const Morvex3DObject& first = *(*loaded.meshes)[0];
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const Morvex3DObject& mesh = *(*loaded.meshes)[f];
        EXPECT_EQ(mesh.retainCount(), 1u);  // the array holds the only reference
        EXPECT_EQ(mesh.getName(), "frame" + std::to_string(f));
        EXPECT_EQ(mesh.faceCount(), 1u);
        EXPECT_EQ(mesh.vertexCount(), 3u);
        EXPECT_EQ(mesh.textureVertexCount(), 6u);
        ASSERT_EQ(mesh.normalVertexCount(), 162u);
        EXPECT_EQ(std::memcmp(mesh.normalVertices(), anorms, sizeof anorms), 0);
        // Corner order reversed alike in all three index arrays.
        EXPECT_EQ(facesOf(mesh), (std::vector<std::uint32_t>{2, 1, 0}));
        EXPECT_EQ(arrayOf(mesh.textures(), 3), (std::vector<std::uint32_t>{5, 4, 3}));
        // A corner's normal index is that of its vertex in this frame. Reversed, the corners name
        // vertices 2, 1, 0, whose normals are 100 + f, 1 and 0.
        EXPECT_EQ(arrayOf(mesh.normals(), 3),
                  (std::vector<std::uint32_t>{100u + std::uint32_t(f), 1, 0}));
        // Each frame's own positions, and bounds from them.
        const float x = static_cast<float>(f);
        // The second vertex is stored as 10, 0, 0 and moved by the frame's translation f along x.
        EXPECT_TRUE(sameVector(mesh.vertices()[1], {x + 10, 0, 0}));
        EXPECT_TRUE(sameVector(*mesh.getMinBound(), {x, 0, 0}));
        EXPECT_TRUE(sameVector(*mesh.getMaxBound(), {x + 10, 10, x}));
        if (f != 0) {  // equal arrays, each in a buffer of its own
            EXPECT_NE(mesh.faces(), first.faces());
            EXPECT_NE(mesh.textures(), first.textures());
            EXPECT_NE(mesh.normals(), first.normals());
            EXPECT_NE(mesh.textureVertices(), first.textureVertices());
            EXPECT_NE(mesh.normalVertices(), first.normalVertices());
            EXPECT_EQ(std::memcmp(mesh.textureVertices(), first.textureVertices(),
                                  6 * sizeof(Morvex3DVector3)),
                      0);
        }
    }
    // Encoding the same model again gives the same bytes, so the reference reads what the loader
    // read.
    expectMatchesReference(md2Bytes(model), loaded);
}

TEST(MD2LoaderTest, PositionsAreScaledAndTranslatedInFloat) {
    // A position is byte * scale + translate: 255 * 0.5 - 10 gives 117.5. In the third row 0 * -3
    // is -0, and adding -0 keeps the sign, so the expected result is -0 and not 0.
    const struct {
        std::uint8_t byte;
        float scale, translate, want;
    } cases[] = {
        {255, 0.5f, -10.0f, 117.5f},
        {0, 0.5f, -10.0f, -10.0f},
        {0, -3.0f, -0.0f, -0.0f},
        // The product is rounded to float before the sum: one rounding in
        // double would give -7.70000029.
        {26, 0.1f, -10.3f, -7.69999981f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        MD2Model model = triangleModel();
        MD2Frame& frame = model.frames[0];
        // x gets the scale of the row while z keeps a scale of 1, so an axis that used another's
        // scale would give the wrong p.z.
        frame.scale = {c.scale, c.scale, 1.0f};
        frame.translate = {c.translate, 0.0f, c.translate};
        frame.vertices[0] = {c.byte, 0, c.byte, 0};
        const Loaded loaded = loadBytes(md2Bytes(model));
        ASSERT_TRUE(loaded.meshes);
        const Morvex3DVector3 p = (*loaded.meshes)[0]->vertices()[0];
        EXPECT_TRUE(sameFloat(p.x, c.want)) << p.x;
        EXPECT_TRUE(sameFloat(p.z, static_cast<float>(c.byte) + c.translate)) << p.z;
    }
}

TEST(MD2LoaderTest, TextureCoordinates) {
    // The rule is u = s / width and v = 1 - t / height, which turns the vertical axis over: 16 /
    // 64 is 0.25 and 1 - 8 / 32 is 0.75. A coordinate equal to the skin size is still in range;
    // one above it is logged but not clamped, so 65 / 64 stays above 1.
    const struct {
        std::uint32_t skinWidth, skinHeight;
        std::uint16_t s, t;
        float u, v;
        bool logged;
    } cases[] = {
        {64, 32, 64, 0, 1.0f, 1.0f, false},   // s at the skin width, t = 0
        {64, 32, 0, 32, 0.0f, 0.0f, false},   // t at the skin height
        {64, 32, 16, 8, 0.25f, 0.75f, false},
        {64, 32, 65, 0, 65.0f / 64.0f, 1.0f, true},  // beyond the skin: used all the same
        {64, 32, 0, 33, 0.0f, 1.0f - 33.0f / 32.0f, true},
        {3, 3, 1, 1, 1.0f / 3.0f, 1.0f - 1.0f / 3.0f, false},
        {0, 32, 0, 8, 0.0f, 0.75f, false},  // a skin size of 0 gives 0 on its axis
        {0, 0, 5, 5, 0.0f, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.s) + "/" + std::to_string(c.skinWidth) + ", " +
                     std::to_string(c.t) + "/" + std::to_string(c.skinHeight));
        MD2Model model = triangleModel(2);
        model.skinWidth = c.skinWidth;
        model.skinHeight = c.skinHeight;
        model.texCoords = {{c.s, c.t}};
        // There is a single texture coordinate here, so the corners must name entry 0; the default
        // indices 1 and 2 would add lines about bad texture indices.
        model.triangles[0].texture = {0, 0, 0};
        const Loaded loaded = loadBytes(md2Bytes(model));
        ASSERT_TRUE(loaded.meshes);
        for (Morvex3DObject* mesh : *loaded.meshes) {
            const Morvex3DVector3 tv = mesh->textureVertices()[0];
            EXPECT_TRUE(sameVector(tv, {c.u, c.v, 0.0f})) << tv.x << " " << tv.y;
        }
        // Once per frame.
        EXPECT_EQ(std::count(loaded.lines.begin(), loaded.lines.end(), kTextureCoordLine),
                  c.logged ? 2 : 0);
    }
}

TEST(MD2LoaderTest, OutOfRangeIndicesAreLoggedAndReplacedInsideTheirPools) {
    // The limits are tried on both sides: 161 is the last entry of the 162 normals and 162 is the
    // first outside. Vertex and texture index 3 equals the count of 3, so it is already out of
    // range.
    const struct {
        const char* what;
        MD2Vertex lastVertex;
        MD2Triangle triangle;
        bool normalLogged;
        // One line per kind for each triangle, however many corners are wrong: in the last row
        // vertex indices 9 and 65535 share a line, and so do texture indices 77 and 3.
        std::vector<std::string> triangleLines;
    } cases[] = {
        {"normal index 161", {0, 10, 0, 161}, {{0, 1, 2}, {0, 1, 2}}, false, {}},
        {"normal index 162", {0, 10, 0, 162}, {{0, 1, 2}, {0, 1, 2}}, true, {}},
        {"normal index 255", {0, 10, 0, 255}, {{0, 1, 2}, {0, 1, 2}}, true, {}},
        {"vertex index at the count", {0, 10, 0, 2}, {{0, 3, 2}, {0, 1, 2}}, false,
         {kTriangleLine}},
        {"texture index at the count", {0, 10, 0, 2}, {{0, 1, 2}, {3, 1, 2}}, false,
         {kTextureIndexLine}},
        {"everything out of range", {0, 10, 0, 200}, {{9, 1, 65535}, {0, 77, 3}}, true,
         {kTriangleLine, kTextureIndexLine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MD2Model model = triangleModel(2);
        for (MD2Frame& frame : model.frames) frame.vertices[2] = c.lastVertex;
        // Two copies of the triangle tell a message per triangle from a message per frame. The
        // normal line stays at one per frame, because it belongs to the vertex and not to the
        // triangles using it.
        model.triangles = {c.triangle, c.triangle};  // a bad triangle logs once for itself
        const std::vector<std::uint8_t> bytes = md2Bytes(model);
        const Loaded loaded = loadBytes(bytes);
        ASSERT_TRUE(loaded.meshes);
        // Per frame: the vertices' lines, then each triangle's lines in order.
        const std::vector<std::string> normalLines =
            c.normalLogged ? std::vector<std::string>{kNormalLine} : std::vector<std::string>{};
        const std::vector<std::string> perFrame =
            joined({normalLines, c.triangleLines, c.triangleLines});
        // The bad triangle is reported again for the second frame, so the expected block is
        // repeated.
        EXPECT_EQ(frameLines(loaded), joined({perFrame, perFrame}));
        // Checks that replaced indices lie inside their pools; the reference comparison after it
        // checks which entries were chosen.
        expectSoundMeshes(*loaded.meshes);
        expectMatchesReference(bytes, loaded);
    }
}

TEST(MD2LoaderTest, FrameNames) {
    // A stored name ends at its first zero byte or after 16 bytes. The third row gives its length
    // of 11 explicitly, as a plain literal would stop at the zero and lose the ignored part.
    // Latin-1 byte E9 comes back as the two UTF-8 bytes C3 A9.
    const struct {
        std::string stored, name;
    } cases[] = {
        {"walk", "walk"},
        {"sixteen_bytes_ab", "sixteen_bytes_ab"},  // no zero byte: all 16
        {std::string("run\0ignored", 11), "run"},
        {"caf\xE9", "caf\xC3\xA9"},  // bytes above 127 are Latin-1 characters
        {"", ""},
    };
    for (const auto& c : cases) {
        MD2Model model = triangleModel();
        model.frames[0].name = c.stored;
        const Loaded loaded = loadBytes(md2Bytes(model));
        ASSERT_TRUE(loaded.meshes);
        EXPECT_EQ((*loaded.meshes)[0]->getName(), c.name);
    }
}

TEST(MD2LoaderTest, FramesWithoutVertices) {
    // Two frames with no vertices, triangles or texture coordinates. Empty pools are accepted here
    // because no triangle refers to them; with a triangle present the same counts are refused.
    MD2Model model;
    model.frames.resize(2);
    const Loaded loaded = loadBytes(md2Bytes(model));
    ASSERT_TRUE(loaded.meshes);
    ASSERT_EQ(loaded.meshes->count(), 2u);
    for (Morvex3DObject* mesh : *loaded.meshes) {
        EXPECT_EQ(mesh->vertexCount(), 0u);
        EXPECT_EQ(mesh->faceCount(), 0u);
        // With no positions to take a minimum or maximum from, the bounds must be zero and not
        // some starting value of the search.
        EXPECT_TRUE(sameVector(*mesh->getMinBound(), {0, 0, 0}));
        EXPECT_TRUE(sameVector(*mesh->getMaxBound(), {0, 0, 0}));
    }
}

TEST(MD2LoaderTest, GeneratedModelMatchesTheReference) {
    // A larger model than the handmade ones, with bad indices placed in separate triangles and
    // frames, so that the order of the log lines is tested along with the contents.
    MD2Model model = md2RingModel(12, 300);
    model.skinWidth = 200;  // some texture coordinates lie beyond the skin
    model.triangles[5].vertex[1] = 300;
    model.triangles[9].texture[2] = 301;
    // 170 is past the last normal index, 161, and affects this one frame.
    model.frames[4].vertices[17].normal = 170;
    const std::vector<std::uint8_t> bytes = md2Bytes(model);
    const Loaded loaded = loadBytes(bytes);
    expectMatchesReference(bytes, loaded);
    expectSoundMeshes(*loaded.meshes);
}

TEST(MD2LoaderTest, AssimpTestModels) {
    for (const char* name : {"faerie.md2", "sydney.md2"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/usr/share/assimp/models/MD2/") + name;
        const auto bytes = morvex::readWholeFile(path.c_str());
        // The models are optional on the machine. The skip ends the whole test, so a missing first
        // file also leaves the second unchecked.
        if (!bytes) GTEST_SKIP() << path << " is not installed (assimp-testmodels)";
        const Loaded loaded = loadPath(path.c_str());
        ASSERT_TRUE(loaded.meshes);
        EXPECT_EQ(loaded.meshes->count(), 198u);
        expectSoundMeshes(*loaded.meshes);
        expectMatchesReference(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), loaded);
    }
}

TEST(MD2NormalTableTest, PublishedTable) {
    // The first and last rows are compared with literals to catch a shifted or cut table, which
    // the unit length and symmetry checks below could miss.
    EXPECT_TRUE(sameVector(anorms[0], {-0.525731f, 0.000000f, 0.850651f}));
    EXPECT_TRUE(sameVector(anorms[161], {-0.688191f, -0.587785f, -0.425325f}));
    std::set<std::tuple<float, float, float>> rows;
    for (const Morvex3DVector3& n : anorms) {
        // The entries have six decimals, so their lengths are 1 only up to rounding; hence the
        // tolerance.
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-5);
        rows.insert({n.x, n.y, n.z});
    }
    // The set drops duplicates, so 162 rows here means that no normal is listed twice.
    EXPECT_EQ(rows.size(), 162u);
    // The published normals are symmetric in each axis: a mistyped sign or
    // digit leaves a row without its mirror images.
    for (const auto& [x, y, z] : rows) {
        // A row with zero in the mirrored axis is its own mirror image and finds itself.
        EXPECT_TRUE(rows.count({-x + 0.0f, y, z})) << x << " " << y << " " << z;
        EXPECT_TRUE(rows.count({x, -y + 0.0f, z})) << x << " " << y << " " << z;
        EXPECT_TRUE(rows.count({x, y, -z + 0.0f})) << x << " " << y << " " << z;
    }
}

TEST(MD2ByteOrderTest, ValuesAreReadLittleEndian) {
    // The same eight bytes are read as two 32-bit and then as four 16-bit values. Bytes of 0x80
    // and above are included to show sign extension if it crept in.
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x80, 0x00, 0x10};
    std::uint32_t ints[2];
    std::memcpy(ints, bytes, sizeof ints);
    // Converts in place, so the raw bytes are copied into the typed array first. The lowest
    // address holds the lowest byte: 01 02 03 04 becomes 0x04030201.
    convertInts(ints, 2);
    EXPECT_EQ(ints[0], 0x04030201u);
    EXPECT_EQ(ints[1], 0x100080FFu);
    std::uint16_t shorts[4];
    std::memcpy(shorts, bytes, sizeof shorts);
    convertShorts(shorts, 4);
    EXPECT_EQ(shorts[0], 0x0201u);
    // The third pair is FF 80, which read low byte first is 0x80FF.
    EXPECT_EQ(shorts[2], 0x80FFu);
    EXPECT_EQ(shorts[3], 0x1000u);
}

}  // namespace
