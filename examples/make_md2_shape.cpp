// Writes a small animated MD2 model, a square pyramid that bounces and
// squashes over eight frames, so that the MD2 example has a model on any
// machine. Usage: make_md2_shape out.md2
#include <cmath>
#include <cstdio>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/MD2Writer.h"

namespace {

// The row of the MD2 normal table closest to the direction (x, y, z).
std::uint8_t nearestNormal(float x, float y, float z) {
    std::uint8_t best = 0;
    float bestDot = -2.0f;
    for (std::size_t i = 0; i < 162; ++i) {
        const float dot = anorms[i].x * x + anorms[i].y * y + anorms[i].z * z;
        if (dot > bestDot) bestDot = dot, best = static_cast<std::uint8_t>(i);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.md2\n", argv[0]);
        return 2;
    }
    // Base corners 0-3 on the ground, apex 4; the base is two triangles. Up
    // is +z, as in other MD2 models.
    MD2Model model;
    model.skinWidth = model.skinHeight = 64;
    model.texCoords = {{0, 64}, {64, 64}, {64, 0}, {0, 0}, {32, 32}};
    model.triangles = {{{4, 1, 0}, {4, 1, 0}}, {{4, 2, 1}, {4, 2, 1}}, {{4, 3, 2}, {4, 3, 2}},
                       {{4, 0, 3}, {4, 0, 3}}, {{2, 3, 0}, {2, 3, 0}}, {{1, 2, 0}, {1, 2, 0}}};
    model.glCommands = {0};  // an empty list, which other MD2 readers expect to find
    // Corners in bytes: 0 and 254 span the base, 127 is its centre.
    const std::uint8_t corner[5][3] = {
        {0, 0, 0}, {254, 0, 0}, {254, 254, 0}, {0, 254, 0}, {127, 127, 254}};
    const int frameCount = 8;
    for (int f = 0; f < frameCount; ++f) {
        const float phase = 2.0f * 3.14159265f * static_cast<float>(f) / frameCount;
        const float height = 1.0f + 0.5f * std::sin(phase);  // taller as it rises,
        const float half = 1.0f / std::sqrt(height);         // narrower as it stretches
        const float lift = 0.75f + 0.75f * std::sin(phase);
        MD2Frame frame;
        frame.name = "bounce" + std::to_string(f + 1);
        frame.scale = {2 * half / 254, 2 * half / 254, height / 254};
        frame.translate = {-half, -half, lift};
        for (const auto& c : corner) {
            const float x = c[0] * frame.scale[0] + frame.translate[0];
            const float y = c[1] * frame.scale[1] + frame.translate[1];
            const float z = c[2] * frame.scale[2] + frame.translate[2] - lift - height / 3;
            const float length = std::sqrt(x * x + y * y + z * z);
            frame.vertices.push_back(
                {c[0], c[1], c[2], nearestNormal(x / length, y / length, z / length)});
        }
        model.frames.push_back(frame);
    }
    if (!writeFile(argv[1], md2Bytes(model))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
