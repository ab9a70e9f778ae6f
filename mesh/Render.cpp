// Drawing a mesh, alone or blended with another, in immediate mode through
// the context's own table of entry points.
//
// Indices are never trusted: an index at or above its pool's count names
// entry 0 instead (a pool whose count is 0 but which exists has that one
// entry, as the loaders make it), and an attribute whose pool or index array
// is missing is drawn as absent. Valid meshes draw exactly as their indices
// say. Plain drawing checks the indices of each run of corners first, with
// vector compares, so that a valid run is drawn by the bare loop; the blend
// redirects corner by corner.
#include "Morvex3DObject.h"

#include <GL/gl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "../platform/Log.h"
#include "../platform/RenderingContext.h"
#include "UnitVectors.h"
#include "VectorMath.h"

namespace {

using morvex::GLContextRecord;

// One attribute of a mesh as drawing reads it: a pool and its index array.
struct Stream {
    const Morvex3DVector3* pool = nullptr;
    const std::uint32_t* indices = nullptr;
    std::uint32_t limit = 0;  // indices at or above it name entry 0

    explicit operator bool() const noexcept { return pool != nullptr; }
    const Morvex3DVector3& operator[](std::size_t corner) const noexcept {
        const std::uint32_t index = indices[corner];
        return pool[index < limit ? index : 0];
    }
    // The entry of a corner known to have its index inside the pool.
    const Morvex3DVector3& inside(std::size_t corner) const noexcept { return pool[indices[corner]]; }

    // Whether the indices of corners begin ... end - 1 all lie inside the pool.
    bool allInside(std::size_t begin, std::size_t end) const noexcept {
        std::size_t i = begin;
#if defined(__SSE2__)
        // Unsigned comparisons as signed ones, with the sign bits flipped.
        const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const __m128i bound = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(limit)), flip);
        __m128i inside = _mm_set1_epi32(-1);
        for (; i + 4 <= end; i += 4) {
            const __m128i index =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), flip);
            inside = _mm_and_si128(inside, _mm_cmpgt_epi32(bound, index));
        }
        if (_mm_movemask_epi8(inside) != 0xFFFF) return false;
#endif
        for (; i < end; ++i)
            if (indices[i] >= limit) return false;
        return true;
    }
};

// The attribute's stream, or an empty one when the mesh cannot supply it. An
// index array that may carry the absent marker is tested on its first entry.
Stream streamOf(const Morvex3DVector3* pool, std::uint32_t count, const std::uint32_t* indices,
                bool markerAllowed) noexcept {
    if (!pool || !indices) return {};
    if (markerAllowed && indices[0] == kMorvexAbsentIndex) return {};
    return {pool, indices, count ? count : 1};
}

// What drawing reads of one mesh.
struct MeshStreams {
    Stream positions, textureCoordinates, normals;
};

// Only for meshes with triangles: it reads the first entry of each index array.
MeshStreams streamsOf(const Morvex3DObject& mesh) noexcept {
    return {streamOf(mesh.getVertices(), mesh.vertexCount(), mesh.getFaces(), false),
            streamOf(mesh.getTextureVertices(), mesh.textureVertexCount(), mesh.getTextures(),
                     true),
            streamOf(mesh.getNormalVertices(), mesh.normalVertexCount(), mesh.getNormals(),
                     true)};
}

// Calls f with std::true_type or std::false_type, so that a case chosen once
// becomes a loop of its own without tests.
template <class F>
void choose(bool flag, F&& f) {
    if (flag)
        f(std::true_type{});
    else
        f(std::false_type{});
}

// Corners are drawn in runs of this many: a run whose indices all lie
// inside their pools, as they do in any valid mesh, is drawn by a loop that
// does not look at them again; any other run redirects each index.
constexpr std::size_t kRun = 256;

template <bool WithNormals, bool WithTextures, bool Checked>
void drawRun(const GLContextRecord& gl, std::size_t begin, std::size_t end, const MeshStreams& mesh) {
    const auto& call = gl.entryPoints;
    const morvex::GLContextHandle h = gl.handle;
    const auto entry = [](const Stream& stream, std::size_t corner) -> const Morvex3DVector3& {
        if constexpr (Checked)
            return stream[corner];
        else
            return stream.inside(corner);
    };
    for (std::size_t i = begin; i < end; ++i) {
        const Morvex3DVector3& p = entry(mesh.positions, i);
        if constexpr (WithNormals) {
            if constexpr (WithTextures) call.texCoord2fv(h, &entry(mesh.textureCoordinates, i).x);
            call.normal3fv(h, &entry(mesh.normals, i).x);
            call.vertex3fv(h, &p.x);
        } else {
            if constexpr (WithTextures) {
                const Morvex3DVector3& c = entry(mesh.textureCoordinates, i);
                call.texCoord2f(h, c.x, c.y);
            }
            call.vertex3f(h, p.x, p.y, p.z);
        }
    }
}

template <bool WithNormals, bool WithTextures>
void drawCorners(const GLContextRecord& gl, std::size_t corners, const MeshStreams& mesh) {
    for (std::size_t begin = 0; begin < corners; begin += kRun) {
        const std::size_t end = std::min(corners, begin + kRun);
        if (mesh.positions.allInside(begin, end) && (!WithNormals || mesh.normals.allInside(begin, end)) &&
            (!WithTextures || mesh.textureCoordinates.allInside(begin, end)))
            drawRun<WithNormals, WithTextures, false>(gl, begin, end, mesh);
        else
            drawRun<WithNormals, WithTextures, true>(gl, begin, end, mesh);
    }
}

// a + (b - a) t: the difference in single precision, the rest in double,
// rounded to single precision once.
inline float blend(float a, float b, double t) noexcept {
    const float difference = b - a;
    return static_cast<float>(static_cast<double>(a) + static_cast<double>(difference) * t);
}

// The blend's normals are worked out a batch of corners at a time, four
// corners at once in vector registers (UnitVectors.h), before the calls that
// send them: one corner at a time, the square root and the three divisions of
// each corner keep the divider busy longer than the calls take. Every lane
// rounds exactly as the scalar steps do (float difference, double product and
// sum, then as NormalizeMorvex3DVector3), so the results agree bit for bit.
constexpr std::size_t kLanes = morvex::kUnitLanes;
constexpr std::size_t kBatch = 64;  // a multiple of kLanes

// A batch of corners: the normals to blend, axis by axis, and their unit
// blends.
struct NormalBatch {
    alignas(16) float a[3][kBatch];
    alignas(16) float b[3][kBatch];
    Morvex3DVector3 unit[kBatch];
};

// The unit blends of the first lanes corners of the batch.
using UnitBlends = void (*)(NormalBatch& batch, std::size_t lanes, double t) noexcept;

[[maybe_unused]] void unitBlendsScalar(NormalBatch& batch, std::size_t lanes, double t) noexcept {
    for (std::size_t k = 0; k < lanes; ++k) {
        Morvex3DVector3 n{blend(batch.a[0][k], batch.b[0][k], t), blend(batch.a[1][k], batch.b[1][k], t),
                          blend(batch.a[2][k], batch.b[2][k], t)};
        morvex::normalizeInPlace(n);
        batch.unit[k] = n;
    }
}

#if defined(MORVEX_VECTOR_UNITS)

// Double precision in the halves of two SSE2 registers.
void unitBlendsSSE2(NormalBatch& batch, std::size_t lanes, double t) noexcept {
    const __m128d amount = _mm_set1_pd(t);
    const auto mix = [amount](const float* p, const float* q) {
        const __m128 a = _mm_load_ps(p), difference = _mm_sub_ps(_mm_load_ps(q), a);
        const __m128d low = _mm_add_pd(_mm_cvtps_pd(a), _mm_mul_pd(_mm_cvtps_pd(difference), amount));
        const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)),
                                        _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(difference, difference)), amount));
        return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    };
    for (std::size_t k = 0; k < lanes; k += kLanes)
        morvex::storeUnitSSE2(mix(&batch.a[0][k], &batch.b[0][k]), mix(&batch.a[1][k], &batch.b[1][k]),
                              mix(&batch.a[2][k], &batch.b[2][k]), batch.unit + k);
}

// Double precision in one AVX register. (A lambda would not inherit the
// target, so the three axes are written out.)
__attribute__((target("avx"))) void unitBlendsAVX(NormalBatch& batch, std::size_t lanes,
                                                  double t) noexcept {
    const __m256d amount = _mm256_set1_pd(t);
    for (std::size_t k = 0; k < lanes; k += kLanes) {
        const __m128 px = _mm_load_ps(&batch.a[0][k]), py = _mm_load_ps(&batch.a[1][k]),
                     pz = _mm_load_ps(&batch.a[2][k]);
        const __m128 dx = _mm_sub_ps(_mm_load_ps(&batch.b[0][k]), px);
        const __m128 dy = _mm_sub_ps(_mm_load_ps(&batch.b[1][k]), py);
        const __m128 dz = _mm_sub_ps(_mm_load_ps(&batch.b[2][k]), pz);
        morvex::storeUnitAVX(
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(px), _mm256_mul_pd(_mm256_cvtps_pd(dx), amount))),
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(py), _mm256_mul_pd(_mm256_cvtps_pd(dy), amount))),
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(pz), _mm256_mul_pd(_mm256_cvtps_pd(dz), amount))),
            batch.unit + k);
    }
}

#endif

// The widest kernel this processor runs.
UnitBlends unitBlendsKernel() noexcept {
#if defined(MORVEX_VECTOR_UNITS)
    return morvex::hasAVX() ? unitBlendsAVX : unitBlendsSSE2;
#else
    return unitBlendsScalar;
#endif
}

// The unit blends of corners begin ... end - 1 (at most kBatch) into
// batch.unit. Lanes past the last corner blend ones; they are not sent.
void blendNormals(UnitBlends kernel, const Stream& a, const Stream& b, std::size_t begin,
                  std::size_t end, double t, NormalBatch& batch) noexcept {
    const std::size_t count = end - begin;
    const std::size_t lanes = (count + kLanes - 1) / kLanes * kLanes;
    for (std::size_t k = count; k < lanes; ++k)
        for (int axis = 0; axis < 3; ++axis) batch.a[axis][k] = batch.b[axis][k] = 1.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const Morvex3DVector3 &na = a[begin + k], &nb = b[begin + k];
        batch.a[0][k] = na.x;
        batch.a[1][k] = na.y;
        batch.a[2][k] = na.z;
        batch.b[0][k] = nb.x;
        batch.b[1][k] = nb.y;
        batch.b[2][k] = nb.z;
    }
    kernel(batch, lanes, t);
}

template <bool WithNormals, bool WithTexturesA, bool WithTexturesB>
void drawBlendedCorners(const GLContextRecord& gl, std::size_t corners, const MeshStreams& a,
                        const MeshStreams& b, double t) {
    const auto& call = gl.entryPoints;
    const morvex::GLContextHandle h = gl.handle;
    const UnitBlends kernel = unitBlendsKernel();
    // The normals of the next batch are worked out before the calls of this
    // one, so that the divider works while the calls run, and the calls
    // pass the addresses of normals long since stored.
    NormalBatch batches[2];
    const auto prepare = [&](std::size_t first, NormalBatch& batch) {
        if constexpr (WithNormals)
            if (first < corners)
                blendNormals(kernel, a.normals, b.normals, first, std::min(corners, first + kBatch), t,
                             batch);
    };
    prepare(0, batches[0]);
    for (std::size_t first = 0, current = 0; first < corners; first += kBatch, current ^= 1) {
        const std::size_t end = std::min(corners, first + kBatch);
        prepare(end, batches[current ^ 1]);
        const Morvex3DVector3* normal = batches[current].unit;
        for (std::size_t i = first; i < end; ++i, ++normal) {
            if constexpr (WithTexturesA)
                call.multiTexCoord2fv(h, GL_TEXTURE0, &a.textureCoordinates[i].x);
            if constexpr (WithTexturesB)
                call.multiTexCoord2fv(h, GL_TEXTURE1, &b.textureCoordinates[i].x);
            if constexpr (WithNormals) call.normal3fv(h, &normal->x);
            const Morvex3DVector3& p = a.positions[i];
            const Morvex3DVector3& q = b.positions[i];
            call.vertex3f(h, blend(p.x, q.x, t), blend(p.y, q.y, t), blend(p.z, q.z, t));
        }
    }
}

// Corners of faceCount triangles; 3 x a 32-bit count always fits.
inline std::size_t cornersOf(std::uint32_t faceCount) noexcept {
    static_assert(sizeof(std::size_t) > sizeof(std::uint32_t), "3 x faceCount must not wrap");
    return 3 * static_cast<std::size_t>(faceCount);
}

const GLContextRecord* recordOf(morvex::RenderingContext* context) {
    return context ? context->CGLContextObj() : nullptr;
}

}  // namespace

void Morvex3DObject::renderOnContext(morvex::RenderingContext* context) const {
    const GLContextRecord* gl = recordOf(context);
    if (!gl) return;  // no GL context: nothing to draw on
    gl->entryPoints.begin(gl->handle, GL_TRIANGLES);
    if (_faceCount != 0) {
        const MeshStreams mesh = streamsOf(*this);
        // Without positions there is nothing that can be drawn.
        const std::size_t corners = mesh.positions ? cornersOf(_faceCount) : 0;
        choose(bool(mesh.normals), [&](auto normals) {
            choose(bool(mesh.textureCoordinates), [&](auto textures) {
                drawCorners<decltype(normals)::value, decltype(textures)::value>(*gl, corners,
                                                                                 mesh);
            });
        });
    }
    gl->entryPoints.end(gl->handle);
}

void Morvex3DObject::blendedRenderOnContext(morvex::RenderingContext* context,
                                            const Morvex3DObject* other, double amount) const {
    const GLContextRecord* gl = recordOf(context);
    if (!gl) return;  // no GL context: nothing to draw on
    // A missing other mesh counts as one without triangles.
    const std::uint32_t otherFaceCount = other ? other->faceCount() : 0;
    if (_faceCount != otherFaceCount) {
        morvex::log("Morvex3D:  Can't blend objects with different face counts: (%i vs. %i)",
                    _faceCount, otherFaceCount);
        renderOnContext(context);
        return;
    }
    // With no triangles no index array of either mesh is read.
    MeshStreams a, b;
    if (_faceCount != 0) {
        a = streamsOf(*this);
        b = streamsOf(*other);
    }

    const auto& call = gl->entryPoints;
    const morvex::GLContextHandle h = gl->handle;
    call.activeTexture(h, GL_TEXTURE0);
    call.enable(h, GL_TEXTURE_2D);
    call.texEnvi(h, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    call.activeTexture(h, GL_TEXTURE1);
    call.enable(h, GL_TEXTURE_2D);
    call.begin(h, GL_TRIANGLES);
    const std::size_t corners = a.positions && b.positions ? cornersOf(_faceCount) : 0;
    choose(a.normals && b.normals, [&](auto normals) {
        choose(bool(a.textureCoordinates), [&](auto texturesA) {
            choose(bool(b.textureCoordinates), [&](auto texturesB) {
                drawBlendedCorners<decltype(normals)::value, decltype(texturesA)::value,
                                   decltype(texturesB)::value>(*gl, corners, a, b, amount);
            });
        });
    });
    call.end(h);
}
