// Writes MD2 files from a few fields, for tests, fuzz seeds, benchmarks and
// the example model. The layout is header, texture coordinates, triangles,
// frames, then any extra bytes; md2Layout gives the header that describes it,
// and a caller may change that header (a wrong magic, an offset beyond the
// file) before md2Bytes writes it, while the blocks stay where they are.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

struct MD2TexCoord {
    std::uint16_t s, t;
};

struct MD2Triangle {
    std::array<std::uint16_t, 3> vertex;   // corners 0, 1, 2
    std::array<std::uint16_t, 3> texture;  // corners 0, 1, 2
};

struct MD2Vertex {
    std::uint8_t x, y, z, normal;
};

struct MD2Frame {
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> translate{0, 0, 0};
    std::string name;  // up to 16 bytes; 16 leave no zero byte
    std::vector<MD2Vertex> vertices;
};

struct MD2Model {
    std::uint32_t skinWidth = 64, skinHeight = 64;
    std::vector<MD2TexCoord> texCoords;
    std::vector<MD2Triangle> triangles;
    std::vector<MD2Frame> frames;           // each holds frameVertexCount() vertices
    std::vector<std::uint32_t> glCommands;  // not read by the reader; other readers want some
    std::vector<std::uint8_t> trailing;     // after the end offset

    std::uint32_t frameVertexCount() const {
        return frames.empty() ? 0 : static_cast<std::uint32_t>(frames[0].vertices.size());
    }
};

// The 17 header words in file order.
struct MD2Header {
    std::uint32_t magic = 0x32504449, version = 8, skinWidth = 0, skinHeight = 0, frameSize = 0,
                  skinCount = 0, frameVertexCount = 0, textureCoordCount = 0, triangleCount = 0,
                  glCommandCount = 0, frameCount = 0, skinOffset = 68, textureCoordOffset = 0,
                  triangleOffset = 0, frameOffset = 0, glCommandOffset = 0, endOffset = 0;
};
static_assert(sizeof(MD2Header) == 68, "17 words");

inline MD2Header md2Layout(const MD2Model& model) {
    MD2Header h;
    h.skinWidth = model.skinWidth;
    h.skinHeight = model.skinHeight;
    h.frameVertexCount = model.frameVertexCount();
    h.frameSize = 40 + 4 * h.frameVertexCount;
    h.textureCoordCount = static_cast<std::uint32_t>(model.texCoords.size());
    h.triangleCount = static_cast<std::uint32_t>(model.triangles.size());
    h.frameCount = static_cast<std::uint32_t>(model.frames.size());
    h.textureCoordOffset = 68;
    h.triangleOffset = h.textureCoordOffset + 4 * h.textureCoordCount;
    h.frameOffset = h.triangleOffset + 12 * h.triangleCount;
    h.glCommandCount = static_cast<std::uint32_t>(model.glCommands.size());
    h.glCommandOffset = h.frameOffset + h.frameCount * h.frameSize;
    h.endOffset = h.glCommandOffset + 4 * h.glCommandCount;
    return h;
}

namespace md2writer {

template <class T>
void putLittleEndian(std::vector<std::uint8_t>& out, T value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    for (std::size_t i = 0; i < sizeof value; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace md2writer

inline std::vector<std::uint8_t> md2Bytes(const MD2Model& model, const MD2Header& header) {
    using md2writer::putLittleEndian;
    std::vector<std::uint8_t> out;
    std::uint32_t words[17];
    std::memcpy(words, &header, sizeof words);
    for (std::uint32_t word : words) putLittleEndian(out, word);
    for (const MD2TexCoord& c : model.texCoords) {
        putLittleEndian(out, c.s);
        putLittleEndian(out, c.t);
    }
    for (const MD2Triangle& t : model.triangles) {
        for (std::uint16_t v : t.vertex) putLittleEndian(out, v);
        for (std::uint16_t v : t.texture) putLittleEndian(out, v);
    }
    for (const MD2Frame& f : model.frames) {
        for (float v : f.scale) putLittleEndian(out, v);
        for (float v : f.translate) putLittleEndian(out, v);
        char name[16] = {};
        std::memcpy(name, f.name.data(), f.name.size() < 16 ? f.name.size() : 16);
        out.insert(out.end(), name, name + 16);
        for (const MD2Vertex& v : f.vertices) out.insert(out.end(), {v.x, v.y, v.z, v.normal});
    }
    for (std::uint32_t command : model.glCommands) putLittleEndian(out, command);
    out.insert(out.end(), model.trailing.begin(), model.trailing.end());
    return out;
}

inline std::vector<std::uint8_t> md2Bytes(const MD2Model& model) {
    return md2Bytes(model, md2Layout(model));
}

inline bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// A model of frameCount frames of vertexCount vertices on a ring that
// breathes from frame to frame, its triangles fanning around the ring, with
// one texture coordinate per vertex and an empty GL command list.
inline MD2Model md2RingModel(std::uint32_t frameCount, std::uint32_t vertexCount) {
    MD2Model model;
    model.skinWidth = 256;
    model.skinHeight = 256;
    model.glCommands = {0};
    for (std::uint32_t i = 0; i < vertexCount; ++i)
        model.texCoords.push_back(
            {static_cast<std::uint16_t>(i % 257), static_cast<std::uint16_t>((7 * i) % 257)});
    for (std::uint32_t i = 0; i + 2 < vertexCount; ++i) {
        const auto a = static_cast<std::uint16_t>(i), b = static_cast<std::uint16_t>(i + 1),
                   c = static_cast<std::uint16_t>(i + 2);
        model.triangles.push_back({{a, b, c}, {a, b, c}});
        if (i + 3 < vertexCount)
            model.triangles.push_back({{b, c, static_cast<std::uint16_t>(i + 3)}, {b, c, a}});
    }
    for (std::uint32_t f = 0; f < frameCount; ++f) {
        MD2Frame frame;
        frame.scale = {0.1f + 0.001f * static_cast<float>(f), 0.1f, 0.05f};
        frame.translate = {-12.8f, -12.8f, static_cast<float>(f) * 0.25f};
        frame.name = "ring" + std::to_string(f);
        for (std::uint32_t i = 0; i < vertexCount; ++i)
            frame.vertices.push_back({static_cast<std::uint8_t>((i * 37 + f) & 0xFF),
                                      static_cast<std::uint8_t>((i * 11 + 3 * f) & 0xFF),
                                      static_cast<std::uint8_t>(i & 0xFF),
                                      static_cast<std::uint8_t>((i + f) % 162)});
        model.frames.push_back(frame);
    }
    return model;
}
