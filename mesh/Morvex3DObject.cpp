#include "Morvex3DObject.h"

#include <cstdlib>
#include <cstring>

#include "MeshPools.h"

namespace {

using morvex::CBuffer;

// A copy of count pool entries, with room for at least one entry when an
// index array refers to the pool, so that redirected indices have a target.
// Entries the source does not have (a null pool) are zero.
template <class T>
bool copyPoolOf(const T* source, std::uint32_t count, bool referenced, CBuffer<T>& out) {
    const std::size_t entries = count ? count : (referenced ? 1 : 0);
    if (!morvex::allocatePool(out, entries, morvex::BufferFill::Zero)) return false;
    if (source && count) std::memcpy(out.get(), source, std::size_t{count} * sizeof(T));
    return true;
}

// A copy of an index array in which every index the pool does not hold by
// its count names entry 0 instead; a leading absent marker is kept.
bool copyIndices(const std::uint32_t* source, std::size_t entries, std::uint32_t poolCount,
                 bool markerAllowed, CBuffer<std::uint32_t>& out) {
    if (!morvex::allocatePool(out, entries, morvex::BufferFill::Zero)) return false;
    if (!source || entries == 0) return true;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t index = source[i];
        out[i] = index < poolCount ? index : 0;
    }
    if (markerAllowed && source[0] == kMorvexAbsentIndex) out[0] = kMorvexAbsentIndex;
    return true;
}

}  // namespace

Morvex3DObject* Morvex3DObject::initWithObject(const Morvex3DObject* source) {
    if (!source) return nullptr;
    const std::uint32_t faceCount = source->faceCount();
    const std::size_t corners = 3 * std::size_t{faceCount};
    const bool referenced = corners != 0;

    morvex::MeshPools pools;
    if (!copyPoolOf(source->vertices(), source->vertexCount(), referenced, pools.vertices) ||
        !copyPoolOf(source->textureVertices(), source->textureVertexCount(), referenced,
                    pools.textureVertices) ||
        !copyPoolOf(source->normalVertices(), source->normalVertexCount(), referenced,
                    pools.normalVertices) ||
        !copyIndices(source->faces(), corners, source->vertexCount() ? source->vertexCount() : 1,
                     false, pools.faces) ||
        !copyIndices(source->textures(), corners,
                     source->textureVertexCount() ? source->textureVertexCount() : 1, true,
                     pools.textures) ||
        !copyIndices(source->normals(), corners,
                     source->normalVertexCount() ? source->normalVertexCount() : 1, true,
                     pools.normals))
        return nullptr;

    pools.vertexCount = source->vertexCount();
    pools.textureVertexCount = source->textureVertexCount();
    pools.normalVertexCount = source->normalVertexCount();
    pools.faceCount = faceCount;
    Morvex3DObject* copy = morvex::meshFromPools(pools).detach();
    copy->_maxBound = *source->getMaxBound();
    copy->_minBound = *source->getMinBound();
    return copy;
}

Morvex3DObject* Morvex3DObject::initWithFile(const morvex::Object*) noexcept { return nullptr; }

Morvex3DObject::~Morvex3DObject() {
    std::free(_vertices);
    std::free(_textureVertices);
    std::free(_normalVertices);
    std::free(_faces);
    std::free(_textures);
    std::free(_normals);
}

void Morvex3DObject::setName(std::optional<std::string> name) {
    // Taken by value: the copy exists before the old name goes, so passing
    // the current name works.
    objectName = std::move(name);
}

std::string Morvex3DObject::description() const {
    std::string text = objectName ? *objectName : morvex::Object::description();
    text += "\nFaces: ";
    text += std::to_string(static_cast<std::int32_t>(faceCount()));
    text += "\nVertices: ";
    text += std::to_string(static_cast<std::int32_t>(vertexCount()));
    return text;
}
