#include "PolygonTriangulation.h"

#include <algorithm>
#include <cmath>

namespace morvex::fbx {

namespace {

struct Point2 {
    double x, y;
};

// Twice the signed area of a, b, c: positive when they turn to the left.
inline double orient(const Point2& a, const Point2& b, const Point2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

void fan(std::size_t n, std::vector<int>& triangles) {
    for (std::size_t i = 1; i + 1 < n; ++i) {
        triangles.push_back(0);
        triangles.push_back(static_cast<int>(i));
        triangles.push_back(static_cast<int>(i + 1));
    }
}

// The corners in the polygon's plane, turning to the left, scaled into
// [-1, 1] by a power of two (exact) so that no product overflows. False when
// the polygon has no plane.
bool projectToPlane(const std::vector<PolygonPoint>& corners, std::vector<Point2>& points) {
    double largest = 0.0;
    for (const PolygonPoint& p : corners) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    }
    if (largest == 0.0) return false;
    const int shift = -std::ilogb(largest) - 1;
    const std::size_t n = corners.size();
    std::vector<PolygonPoint> scaled(n);
    for (std::size_t i = 0; i < n; ++i)
        scaled[i] = {std::ldexp(corners[i].x, shift), std::ldexp(corners[i].y, shift),
                     std::ldexp(corners[i].z, shift)};

    // Newell's normal: the best-fit plane's normal, as long as the area.
    double nx = 0.0, ny = 0.0, nz = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const PolygonPoint& a = scaled[i];
        const PolygonPoint& b = scaled[(i + 1) % n];
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    if (!(ax > 0.0 || ay > 0.0 || az > 0.0) || !std::isfinite(ax + ay + az)) return false;

    // Drop the normal's largest axis; order the other two so that the
    // polygon turns to the left in the plane.
    points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PolygonPoint& p = scaled[i];
        if (az >= ax && az >= ay)
            points[i] = nz > 0.0 ? Point2{p.x, p.y} : Point2{p.y, p.x};
        else if (ax >= ay)
            points[i] = nx > 0.0 ? Point2{p.y, p.z} : Point2{p.z, p.y};
        else
            points[i] = ny > 0.0 ? Point2{p.z, p.x} : Point2{p.x, p.z};
    }
    return true;
}

class EarClipper {
public:
    EarClipper(const std::vector<Point2>& points, std::vector<int>& triangles, EarTest test)
        : p_(points), out_(triangles), n_(points.size()), everyCorner_(test == EarTest::EveryCorner), prev_(n_),
          next_(n_), ear_(n_), removed_(n_), candidate_(n_) {
        for (std::size_t i = 0; i < n_; ++i) {
            prev_[i] = (i + n_ - 1) % n_;
            next_[i] = (i + 1) % n_;
        }
        markSharedPoints();
        for (std::size_t i = 0; i < n_; ++i) considerBlocker(i);
    }

    void run() {
        std::size_t remaining = n_;
        std::size_t cursor = 1;
        markEars(cursor, remaining);
        int rescans = 0;
        while (remaining > 3) {
            std::size_t v = cachedEar(cursor, remaining);
            if (v == kNone && rescans < kMaxRescans) {
                ++rescans;
                markEars(cursor, remaining);
                v = firstMarked(cursor, remaining);
            }
            if (v == kNone) v = mostConvex(cursor, remaining);
            clip(v);
            --remaining;
            cursor = next_[v];
        }
        emit(cursor, next_[cursor], next_[next_[cursor]]);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Full rescans of a polygon on which clipping got stuck (only outlines
    // that cross themselves get stuck); each costs O(n^2).
    static constexpr int kMaxRescans = 4;

    // The corners in the polygon's order, from the lowest-numbered one.
    void emit(std::size_t a, std::size_t b, std::size_t c) {
        const std::size_t lowest = std::min(a, std::min(b, c));
        const std::size_t corners[] = {a, b, c};
        const std::size_t first = lowest == a ? 0 : lowest == b ? 1 : 2;
        for (std::size_t k = 0; k < 3; ++k) out_.push_back(static_cast<int>(corners[(first + k) % 3]));
    }

    void clip(std::size_t v) {
        const std::size_t a = prev_[v], c = next_[v];
        emit(a, v, c);
        next_[a] = c;
        prev_[c] = a;
        removed_[v] = 1;
        if (candidate_[v] && ++removedBlockers_ > blockers_.size() / 2) dropRemovedBlockers();
        considerBlocker(a);
        considerBlocker(c);
        ear_[a] = isEar(a);
        ear_[c] = isEar(c);
    }

    // Only corners that do not turn left, and corners whose point another
    // corner shares, can reach into an ear: an ear's triangle that holds any
    // part of the outline holds one of them. The others are never tested.
    void considerBlocker(std::size_t v) {
        if (candidate_[v] || (!everyCorner_ && orient(p_[prev_[v]], p_[v], p_[next_[v]]) > 0.0)) return;
        candidate_[v] = 1;
        blockers_.push_back(v);
    }

    void markSharedPoints() {
        std::vector<std::size_t> order(n_);
        for (std::size_t i = 0; i < n_; ++i) order[i] = i;
        const auto before = [this](std::size_t i, std::size_t j) {
            return p_[i].x < p_[j].x || (p_[i].x == p_[j].x && p_[i].y < p_[j].y);
        };
        std::sort(order.begin(), order.end(), before);
        for (std::size_t k = 1; k < n_; ++k) {
            const Point2 &u = p_[order[k - 1]], &w = p_[order[k]];
            if (u.x != w.x || u.y != w.y) continue;
            for (const std::size_t i : {order[k - 1], order[k]})
                if (!candidate_[i]) {
                    candidate_[i] = 1;
                    blockers_.push_back(i);
                }
        }
    }

    void dropRemovedBlockers() {
        blockers_.erase(std::remove_if(blockers_.begin(), blockers_.end(), [this](std::size_t q) { return removed_[q]; }),
                        blockers_.end());
        removedBlockers_ = 0;
    }

    // Marks the ears among the vertices still in the outline.
    void markEars(std::size_t cursor, std::size_t remaining) {
        std::size_t v = cursor;
        for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) ear_[v] = isEar(v);
    }

    // The first vertex from cursor on that is marked and still an ear (marks
    // go stale when a neighbour's edge changes); stale marks are cleared.
    std::size_t cachedEar(std::size_t cursor, std::size_t remaining) {
        std::size_t v = cursor;
        for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) {
            if (!ear_[v]) continue;
            if (isEar(v)) return v;
            ear_[v] = false;
        }
        return kNone;
    }

    std::size_t firstMarked(std::size_t cursor, std::size_t remaining) const {
        std::size_t v = cursor;
        for (std::size_t k = 0; k < remaining; ++k, v = next_[v])
            if (ear_[v]) return v;
        return kNone;
    }

    // The vertex whose triangle turns most to the left (cursor when none
    // does): the last resort on outlines that cross themselves.
    std::size_t mostConvex(std::size_t cursor, std::size_t remaining) const {
        std::size_t best = cursor;
        double bestTurn = 0.0;
        std::size_t v = cursor;
        for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) {
            const double turn = orient(p_[prev_[v]], p_[v], p_[next_[v]]);
            if (turn > bestTurn) {
                bestTurn = turn;
                best = v;
            }
        }
        return best;
    }

    // The triangle prev, v, next can be cut off: it turns to the left (or
    // has no area, so that cutting it changes nothing) and no other part of
    // the outline reaches into it.
    bool isEar(std::size_t v) const {
        const std::size_t ia = prev_[v], ic = next_[v];
        const Point2 &a = p_[ia], &b = p_[v], &c = p_[ic];
        const double turn = orient(a, b, c);
        if (turn == 0.0) return true;
        if (!(turn > 0.0)) return false;
        for (const std::size_t q : blockers_)
            if (!removed_[q] && q != ia && q != v && q != ic && blocks(a, b, c, q)) return false;
        return true;
    }

    // Whether vertex q reaches into the triangle a, b, c (which turns left):
    // it lies inside, or it lies on the triangle's outline and one of its
    // two edges leaves it into the inside. A corner repeated by the outline
    // (as a bridge to a hole repeats two) lies on the outline without
    // blocking, as long as its edges stay outside.
    bool blocks(const Point2& a, const Point2& b, const Point2& c, std::size_t q) const {
        const Point2& r = p_[q];
        const double s1 = orient(a, b, r), s2 = orient(b, c, r), s3 = orient(c, a, r);
        if (s1 < 0.0 || s2 < 0.0 || s3 < 0.0) return false;
        if (s1 > 0.0 && s2 > 0.0 && s3 > 0.0) return true;
        for (const std::size_t neighbour : {prev_[q], next_[q]}) {
            const Point2& e = p_[neighbour];
            if ((s1 != 0.0 || orient(a, b, e) > 0.0) && (s2 != 0.0 || orient(b, c, e) > 0.0) &&
                (s3 != 0.0 || orient(c, a, e) > 0.0))
                return true;
        }
        return false;
    }

    const std::vector<Point2>& p_;
    std::vector<int>& out_;
    std::size_t n_;
    bool everyCorner_;
    std::vector<std::size_t> prev_, next_;
    std::vector<char> ear_, removed_;
    std::vector<char> candidate_;        // in blockers_
    std::vector<std::size_t> blockers_;  // the corners isEar tests, some perhaps removed
    std::size_t removedBlockers_ = 0;
};

}  // namespace

void triangulatePolygon(const std::vector<PolygonPoint>& corners, std::vector<int>& triangles, EarTest test) {
    const std::size_t n = corners.size();
    if (n < 3) return;
    std::vector<Point2> points;
    if (n == 3 || !projectToPlane(corners, points)) {
        fan(n, triangles);
        return;
    }
    EarClipper(points, triangles, test).run();
}

}  // namespace morvex::fbx
