// Loads an MD2 model and prints, for each frame, its description and its
// bounds. Usage: md2_frames model.md2 (the reader's log goes to stderr).
#include <cstdio>

#include <MorvexCore/MorvexCore.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s model.md2\n", argv[0]);
        return 2;
    }
    auto meshes = morvex::adopt(loadMD2File(argv[1]));
    if (!meshes) {
        std::fprintf(stderr, "%s: not a readable MD2 model\n", argv[1]);
        return 1;
    }
    std::size_t frame = 0;
    for (const Morvex3DObject* mesh : *meshes) {
        const Morvex3DVector3* lo = mesh->getMinBound();
        const Morvex3DVector3* hi = mesh->getMaxBound();
        std::printf("frame %zu: %s\nbounds: (%g, %g, %g) .. (%g, %g, %g)\n", frame++,
                    mesh->description().c_str(), lo->x, lo->y, lo->z, hi->x, hi->y, hi->z);
    }
    return 0;
}
