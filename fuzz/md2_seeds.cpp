// Writes the MD2 fuzz target's seeds into the folder given as the one
// argument: small sound files and a few that stress each check.
#include <cstdio>
#include <string>

#include "testsupport/MD2Writer.h"
#include "testsupport/FuzzSupport.h"

int main(int argc, char** argv) {
    const std::string folder = seedFolder(argc, argv).string();
    bool ok = true;
    auto seed = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        ok = writeFile(folder + "/" + name + ".md2", bytes) && ok;
    };

    const MD2Model ring = md2RingModel(3, 8);
    seed("ring", md2Bytes(ring));
    seed("ring_one_frame", md2Bytes(md2RingModel(1, 5)));

    MD2Model odd = ring;
    odd.skinWidth = 3;                 // coordinates beyond the skin
    odd.triangles[0].vertex[0] = 8;    // a vertex index at the count
    odd.triangles[1].texture[2] = 99;  // a texture index beyond the count
    odd.frames[1].vertices[2].normal = 200;
    odd.frames[2].name = "sixteen_bytes_ab";
    seed("out_of_range", md2Bytes(odd));

    MD2Model empty;
    empty.frames.resize(2);
    seed("no_vertices", md2Bytes(empty));

    MD2Header shortEnd = md2Layout(ring);
    shortEnd.endOffset -= 10;
    seed("short_end_offset", md2Bytes(ring, shortEnd));

    MD2Header zeroSkin = md2Layout(ring);
    zeroSkin.skinWidth = zeroSkin.skinHeight = 0;
    seed("zero_skin", md2Bytes(ring, zeroSkin));

    MD2Header noFrames = md2Layout(MD2Model{});
    seed("header_only", md2Bytes(MD2Model{}, noFrames));
    return ok ? 0 : 1;
}
