/*
 * Uses the installed library as an outside program would: it normalizes a small mesh, loads a
 * one-triangle OBJ, and reports through its exit code, 0 for success, 1 for wrong geometry and 2
 * for a failed load.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <MorvexCore/MorvexCore.h>

// Loads an OBJ it writes itself: the installed library must find its
// installed scene reader.
bool loadsAnObj() {
    // The process id keeps two runs at the same time from sharing a file.
    const std::string path = "/tmp/morvex_consumer_" + std::to_string(getpid()) + ".obj";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", file);
    std::fclose(file);
    morvex::setLogHandler(&morvex::dropLogMessage);
    const auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
    morvex::setLogHandler(nullptr);
    std::remove(path.c_str());
    return meshes && meshes->count() == 1 && meshes->objectAtIndex(0)->faceCount() == 1;
}

int main() {
    auto mesh = morvex::make<Morvex3DObject>();
    auto* vertices = static_cast<Morvex3DVector3*>(std::malloc(2 * sizeof(Morvex3DVector3)));
    vertices[0] = {0, 0, 0};
    vertices[1] = {4, 2, 0};
    mesh->setVertexCount(2);
    mesh->setVertices(vertices);
    mesh->normalize();
    const Morvex3DVector3 v = {3, 4, 0};
    // The vector 3, 4, 0 has length 5 exactly, so comparing doubles with != is sound here.
    if (Morvex3DVector3Length(&v) != 5.0 || mesh->getMaxBound()->x != 1.0f) return 1;
    if (!loadsAnObj()) return 2;
    std::printf("consumer ok\n");
    return 0;
}
