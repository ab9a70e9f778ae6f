#include "Morvex3DObject.h"

#include <cstdlib>
#include <cstring>

#include "../platform/CBuffer.h"

namespace {

using morvex::CBuffer;

// A copy of count pool entries, with room for at least one entry when an
// index array refers to the pool, so that redirected indices have a target.
// Entries the source does not have (a null pool) are zero.
template <class T>
bool copyPool(const T* source, std::uint32_t count, bool referenced, CBuffer<T>& out) {
    const std::size_t entries = count ? count : (referenced ? 1 : 0);
    if (entries == 0) return true;
    out.reset(static_cast<T*>(std::calloc(entries, sizeof(T))));
    if (!out) return false;
    if (source && count) std::memcpy(out.get(), source, std::size_t{count} * sizeof(T));
    return true;
}

// A copy of an index array in which every index the pool does not hold by
// its count names entry 0 instead; a leading absent marker is kept.
bool copyIndices(const std::uint32_t* source, std::size_t entries, std::uint32_t poolCount,
                 bool markerAllowed, CBuffer<std::uint32_t>& out) {
    if (entries == 0) return true;
    out.reset(static_cast<std::uint32_t*>(std::calloc(entries, sizeof(std::uint32_t))));
    if (!out) return false;
    if (!source) return true;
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

    CBuffer<Morvex3DVector3> vertices, textureVertices, normalVertices;
    CBuffer<std::uint32_t> faces, textures, normals;
    if (!copyPool(source->vertices(), source->vertexCount(), referenced, vertices) ||
        !copyPool(source->textureVertices(), source->textureVertexCount(), referenced,
                  textureVertices) ||
        !copyPool(source->normalVertices(), source->normalVertexCount(), referenced,
                  normalVertices) ||
        !copyIndices(source->faces(), corners, source->vertexCount() ? source->vertexCount() : 1,
                     false, faces) ||
        !copyIndices(source->textures(), corners,
                     source->textureVertexCount() ? source->textureVertexCount() : 1, true,
                     textures) ||
        !copyIndices(source->normals(), corners,
                     source->normalVertexCount() ? source->normalVertexCount() : 1, true, normals))
        return nullptr;

    auto* copy = new Morvex3DObject();
    copy->_vertexCount = source->vertexCount();
    copy->_textureVertexCount = source->textureVertexCount();
    copy->_normalVertexCount = source->normalVertexCount();
    copy->_faceCount = faceCount;
    copy->_vertices = vertices.release();
    copy->_textureVertices = textureVertices.release();
    copy->_normalVertices = normalVertices.release();
    copy->_faces = faces.release();
    copy->_textures = textures.release();
    copy->_normals = normals.release();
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
