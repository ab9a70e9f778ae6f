// Morvex3DObject: a triangle mesh.
//
// A mesh holds three coordinate pools (positions, texture coordinates,
// normals) with their counts, a triangle count, and three parallel index
// arrays of 3 x faceCount entries each: entry 3f + k belongs to corner k of
// triangle f, and names an entry of positions (faces), texture coordinates
// (textures) or normals (normals). The pools are independent and may differ
// in length. 0xFFFFFFFF as the first entry of normals (or textures) says the
// mesh has no normals (or texture coordinates).
//
// Ownership: an array setter takes over a buffer from the C allocator
// (malloc / calloc) and the mesh frees it with free() when it is destroyed.
// A setter does not free the array it replaces: code that replaces an
// array frees the old one itself. Accessors return the mesh's own arrays and
// bounds, never copies. Count setters only store the count.
//
// Method names follow the selectors of the original object interface: a
// method is named by the first keyword of its selector and takes the
// selector's arguments in order (scaleOnX:onY:onZ: is scaleOnX(sx, sy, sz)).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../platform/Export.h"
#include "../platform/Object.h"
#include "Morvex3DVector3.h"

namespace morvex {
class RenderingContext;
template <class T>
class ObjectArray;
}

// First entry of an index array that declares the attribute absent.
inline constexpr std::uint32_t kMorvexAbsentIndex = 0xFFFFFFFFu;

class MORVEX_EXPORT Morvex3DObject : public morvex::Object {
public:
    // init: an empty mesh (no name, every count 0, no arrays, bounds at 0).
    Morvex3DObject() noexcept = default;

    // initWithObject: a new mesh (one reference, owned by the caller) that is
    // a deep copy of source, or null when there is no source or memory runs
    // out. The copy has no name and keeps the source's (possibly stale)
    // bounds. Indices that name entries the source's pools do not hold by
    // their counts are redirected to entry 0 in the copy, so that the copy is
    // always safe to draw and to change; a leading absent marker is kept.
    static Morvex3DObject* initWithObject(const Morvex3DObject* source);

    // initWithFile: always null; models are loaded through the loaders.
    static Morvex3DObject* initWithFile(const morvex::Object* file) noexcept;

    // readObjects: loads the model file at path (UTF-8; null is no path) with
    // the loader that the extension of its last component names, in any
    // letter case: obj, fbx, dxf and dae loadFBXFile, 3ds load3DSFile, md2
    // loadMD2File. Returns that loader's own array (owned by the caller) or
    // its null; null without a log line for no path or any other extension.
    // Defined with the importers (importers/ReadObjects.cpp).
    static morvex::ObjectArray<Morvex3DObject>* readObjects(const char* path);

    // --- name -------------------------------------------------------------
    // Stores the mesh's own copy; nullopt clears the name.
    void setName(std::optional<std::string> name);
    const std::optional<std::string>& getName() const noexcept { return objectName; }

    // --- counts -----------------------------------------------------------
    std::uint32_t vertexCount() const noexcept { return _vertexCount; }
    std::uint32_t textureVertexCount() const noexcept { return _textureVertexCount; }
    std::uint32_t normalVertexCount() const noexcept { return _normalVertexCount; }
    std::uint32_t faceCount() const noexcept { return _faceCount; }
    void setVertexCount(std::uint32_t count) noexcept { _vertexCount = count; }
    void setTextureVertexCount(std::uint32_t count) noexcept { _textureVertexCount = count; }
    void setNormalVertexCount(std::uint32_t count) noexcept { _normalVertexCount = count; }
    void setFaceCount(std::uint32_t count) noexcept { _faceCount = count; }

    // --- arrays (both accessor forms answer the same pointer) ---------------
    Morvex3DVector3* vertices() const noexcept { return _vertices; }
    Morvex3DVector3* textureVertices() const noexcept { return _textureVertices; }
    Morvex3DVector3* normalVertices() const noexcept { return _normalVertices; }
    std::uint32_t* faces() const noexcept { return _faces; }
    std::uint32_t* textures() const noexcept { return _textures; }
    std::uint32_t* normals() const noexcept { return _normals; }
    Morvex3DVector3* getVertices() const noexcept { return _vertices; }
    Morvex3DVector3* getTextureVertices() const noexcept { return _textureVertices; }
    Morvex3DVector3* getNormalVertices() const noexcept { return _normalVertices; }
    std::uint32_t* getFaces() const noexcept { return _faces; }
    std::uint32_t* getTextures() const noexcept { return _textures; }
    std::uint32_t* getNormals() const noexcept { return _normals; }
    void setVertices(Morvex3DVector3* array) noexcept { _vertices = array; }
    void setTextureVertices(Morvex3DVector3* array) noexcept { _textureVertices = array; }
    void setNormalVertices(Morvex3DVector3* array) noexcept { _normalVertices = array; }
    void setFaces(std::uint32_t* array) noexcept { _faces = array; }
    void setTextures(std::uint32_t* array) noexcept { _textures = array; }
    void setNormals(std::uint32_t* array) noexcept { _normals = array; }

    // --- bounds: addresses inside the mesh; writing through them changes it --
    Morvex3DVector3* getMinBound() noexcept { return &_minBound; }
    Morvex3DVector3* getMaxBound() noexcept { return &_maxBound; }
    const Morvex3DVector3* getMinBound() const noexcept { return &_minBound; }
    const Morvex3DVector3* getMaxBound() const noexcept { return &_maxBound; }

    // The name (or the base description when unnamed), then
    // "\nFaces: <faceCount>\nVertices: <vertexCount>".
    std::string description() const override;

    // --- bounds and placement (Bounds.cpp) ---------------------------------
    // Recomputes both bounds from all positions; no positions: no change.
    void calculateBounds() noexcept;
    // Widens the bounds to hold point (null: no change).
    void updateBounds(const Morvex3DVector3* point) noexcept;
    // Does nothing.
    void optimize() noexcept {}
    // Moves the box of the positions to the origin, then calculateBounds.
    void center() noexcept;
    // center, then divides every coordinate by the largest absolute one.
    void normalize() noexcept;
    // Multiplies positions and both bounds (not recomputed) by factor.
    void scale(double factor) noexcept;
    // Per-axis scale of positions, normals (renormalised) and bounds.
    void scaleOnX(double sx, double sy, double sz) noexcept;
    // Adds the offsets to positions and both bounds.
    void translateX(double dx, double dy, double dz) noexcept;
    // Rotates positions and normals about X by a, Y by -b, Z by c (degrees),
    // then calculateBounds.
    void rotateX(double a, double b, double c) noexcept;

    // --- normals (Normals.cpp) ---------------------------------------------
    void calculateNormals();
    void smoothNormals();
    void smoothNormalsCloserThan(double angle);
    void calcNormalsAndBlend(float amount);

    // --- vertex merging (Simplify.cpp) -------------------------------------
    void simplify();

    // --- drawing (Render.cpp) ----------------------------------------------
    void renderOnContext(morvex::RenderingContext* context) const;
    void blendedRenderOnContext(morvex::RenderingContext* context, const Morvex3DObject* other,
                                double amount) const;
    void render() const noexcept {}

protected:
    // dealloc: frees the six arrays that are present and drops the name.
    ~Morvex3DObject() override;

    std::optional<std::string> objectName;
    std::uint32_t flags = 0;
    std::uint32_t _vertexCount = 0;
    Morvex3DVector3* _vertices = nullptr;
    std::uint32_t _textureVertexCount = 0;
    Morvex3DVector3* _textureVertices = nullptr;
    std::uint32_t _normalVertexCount = 0;
    Morvex3DVector3* _normalVertices = nullptr;
    std::uint32_t _faceCount = 0;
    std::uint32_t* _faces = nullptr;
    std::uint32_t* _textures = nullptr;
    std::uint32_t* _normals = nullptr;
    Morvex3DVector3 _maxBound{0.0f, 0.0f, 0.0f};
    Morvex3DVector3 _minBound{0.0f, 0.0f, 0.0f};
};
