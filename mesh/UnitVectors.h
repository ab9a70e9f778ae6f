// Vectors scaled to unit length four at a time in vector registers, exactly
// as normalizeInPlace scales one: each lane rounds as the scalar steps do
// (float sum of squares, double square root, double quotients rounded to
// float), so the results agree bit for bit. For the operations that scale a
// vector per face or corner, where one at a time the square root and the
// three divisions keep the divider busier than anything else. Internal to
// the library; not installed.
#pragma once

#include <cstddef>

#include "VectorMath.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVEX_VECTOR_UNITS 1
#endif

namespace morvex {

inline constexpr std::size_t kUnitLanes = 4;

#if defined(MORVEX_VECTOR_UNITS)

// The lanes of x, y and z as four consecutive vectors, in three stores.
inline void storeVectors(__m128 x, __m128 y, __m128 z, Morvex3DVector3* out) noexcept {
    static_assert(sizeof(Morvex3DVector3[kUnitLanes]) == 3 * sizeof(__m128),
                  "four vectors fill three registers");
    const __m128 xy01 = _mm_unpacklo_ps(x, y), xy23 = _mm_unpackhi_ps(x, y);
    const __m128 z0x1 = _mm_shuffle_ps(z, x, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 y1z1 = _mm_shuffle_ps(y, z, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z23xy3 = _mm_shuffle_ps(z, xy23, _MM_SHUFFLE(3, 2, 3, 2));
    float* f = &out[0].x;
    _mm_storeu_ps(f, _mm_shuffle_ps(xy01, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(y1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(z23xy3, z23xy3, _MM_SHUFFLE(1, 3, 2, 0)));
}

inline __m128 sumOfSquares4(__m128 x, __m128 y, __m128 z) noexcept {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
}

// Double precision in the halves of two SSE2 registers.
inline void storeUnitSSE2(__m128 x, __m128 y, __m128 z, Morvex3DVector3* out) noexcept {
    const __m128 squares = sumOfSquares4(x, y, z);
    const __m128d lengthLow = _mm_sqrt_pd(_mm_cvtps_pd(squares));
    const __m128d lengthHigh = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(squares, squares)));
    const auto unit = [&](__m128 v) {
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(_mm_cvtps_pd(v), lengthLow)),
                             _mm_cvtpd_ps(_mm_div_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), lengthHigh)));
    };
    storeVectors(unit(x), unit(y), unit(z), out);
}

// Double precision in one AVX register: the divider takes four lanes at the
// cost of two.
__attribute__((target("avx"))) inline void storeUnitAVX(__m128 x, __m128 y, __m128 z,
                                                        Morvex3DVector3* out) noexcept {
    const __m256d length = _mm256_sqrt_pd(_mm256_cvtps_pd(sumOfSquares4(x, y, z)));
    storeVectors(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(x), length)),
                 _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(y), length)),
                 _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(z), length)), out);
}

// Whether this processor runs the AVX forms.
inline bool hasAVX() noexcept { return __builtin_cpu_supports("avx"); }

#endif

// Scales the vectors (x[k], y[k], z[k]), k < lanes (a multiple of four; the
// arrays 16-byte aligned), to unit length into out[0 ... lanes - 1].
using UnitVectors = void (*)(const float* x, const float* y, const float* z, std::size_t lanes,
                             Morvex3DVector3* out) noexcept;

[[maybe_unused]] inline void unitVectorsScalar(const float* x, const float* y, const float* z,
                                               std::size_t lanes, Morvex3DVector3* out) noexcept {
    for (std::size_t k = 0; k < lanes; ++k) {
        out[k] = {x[k], y[k], z[k]};
        normalizeInPlace(out[k]);
    }
}

#if defined(MORVEX_VECTOR_UNITS)
inline void unitVectorsSSE2(const float* x, const float* y, const float* z, std::size_t lanes,
                            Morvex3DVector3* out) noexcept {
    for (std::size_t k = 0; k < lanes; k += kUnitLanes)
        storeUnitSSE2(_mm_load_ps(x + k), _mm_load_ps(y + k), _mm_load_ps(z + k), out + k);
}

__attribute__((target("avx"))) inline void unitVectorsAVX(const float* x, const float* y,
                                                          const float* z, std::size_t lanes,
                                                          Morvex3DVector3* out) noexcept {
    for (std::size_t k = 0; k < lanes; k += kUnitLanes)
        storeUnitAVX(_mm_load_ps(x + k), _mm_load_ps(y + k), _mm_load_ps(z + k), out + k);
}
#endif

// The widest form this processor runs.
inline UnitVectors unitVectorsKernel() noexcept {
#if defined(MORVEX_VECTOR_UNITS)
    return hasAVX() ? unitVectorsAVX : unitVectorsSSE2;
#else
    return unitVectorsScalar;
#endif
}

}  // namespace morvex
