// Outlines of one polygon in the z = 0 plane, counterclockwise, that make ear
// clipping work hard: most of their corners are reflex or lie close to the
// ears. Point is any aggregate of three doubles x, y, z.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace polygon_shapes {

constexpr double kPi = 3.141592653589793;

// A comb of teeth teeth (4 teeth corners): a bar along the x axis with teeth
// of height 10 standing on it, the gaps between them reaching down to y = 1.
template <class Point>
std::vector<Point> comb(int teeth) {
    std::vector<Point> out{{0, 0, 0}, {2.0 * teeth - 1, 0, 0}};
    for (int i = teeth - 1; i >= 0; --i) {
        out.push_back({2.0 * i + 1, 10, 0});
        out.push_back({2.0 * i, 10, 0});
        if (i > 0) {
            out.push_back({2.0 * i, 1, 0});
            out.push_back({2.0 * i - 1, 1, 0});
        }
    }
    return out;
}

// A band of width 0.5 wound as a spiral out from radius 1, one unit further
// out each turn, as n corners (n even): the outer wall outwards, the inner
// wall back. Longer outlines take more turns (about the square root of n
// over 6), so the spacing of the corners stays near the band's width.
template <class Point>
std::vector<Point> spiral(int n) {
    const int wall = n / 2;
    const double turns = std::max(2.0, std::sqrt(static_cast<double>(wall)) / 6);
    const double step = 2 * kPi * turns / (wall - 1);
    std::vector<Point> out;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < wall; ++k) {
            const int i = side == 0 ? k : wall - 1 - k;
            const double angle = step * i, r = 1 + angle / (2 * kPi) - 0.5 * side;
            out.push_back({r * std::cos(angle), r * std::sin(angle), 0});
        }
    return out;
}

// A random simple polygon of n corners: random directions round the origin,
// in order, each at a distance of 1 + 0.2 sin 3a plus a random jitter. The
// jitter is a few times the mean gap between directions when fine (a noisy
// outline: about half the corners reflex, ears of any direction), or up to
// 0.5 when !fine (needles n times as long as they are wide). Star-shaped, so
// the outline never crosses itself.
template <class Point>
std::vector<Point> randomStar(int n, bool fine = true, std::uint32_t seed = 1) {
    std::uint64_t state = seed;
    const auto uniform = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<double> angles(static_cast<std::size_t>(n));
    for (double& a : angles) a = 2 * kPi * uniform();
    std::sort(angles.begin(), angles.end());
    const double jitter = fine ? 8 * kPi / n : 0.5;
    std::vector<Point> out;
    for (const double a : angles) {
        const double r = 1 + 0.2 * std::sin(3 * a) + jitter * (2 * uniform() - 1);
        out.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    return out;
}

}  // namespace polygon_shapes
