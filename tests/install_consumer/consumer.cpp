#include <cstdio>
#include <cstdlib>

#include <MorvexCore/MorvexCore.h>

int main() {
    auto mesh = morvex::make<Morvex3DObject>();
    auto* vertices = static_cast<Morvex3DVector3*>(std::malloc(2 * sizeof(Morvex3DVector3)));
    vertices[0] = {0, 0, 0};
    vertices[1] = {4, 2, 0};
    mesh->setVertexCount(2);
    mesh->setVertices(vertices);
    mesh->normalize();
    const Morvex3DVector3 v = {3, 4, 0};
    if (Morvex3DVector3Length(&v) != 5.0 || mesh->getMaxBound()->x != 1.0f) return 1;
    std::printf("consumer ok\n");
    return 0;
}
