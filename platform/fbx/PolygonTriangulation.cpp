#include "PolygonTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../FreshPages.h"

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
        // Every value is finite here, so max is fmax without its call.
        largest = std::max(largest, std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))));
    }
    if (largest == 0.0) return false;
    const int shift = -std::ilogb(largest) - 1;
    // A power of two that is a normal number scales exactly as ldexp does.
    const double factor = shift >= -1022 && shift <= 1023 ? std::ldexp(1.0, shift) : 0.0;
    const auto scaled = [&corners, shift, factor](std::size_t i) {
        const PolygonPoint& p = corners[i];
        if (factor != 0.0) return PolygonPoint{p.x * factor, p.y * factor, p.z * factor};
        return PolygonPoint{std::ldexp(p.x, shift), std::ldexp(p.y, shift), std::ldexp(p.z, shift)};
    };
    const std::size_t n = corners.size();

    // Newell's normal: the best-fit plane's normal, as long as the area.
    double nx = 0.0, ny = 0.0, nz = 0.0;
    PolygonPoint b = scaled(0);
    for (std::size_t i = 0; i < n; ++i) {
        const PolygonPoint a = b;
        b = scaled(i + 1 < n ? i + 1 : 0);
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    if (!(ax > 0.0 || ay > 0.0 || az > 0.0) || !std::isfinite(ax + ay + az)) return false;

    // Drop the normal's largest axis; order the other two so that the
    // polygon turns to the left in the plane.
    resizeWithPages(points, n);
    // The coordinates kept, as member pointers chosen once for all corners.
    using Axis = double PolygonPoint::*;
    Axis first = &PolygonPoint::z, second = &PolygonPoint::x;
    if (az >= ax && az >= ay) {
        first = nz > 0.0 ? &PolygonPoint::x : &PolygonPoint::y;
        second = nz > 0.0 ? &PolygonPoint::y : &PolygonPoint::x;
    } else if (ax >= ay) {
        first = nx > 0.0 ? &PolygonPoint::y : &PolygonPoint::z;
        second = nx > 0.0 ? &PolygonPoint::z : &PolygonPoint::y;
    } else if (!(ny > 0.0)) {
        first = &PolygonPoint::x;
        second = &PolygonPoint::z;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const PolygonPoint p = scaled(i);
        points[i] = Point2{p.*first, p.*second};
    }
    return true;
}

using Index = std::uint32_t;

// A set of corner numbers that answers the lowest member from a number on in
// O(log n): a bit per corner, and above each level of 64-bit words a level
// with a bit per word that is not empty.
class CornerSet {
public:
    explicit CornerSet(std::size_t n) : n_(n) {
        std::size_t bits = n;
        do {
            bits = (bits + 63) / 64;
            levels_.emplace_back(bits, 0);
        } while (bits > 1);
    }

    bool has(std::size_t i) const { return (levels_[0][i >> 6] >> (i & 63)) & 1; }

    void insert(std::size_t i) {
        for (std::vector<std::uint64_t>& level : levels_) {
            level[i >> 6] |= std::uint64_t{1} << (i & 63);
            i >>= 6;
        }
    }

    void erase(std::size_t i) {
        for (std::vector<std::uint64_t>& level : levels_) {
            std::uint64_t& word = level[i >> 6];
            word &= ~(std::uint64_t{1} << (i & 63));
            if (word) return;
            i >>= 6;
        }
    }

    void assign(std::size_t i, bool member) { member ? insert(i) : erase(i); }

    // The lowest member not below i; size() when there is none.
    std::size_t from(std::size_t i) const {
        if (i >= n_) return n_;
        std::size_t level = 0;
        for (;;) {
            const std::size_t word = i >> 6;
            if (word >= levels_[level].size()) return n_;
            const std::uint64_t bits = levels_[level][word] & (~std::uint64_t{0} << (i & 63));
            if (bits) {
                i = (word << 6) + static_cast<std::size_t>(__builtin_ctzll(bits));
                break;
            }
            if (level + 1 == levels_.size()) return n_;
            i = word + 1;
            ++level;
        }
        while (level > 0) {
            --level;
            i = (i << 6) + static_cast<std::size_t>(__builtin_ctzll(levels_[level][i]));
        }
        return i;
    }

    std::size_t size() const { return n_; }

private:
    std::size_t n_;
    std::vector<std::vector<std::uint64_t>> levels_;
};

// The largest value over ranges of corners, and the first corner from a
// number on that holds at least a value: a segment tree, O(log n) a step.
class MaxTree {
public:
    MaxTree() = default;
    explicit MaxTree(std::size_t n) {
        while (leaves_ < n) leaves_ *= 2;
        value_.assign(2 * leaves_, kNothing);
    }

    bool empty() const { return value_.empty(); }

    static constexpr double kNothing = -std::numeric_limits<double>::infinity();

    void set(std::size_t i, double value) {
        std::size_t k = leaves_ + i;
        value_[k] = value;
        for (k /= 2; k > 0; k /= 2) value_[k] = std::max(value_[2 * k], value_[2 * k + 1]);
    }

    // The largest value of the corners from lo to hi - 1.
    double largest(std::size_t lo, std::size_t hi) const {
        double best = kNothing;
        for (std::size_t l = lo + leaves_, r = hi + leaves_; l < r; l /= 2, r /= 2) {
            if (l & 1) best = std::max(best, value_[l++]);
            if (r & 1) best = std::max(best, value_[--r]);
        }
        return best;
    }

    // The first corner from lo on whose value is at least least (there is one).
    std::size_t firstAtLeast(std::size_t lo, double least) const { return first(1, 0, leaves_, lo, least); }

private:
    std::size_t first(std::size_t k, std::size_t lo, std::size_t hi, std::size_t from, double least) const {
        if (hi <= from || !(value_[k] >= least)) return kMissing;
        if (hi - lo == 1) return lo;
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t left = first(2 * k, lo, mid, from, least);
        return left != kMissing ? left : first(2 * k + 1, mid, hi, from, least);
    }

    static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);
    std::size_t leaves_ = 1;
    std::vector<double> value_;
};

class EarClipper {
public:
    EarClipper(const std::vector<Point2>& points, std::vector<int>& triangles, EarTest test)
        : p_(points), out_(triangles), n_(points.size()), plain_(test == EarTest::EveryCorner), ears_(n_),
          removed_(n_), candidate_(n_) {
        // Fresh arrays of a large polygon: their pages faulted in at once.
        resizeWithPages(prev_, n_);
        resizeWithPages(next_, n_);
        fillWithPages(markedAt_, n_, std::uint64_t{0});
        fillWithPages(lastBlocker_, n_, kEmpty);
        for (std::size_t i = 0; i < n_; ++i) {
            prev_[i] = static_cast<Index>(i == 0 ? n_ - 1 : i - 1);
            next_[i] = static_cast<Index>(i + 1 == n_ ? 0 : i + 1);
        }
        markSharedPoints();
        for (std::size_t i = 0; i < n_; ++i) considerBlocker(i);
        indexWhenMany();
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
    static constexpr Index kEmpty = static_cast<Index>(-1);
    // Full rescans of a polygon on which clipping got stuck (only outlines
    // that cross themselves get stuck).
    static constexpr int kMaxRescans = 4;
    // Up to this many blockers the ear test runs down their list; beyond,
    // through the index.
    static constexpr std::size_t kListedBlockers = 32;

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
        next_[a] = static_cast<Index>(c);
        prev_[c] = static_cast<Index>(a);
        removed_[v] = 1;
        ears_.erase(v);
        if (candidate_[v]) {
            if (index_.built())
                index_.deactivate(v);
            else if (++removedBlockers_ > blockers_.size() / 2)
                dropRemovedBlockers();
        }
        considerBlocker(a);
        considerBlocker(c);
        indexWhenMany();
        if (candidate_[a] || candidate_[c]) ++changes_;
        if (!turns_.empty()) {
            turns_.set(v, MaxTree::kNothing);
            noteTurn(a);
            noteTurn(c);
        }
        mark(a);
        mark(c);
    }

    void mark(std::size_t v) {
        ears_.assign(v, isEar(v));
        markedAt_[v] = touched_ ? changes_ << 1 : blockersAdded_ << 1 | 1;
    }

    // Whether the mark still says what a test would: no blocker came and no
    // blocker's edges changed since it was set (its own edges are as they
    // were, else it was marked again, and blockers that went can only make
    // it more of an ear). When no blocker lay on its outline at the test,
    // edges that change cannot matter either: only a blocker that comes can.
    bool markHolds(std::size_t v) const {
        const std::uint64_t stamp = markedAt_[v];
        return stamp & 1 ? stamp >> 1 == blockersAdded_ : stamp >> 1 == changes_;
    }

    // Only corners that do not turn left, and corners whose point another
    // corner shares, can reach into an ear: an ear's triangle that holds any
    // part of the outline holds one of them. The others are never tested.
    void considerBlocker(std::size_t v) {
        if (candidate_[v] || (!plain_ && orient(p_[prev_[v]], p_[v], p_[next_[v]]) > 0.0)) return;
        addBlocker(v);
    }

    void addBlocker(std::size_t v) {
        candidate_[v] = 1;
        ++changes_;
        ++blockersAdded_;
        if (index_.built()) {
            index_.activate(v);
            return;
        }
        blockers_.push_back(static_cast<Index>(v));
    }

    // The index, built once over all the blockers listed when there are
    // many (rather than counting the first ones in one by one).
    void indexWhenMany() {
        if (plain_ || index_.built() || blockers_.size() <= kListedBlockers) return;
        index_.build(p_, n_, blockers_, removed_);
        blockers_.clear();
        blockers_.shrink_to_fit();
    }

    // Corners whose point an earlier corner has are found in a hash of the
    // points (equal as numbers: -0 is 0). A slot holds a corner and the high
    // half of its point's hash, so that most points in its way are passed
    // without reading them; slots are fetched a few corners ahead.
    void markSharedPoints() {
        std::size_t size = 1;
        while (size < 2 * n_) size *= 2;
        constexpr std::uint64_t kFree = ~std::uint64_t{0};
        std::vector<std::uint64_t> slots;
        fillWithPages(slots, size, kFree);
        const auto bits = [](double v) {
            std::uint64_t b;
            v += 0.0;
            std::memcpy(&b, &v, sizeof b);
            return b;
        };
        const auto hash = [this, &bits](std::size_t i) {
            std::uint64_t h = bits(p_[i].x) * 0x9E3779B97F4A7C15u ^ bits(p_[i].y);
            h ^= h >> 29;
            return h * 0xBF58476D1CE4E5B9u;
        };
        const auto home = [size](std::uint64_t h) { return static_cast<std::size_t>(h ^ (h >> 32)) & (size - 1); };
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < n_; ++i) {
            if (i + kAhead < n_) __builtin_prefetch(&slots[home(hash(i + kAhead))]);
            const std::uint64_t h = hash(i), tag = h >> 32;
            const Point2& q = p_[i];
            for (std::size_t slot = home(h);; slot = (slot + 1) & (size - 1)) {
                const std::uint64_t entry = slots[slot];
                if (entry == kFree) {
                    slots[slot] = tag << 32 | i;
                    break;
                }
                const std::size_t j = entry & 0xFFFFFFFFu;
                if ((entry >> 32) == tag && p_[j].x == q.x && p_[j].y == q.y) {
                    if (!candidate_[j]) addBlocker(j);
                    if (!candidate_[i]) addBlocker(i);
                    break;
                }
            }
        }
    }

    void dropRemovedBlockers() {
        blockers_.erase(std::remove_if(blockers_.begin(), blockers_.end(), [this](Index q) { return removed_[q]; }),
                        blockers_.end());
        removedBlockers_ = 0;
    }

    // Marks the ears among the vertices still in the outline.
    void markEars(std::size_t cursor, std::size_t remaining) {
        std::size_t v = cursor;
        for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) mark(v);
    }

    // The first vertex from cursor on that is marked and still an ear (marks
    // go stale when a neighbour's edge changes); stale marks are cleared.
    // The outline keeps the corners' order, so the marked vertex that follows
    // another is the next member of the set, round to the start. Marks that
    // hold need no test.
    std::size_t cachedEar(std::size_t cursor, std::size_t remaining) {
        if (plain_) {
            std::size_t v = cursor;
            for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) {
                if (!ears_.has(v)) continue;
                if (isEar(v)) return v;
                ears_.erase(v);
            }
            return kNone;
        }
        for (const auto& [from, to] : {std::pair{cursor, n_}, std::pair{std::size_t{0}, cursor}})
            for (std::size_t v = ears_.from(from); v < to; v = ears_.from(v + 1)) {
                if (markHolds(v) || isEar(v)) return v;
                ears_.erase(v);
            }
        return kNone;
    }

    std::size_t firstMarked(std::size_t cursor, std::size_t remaining) const {
        if (plain_) {
            std::size_t v = cursor;
            for (std::size_t k = 0; k < remaining; ++k, v = next_[v])
                if (ears_.has(v)) return v;
            return kNone;
        }
        std::size_t v = ears_.from(cursor);
        if (v == n_) v = ears_.from(0);
        return v == n_ ? kNone : v;
    }

    // The vertex whose triangle turns most to the left, the first such from
    // cursor on (cursor when none does): the last resort on outlines that
    // cross themselves. The plain walk, or the tree of the turns, made at the
    // first call and kept from then on.
    std::size_t mostConvex(std::size_t cursor, std::size_t remaining) {
        if (plain_) {
            std::size_t best = cursor;
            double bestTurn = 0.0;
            std::size_t v = cursor;
            for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) {
                const double t = turn(v);
                if (t > bestTurn) {
                    bestTurn = t;
                    best = v;
                }
            }
            return best;
        }
        if (turns_.empty()) {
            turns_ = MaxTree(n_);
            std::size_t v = cursor;
            for (std::size_t k = 0; k < remaining; ++k, v = next_[v]) noteTurn(v);
        }
        const double after = turns_.largest(cursor, n_), before = turns_.largest(0, cursor);
        if (after >= before && after > 0.0) return turns_.firstAtLeast(cursor, after);
        if (before > 0.0) return turns_.firstAtLeast(0, before);
        return cursor;
    }

    double turn(std::size_t v) const { return orient(p_[prev_[v]], p_[v], p_[next_[v]]); }

    void noteTurn(std::size_t v) {
        const double t = turn(v);
        turns_.set(v, t > 0.0 ? t : MaxTree::kNothing);
    }

    // An ear's triangle, turning left, and its box.
    struct Ear {
        std::size_t ia, iv, ic;
        Point2 a, b, c, lo, hi;
    };

    // The triangle prev, v, next can be cut off: it turns to the left (or
    // has no area, so that cutting it changes nothing) and no other part of
    // the outline reaches into it.
    bool isEar(std::size_t v) {
        touched_ = false;
        const std::size_t ia = prev_[v], ic = next_[v];
        const Point2 &a = p_[ia], &b = p_[v], &c = p_[ic];
        const double t = orient(a, b, c);
        if (t == 0.0) return true;
        if (!(t > 0.0)) return false;
        const Ear ear{ia, v, ic, a, b, c, {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y})},
                      {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})}};
        if (index_.built()) {
            if (index_.overBudget()) return false;
            Index& last = lastBlocker_[v];
            if (fanHolds(ear, t)) {
                last = kEmpty;
                return true;
            }
            // The corner that blocked this ear last time most often still does
            // (a fan's apex meets the same wall again).
            if (last != kEmpty && index_.blockedBy(*this, ear, last)) return false;
            const std::uint64_t before = index_.visits();
            if (index_.anyBlocks(*this, ear, last)) return false;
            // Two searches in a row from the same apex that cost much: a fan.
            if (index_.visits() - before >= kFanAfter && lastSearchApex_ == ia) certifyFan(ia, v);
            lastSearchApex_ = static_cast<Index>(ia);
            return true;
        }
        std::uint64_t visits = 0;
        for (const Index q : blockers_)
            if (!removed_[q] && blocks(ear, q, visits)) return false;
        return true;
    }

    // A fan: the ears cut one after the other from the same corner (the
    // apex) along a run of corners, long and thin on the walls of spirals,
    // each of them searching the tree along the whole of its long edge. One
    // search instead shows that no blocker but the apex and the run lies in
    // a triangle round them (the wedge from the apex over the run, cut by a
    // line beyond it and by their box); then every ear of the apex and two
    // corners of the run is free of blockers until a blocker is added. Runs
    // double for the same apex while the searches find nothing and halve
    // when one does; an apex whose shortest run fails is left to the tree.
    struct FanCertificate {
        Index apex = kEmpty, first = 0, last = 0;
        std::uint64_t blockersAdded = 0;
        bool failed = false;
        std::size_t run = kFanFirstRun;
    };
    // A search that takes this many visits for an ear tries the fan.
    static constexpr std::uint64_t kFanAfter = 12;
    static constexpr std::size_t kFanFirstRun = 16, kFanShortestRun = 4, kFanLongestRun = std::size_t{1} << 16;
    // How far, as a share of the coordinates' range, a blocker outside the
    // certified triangle may lie and still count as inside, so that the
    // rounding of the ear tests can never place it in one of the ears.
    static constexpr double kFanReach = 1e-9;

    // A bound on the rounding error of orient(u, w, x) for points x in
    // [-1, 1]^2 (a few times what the two products and the difference can
    // lose).
    static double length1(const Point2& u, const Point2& w) { return std::fabs(w.x - u.x) + std::fabs(w.y - u.y); }

    static double orientError(const Point2& u, const Point2& w) {
        return 8 * std::numeric_limits<double>::epsilon() * length1(u, w);
    }

    // How many corners v comes after from in the polygon's order, round the
    // end (without a division: both are below n).
    std::size_t after(std::size_t from, std::size_t v) const { return v >= from ? v - from : v + n_ - from; }

    bool inFanRun(std::size_t v) const {
        return after(fan_.first, v) <= after(fan_.first, fan_.last);
    }

    // Whether the certificate shows that no blocker reaches into the ear
    // (it turns left by t). A point that rounds into a thin ear may lie as
    // far outside it as the rounding over the sine of its sharpest corner;
    // that must stay within the reach the certificate allows.
    bool fanHolds(const Ear& ear, double t) const {
        if (fan_.apex != ear.ia || fan_.failed || fan_.blockersAdded != blockersAdded_ || !inFanRun(ear.iv) ||
            !inFanRun(ear.ic))
            return false;
        const double ab = length1(ear.a, ear.b), bc = length1(ear.b, ear.c), ca = length1(ear.c, ear.a);
        // The longest side and the middle one (the median of the three).
        const double longer = std::max({ab, bc, ca}), middle = std::max(std::min(ab, bc), std::min(std::max(ab, bc), ca));
        const double area = t - orientError(ear.a, ear.b);
        constexpr double kRounding = 64 * std::numeric_limits<double>::epsilon();
        return area > 0.0 && kRounding * longer * middle <= kFanReach * area;
    }

    // Tries to certify the ears of the apex over the run from first on.
    void certifyFan(std::size_t apex, std::size_t first) {
        if (fan_.apex == apex && fan_.failed && fan_.blockersAdded == blockersAdded_) return;
        std::size_t run = fan_.apex == apex ? std::min(2 * fan_.run, kFanLongestRun) : kFanFirstRun;
        fan_ = FanCertificate{};
        for (; run >= kFanShortestRun; run /= 2)
            if (certifyRun(apex, first, run)) {
                fan_.run = run;
                return;
            }
        fan_.apex = static_cast<Index>(apex);
        fan_.blockersAdded = blockersAdded_;
        fan_.failed = true;
    }

    // The run: up to length corners from first on, each surely turning
    // further left round the apex, all within half a turn of the first. Its
    // corners may be blockers: each turn between two of them is at least the
    // least sine found, so that none rounds into the ear of two others. True
    // when the search finds no other blocker in its triangle.
    bool certifyRun(std::size_t apex, std::size_t first, std::size_t length) {
        const Point2 &o = p_[apex], &w0 = p_[first];
        std::size_t last = first, count = 1;
        double sine = std::numeric_limits<double>::infinity(), nearest = length1(o, w0);
        for (std::size_t w = next_[first]; count < length && w != apex; w = next_[w], ++count) {
            const Point2 &x = p_[w], &before = p_[last];
            const double step = orient(o, before, x) - orientError(o, before);
            if (!(step > 0.0) || !(orient(o, w0, x) > orientError(o, w0))) break;
            sine = std::min(sine, step / (length1(o, before) * length1(o, x)));
            nearest = std::min(nearest, length1(o, x));
            last = w;
        }
        if (count < 3) return false;
        const Point2& wk = p_[last];
        sine = std::min(sine, (orient(o, w0, wk) - orientError(o, w0)) / (length1(o, w0) * length1(o, wk)));
        if (!(nearest * sine > 32 * std::numeric_limits<double>::epsilon())) return false;
        // The half-planes left of apex -> first, left of last -> apex, and left
        // of first -> last moved out beyond every corner of the run (and the
        // apex); each corner checked to lie in them whatever the rounding.
        const double toFirst = orientError(o, w0), toApex = orientError(wk, o), across = orientError(w0, wk);
        double beyond = -orient(w0, wk, o);
        Point2 lo = o, hi = o;
        for (std::size_t w = first;; w = next_[w]) {
            const Point2& x = p_[w];
            lo = {std::min(lo.x, x.x), std::min(lo.y, x.y)};
            hi = {std::max(hi.x, x.x), std::max(hi.y, x.y)};
            if ((w != first && orient(o, w0, x) < toFirst) || (w != last && orient(wk, o, x) < toApex)) return false;
            beyond = std::max(beyond, -orient(w0, wk, x));
            if (w == last) break;
        }
        beyond = std::max(beyond, 0.0) + 2 * across;
        // Each moved out by the reach, and by the rounding of the search.
        const auto plane = [](const Point2& u, const Point2& w, double slack) {
            return BlockerIndex::HalfPlane{u, w, slack + kFanReach * length1(u, w) + orientError(u, w)};
        };
        const BlockerIndex::HalfPlane planes[3] = {plane(o, w0, 0.0), plane(wk, o, 0.0), plane(w0, wk, beyond)};
        // The triangle is cut to the box of the apex and the run as well.
        const double margin = 2 * kFanReach;
        lo = {lo.x - margin, lo.y - margin};
        hi = {hi.x + margin, hi.y + margin};
        const std::size_t span = after(first, last);
        if (index_.anyWithin(planes, lo, hi, [&](std::size_t q) { return q == apex || after(first, q) <= span; }))
            return false;
        fan_.apex = static_cast<Index>(apex);
        fan_.first = static_cast<Index>(first);
        fan_.last = static_cast<Index>(last);
        fan_.blockersAdded = blockersAdded_;
        return true;
    }

    // Whether vertex q, not one of the ear's, reaches into its triangle: it
    // lies inside, or it lies on the triangle's outline and one of its two
    // edges leaves it into the inside. A corner repeated by the outline (as a
    // bridge to a hole repeats two) lies on the outline without blocking, as
    // long as its edges stay outside. A corner outside the triangle's box
    // never blocks (its turns could round to zero when the triangle is thin).
    // Adds to visits what the test cost: the look at q's edges counts four.
    bool blocks(const Ear& ear, std::size_t q, std::uint64_t& visits) const {
        if (q == ear.ia || q == ear.iv || q == ear.ic) return false;
        const Point2& r = p_[q];
        if (r.x < ear.lo.x || r.x > ear.hi.x || r.y < ear.lo.y || r.y > ear.hi.y) return false;
        const Point2 &a = ear.a, &b = ear.b, &c = ear.c;
        const double s1 = orient(a, b, r), s2 = orient(b, c, r), s3 = orient(c, a, r);
        if (s1 < 0.0 || s2 < 0.0 || s3 < 0.0) return false;
        if (s1 > 0.0 && s2 > 0.0 && s3 > 0.0) return true;
        visits += 4;
        touched_ = true;
        for (const std::size_t neighbour : {prev_[q], next_[q]}) {
            const Point2& e = p_[neighbour];
            if ((s1 != 0.0 || orient(a, b, e) > 0.0) && (s2 != 0.0 || orient(b, c, e) > 0.0) &&
                (s3 != 0.0 || orient(c, a, e) > 0.0))
                return true;
        }
        return false;
    }

    // The blockers in a 2-d tree over those of its build (the corners that
    // become blockers later listed beside it): each node halves its corners
    // across the longer side of their box, keeps that box and counts its
    // blockers, so that an ear test visits only the nodes whose box
    // meets the ear's box, reaches the left of all three of its edges and
    // holds a blocker. A box is left out by an edge when its corner furthest
    // to the left of the edge rounds to the right of it: orient rounds
    // monotonically in each coordinate, so every corner inside rounds to the
    // right as well, and the test gives what the list gives.
    //
    // Tests of a polygon together may visit a budget of nodes and corners
    // (far more than the ordinary polygons need); beyond it every test takes
    // the ear as blocked, so that outlines whose tests cost more (those that
    // pass the same points many times, needle-shaped ears by the thousand)
    // are cut by the most convex corner from then on, in O(n log n).
    class BlockerIndex {
    public:
        bool built() const { return built_; }

        // The tree over the blockers listed that are not removed, of a
        // polygon of the n corners p; blockers that come later are listed
        // beside it until there are enough of them to build it again.
        void build(const std::vector<Point2>& p, std::size_t n, const std::vector<Index>& blockers,
                   const std::vector<char>& removed) {
            points_ = &p;
            removedCorners_ = &removed;
            fillWithPages(position_, n, kEmpty);
            std::vector<Index> members;
            for (const Index q : blockers)
                if (!removed[q]) members.push_back(q);
            budget_ = kBudgetPerPolygon + n * (kBudgetPerCorner + kBudgetPerLevel * levels(n, kBudgetLeaf));
            place(members);
            built_ = true;
        }

        // A blocker that was not one at the build (corners become blockers
        // only once) is listed beside the tree; past kListedBlockers of them
        // the tree is built again over all, its cost counted as visits.
        void activate(std::size_t q) {
            added_.push_back(static_cast<Index>(q));
            if (added_.size() <= kListedBlockers || overBudget()) return;
            std::vector<Index> members;
            for (std::size_t k = 0; k < placedCorner_.size(); ++k)
                if (active_[k]) members.push_back(placedCorner_[k]);
            for (const Index r : added_)
                if (!(*removedCorners_)[r]) members.push_back(r);
            visits_ += members.size() * levels(members.size(), kLeaf);
            place(members);
        }

        // The list beside the tree keeps removed corners until it is built
        // again; its tests pass over them.
        void deactivate(std::size_t q) {
            if (position_[q] != kEmpty) uncount(position_[q]);
        }

        // Whether corner q is a blocker and reaches into the ear.
        bool blockedBy(const EarClipper& clipper, const Ear& ear, std::size_t q) {
            ++visits_;
            return clipper.candidate_[q] && !clipper.removed_[q] && clipper.blocks(ear, q, visits_);
        }

        // Whether a blocker reaches into the ear; blocker is set to the one
        // found (kEmpty past the budget).
        bool anyBlocks(const EarClipper& clipper, const Ear& ear, Index& blocker) {
            const Point2* edges[3][2] = {{&ear.a, &ear.b}, {&ear.b, &ear.c}, {&ear.c, &ear.a}};
            blocker = kEmpty;
            if (overBudget()) return true;
            const auto outside = [&ear, &edges](const Box& box) {
                // One branch for the four sides: which one leaves it out goes
                // either way.
                if ((box.hi.x < ear.lo.x) | (box.lo.x > ear.hi.x) | (box.hi.y < ear.lo.y) | (box.lo.y > ear.hi.y))
                    return true;
                for (const auto& edge : edges)
                    if (orient(*edge[0], *edge[1], furthestLeft(*edge[0], *edge[1], box)) < 0.0) return true;
                return false;
            };
            const auto blocking = [&](Index q, const Point2& r) {
                ++visits_;
                // Most places lie right of the long edge opposite the tip.
                if (q == ear.ia || q == ear.iv || q == ear.ic || orient(ear.c, ear.a, r) < 0.0 ||
                    orient(ear.a, ear.b, r) < 0.0 || orient(ear.b, ear.c, r) < 0.0)
                    return false;
                if (!clipper.blocks(ear, q, visits_)) return false;
                blocker = q;
                return true;
            };
            const auto found = [&](std::size_t k) { return blocking(placedCorner_[k], placedPoint_[k]); };
            if (search(startFor(ear.lo, ear.hi), ear.lo, ear.hi, outside, found, visits_)) return true;
            for (const Index q : added_)
                if (!clipper.removed_[q] && blocking(q, clipper.p_[q])) return true;
            return false;
        }

        // A half-plane: the points x with orient(u, w, x) >= -slack as
        // computed.
        struct HalfPlane {
            Point2 u, w;
            double slack;
        };

        // Whether a blocker that skip does not name lies in all three
        // half-planes (true past the budget of these searches as well).
        template <class Skip>
        bool anyWithin(const HalfPlane (&planes)[3], const Point2& lo, const Point2& hi, const Skip& skip) {
            if (fanVisits_ > budget_) return true;
            const auto outside = [&](const Box& box) {
                if ((box.hi.x < lo.x) | (box.lo.x > hi.x) | (box.hi.y < lo.y) | (box.lo.y > hi.y)) return true;
                for (const HalfPlane& h : planes)
                    if (orient(h.u, h.w, furthestLeft(h.u, h.w, box)) < -h.slack) return true;
                return false;
            };
            const auto within = [&](Index q, const Point2& r) {
                ++fanVisits_;
                for (const HalfPlane& h : planes)
                    if (orient(h.u, h.w, r) < -h.slack) return false;
                return !skip(q);
            };
            const auto found = [&](std::size_t k) { return within(placedCorner_[k], placedPoint_[k]); };
            if (search(startFor(lo, hi), lo, hi, outside, found, fanVisits_)) return true;
            for (const Index q : added_)
                if (!(*removedCorners_)[q] && within(q, (*points_)[q])) return true;
            return false;
        }

        bool overBudget() const { return visits_ > budget_; }
        std::uint64_t visits() const { return visits_; }

    private:
        // At most 32: a leaf's places are bits of a word. Leaves of 16 scan
        // fewer places outside the ear's box than leaves of 32.
        static constexpr std::size_t kLeaf = 16;
        // The budget: 8 million visits for any polygon (tens of milliseconds;
        // the corpus's square run 234 times takes a fifth), and n (64 + 16
        // log2 n) more (a spiral of 1,000,000 corners takes half of that),
        // the levels counted as in a tree over all n corners, leaves of 32.
        static constexpr std::uint64_t kBudgetPerPolygon = std::uint64_t{1} << 23, kBudgetPerCorner = 64,
                                       kBudgetPerLevel = 16;
        static constexpr std::size_t kBudgetLeaf = 32;

        struct Box {
            Point2 lo, hi;
            void take(const Box& other) {
                lo = {std::min(lo.x, other.lo.x), std::min(lo.y, other.lo.y)};
                hi = {std::max(hi.x, other.hi.x), std::max(hi.y, other.hi.y)};
            }
            void take(const Point2& r) { take(Box{r, r}); }
        };
        // The box of the blockers counted below (empty until one is), their
        // count, and in a leaf a bit for each of its places that holds one.
        struct Node {
            Box box{{kFar, kFar}, {-kFar, -kFar}};
            Index blockers = 0;
            std::uint32_t live = 0;
        };
        static constexpr double kFar = std::numeric_limits<double>::infinity();

        // The corner of the box furthest to the left of u -> w: orient rounds
        // monotonically in each coordinate, so when it rounds below a value,
        // every point of the box does.
        static Point2 furthestLeft(const Point2& u, const Point2& w, const Box& box) {
            return {w.y - u.y >= 0.0 ? box.lo.x : box.hi.x, w.x - u.x >= 0.0 ? box.hi.y : box.lo.y};
        }

        // The smallest node whose cell leaves every place outside it outside
        // the box from lo to hi. The nodes whose cells hold the box are a
        // way down from the root (cells nest, siblings' meet only on their
        // border), so go up from the last start (tests come near each other)
        // until one holds it, then down while a child's does.
        std::size_t startFor(const Point2& lo, const Point2& hi) {
            const auto holds = [&](std::size_t node) {
                const Box& cell = cell_[node];
                return (cell.lo.x < lo.x) & (cell.lo.y < lo.y) & (hi.x < cell.hi.x) & (hi.y < cell.hi.y);
            };
            std::size_t node = lastStart_;
            while (node > 0 && !holds(node)) node = (node - 1) / 2;
            while (span_[node].hi - span_[node].lo > kLeaf) {
                // Without a branch on which child: that goes either way.
                const bool left = holds(2 * node + 1), right = holds(2 * node + 2);
                if (!(left | right)) break;
                node = 2 * node + 1 + right;
            }
            lastStart_ = node;
            return node;
        }

        // The levels of a tree over m places, leaves of up to leaf places.
        static std::size_t levels(std::size_t m, std::size_t leaf) {
            std::size_t depth = 1;
            for (std::size_t span = m; span > leaf; span = (span + 1) / 2) ++depth;
            return depth;
        }

        // Lays the tree out over the members (corners of the polygon), all
        // of them counted as blockers.
        void place(const std::vector<Index>& members) {
            for (const Index old : placedCorner_) position_[old] = kEmpty;
            const std::size_t m = members.size();
            resizeWithPages(placedPoint_, m);
            resizeWithPages(placedCorner_, m);
            std::size_t nodes = 1;
            for (std::size_t span = m; span > kLeaf; span = (span + 1) / 2) nodes = 2 * nodes + 1;
            node_.assign(nodes, Node{});
            cell_.resize(nodes);
            span_.resize(nodes);
            Presorted sorted;
            sorted.p = points_;
            sorted.build(*points_, members);
            split(sorted, 0, 0, m, Box{{-kFar, -kFar}, {kFar, kFar}});
            for (std::size_t k = 0; k < m; ++k) position_[placedCorner_[k]] = static_cast<Index>(k);
            active_.assign(m, 1);
            gather(0, 0, m);
            added_.clear();
            lastStart_ = 0;
        }

        // Visits the nodes from start down that hold a blocker and whose box
        // outside does not leave out, and asks found about each live place of
        // the leaves reached that lies in the box from lo to hi; true as soon
        // as found is.
        template <class Outside, class Found>
        bool search(std::size_t start, const Point2& lo, const Point2& hi, const Outside& outside, const Found& found,
                    std::uint64_t& visits) const {
            struct Span {
                std::size_t node, lo, hi;
            };
            Span stack[2 * 64];
            std::size_t top = 0;
            stack[top++] = {start, span_[start].lo, span_[start].hi};
            while (top > 0) {
                const Span s = stack[--top];
                ++visits;
                const Node& node = node_[s.node];
                if (node.blockers == 0 || outside(node.box)) continue;
                if (s.hi - s.lo <= kLeaf) {
                    // Which live places lie in the box, without a branch each:
                    // every place looked at, as most are live.
                    std::uint32_t inBox = 0;
                    for (std::size_t k = s.lo; k < s.hi; ++k) {
                        const Point2& r = placedPoint_[k];
                        const bool in = (r.x >= lo.x) & (r.x <= hi.x) & (r.y >= lo.y) & (r.y <= hi.y);
                        inBox |= static_cast<std::uint32_t>(in) << (k - s.lo);
                    }
                    inBox &= node.live;
                    for (; inBox != 0; inBox &= inBox - 1)
                        if (found(s.lo + static_cast<std::size_t>(__builtin_ctz(inBox)))) return true;
                    continue;
                }
                const std::size_t mid = s.lo + (s.hi - s.lo + 1) / 2;
                stack[top++] = {2 * s.node + 2, mid, s.hi};
                stack[top++] = {2 * s.node + 1, s.lo, mid};
            }
            return false;
        }

        struct Places {
            Index lo, hi;
        };

        // The corners in the order of x and in that of y (ties in the corners'
        // order), each node's range holding its own corners: a split along
        // one order partitions the other stably by the rank in the first, so
        // a node's box and median are read off, never searched for.
        struct Presorted {
            struct Ranked {
                Index corner, rank;  // rank: in the other order
            };
            const std::vector<Point2>* p = nullptr;
            std::vector<Ranked> byX, byY, scratch;  // byX holds ranks in y, byY ranks in x
            std::vector<Index> rankX, rankY;  // by corner

            // rankX and rankY are indexed by corner, up to the largest member.
            void build(const std::vector<Point2>& points, const std::vector<Index>& members) {
                std::vector<Index> orderX, orderY;
                sortAlong(points, members, &Point2::x, orderX);
                sortAlong(points, members, &Point2::y, orderY);
                const std::size_t n = members.size();
                const std::size_t corners =
                    n == 0 ? 0 : std::size_t{*std::max_element(members.begin(), members.end())} + 1;
                resizeWithPages(rankX, corners);
                resizeWithPages(rankY, corners);
                for (std::size_t k = 0; k < n; ++k) {
                    rankX[orderX[k]] = static_cast<Index>(k);
                    rankY[orderY[k]] = static_cast<Index>(k);
                }
                resizeWithPages(byX, n);
                resizeWithPages(byY, n);
                resizeWithPages(scratch, n);
                for (std::size_t k = 0; k < n; ++k) {
                    byX[k] = {orderX[k], rankY[orderX[k]]};
                    byY[k] = {orderY[k], rankX[orderY[k]]};
                }
            }
        };

        // A coordinate's bits, made to order as the numbers do (-0 as 0).
        static std::uint64_t orderKey(double v) {
            v += 0.0;
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            return bits >> 63 ? ~bits : bits | std::uint64_t{1} << 63;
        }

        // The members in the order of one coordinate, ties in the corners'
        // order: a radix sort on the keys' high halves with the
        // corner in the low half (a byte a pass, passes where every key has
        // the same byte skipped), then each run of equal high halves sorted
        // by the whole key.
        static void sortAlong(const std::vector<Point2>& p, const std::vector<Index>& members, double Point2::*axis,
                              std::vector<Index>& order) {
            const std::size_t n = members.size();
            order.clear();
            if (n == 0) return;
            std::vector<std::uint64_t> keyed, other;
            resizeWithPages(keyed, n);
            resizeWithPages(other, n);
            constexpr unsigned kPasses = 4;
            constexpr std::size_t kDigits = 256;
            std::uint32_t counts[kPasses][kDigits] = {};
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t k = (orderKey(p[members[i]].*axis) & ~std::uint64_t{0xFFFFFFFF}) | members[i];
                keyed[i] = k;
                for (unsigned pass = 0; pass < kPasses; ++pass) ++counts[pass][(k >> (32 + 8 * pass)) & 0xFF];
            }
            for (unsigned pass = 0; pass < kPasses; ++pass) {
                std::uint32_t* count = counts[pass];
                const unsigned shift = 32 + 8 * pass;
                if (count[(keyed[0] >> shift) & 0xFF] == n) continue;
                std::uint32_t start = 0;
                for (std::size_t d = 0; d < kDigits; ++d) {
                    const std::uint32_t c = count[d];
                    count[d] = start;
                    start += c;
                }
                for (const std::uint64_t k : keyed) other[count[(k >> shift) & 0xFF]++] = k;
                keyed.swap(other);
            }
            const auto whole = [&p, axis](std::uint64_t k) { return orderKey(p[k & 0xFFFFFFFF].*axis); };
            for (std::size_t lo = 0, hi; lo < n; lo = hi) {
                for (hi = lo + 1; hi < n && keyed[hi] >> 32 == keyed[lo] >> 32;) ++hi;
                if (hi - lo < 2) continue;
                const std::uint64_t first = whole(keyed[lo]);
                bool mixed = false;
                for (std::size_t k = lo + 1; k < hi; ++k) mixed |= whole(keyed[k]) != first;
                // Equal coordinates are in the corners' order already.
                if (mixed)
                    std::sort(keyed.begin() + lo, keyed.begin() + hi, [&whole](std::uint64_t u, std::uint64_t w) {
                        const std::uint64_t ku = whole(u), kw = whole(w);
                        return ku < kw || (ku == kw && u < w);
                    });
            }
            resizeWithPages(order, n);
            for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<Index>(keyed[i] & 0xFFFFFFFF);
        }

        // A node's cell bounds the corners outside it: those of a sibling on
        // the far side of a split lie at or beyond the split's value.
        void split(Presorted& sorted, std::size_t node, std::size_t lo, std::size_t hi, const Box& cell) {
            const std::vector<Point2>& p = *sorted.p;
            cell_[node] = cell;
            span_[node] = {static_cast<Index>(lo), static_cast<Index>(hi)};
            if (hi - lo <= kLeaf) {
                for (std::size_t k = lo; k < hi; ++k) {
                    const Index q = sorted.byX[k].corner;
                    placedPoint_[k] = p[q];
                    placedCorner_[k] = q;
                }
                return;
            }
            const Box box{{p[sorted.byX[lo].corner].x, p[sorted.byY[lo].corner].y},
                          {p[sorted.byX[hi - 1].corner].x, p[sorted.byY[hi - 1].corner].y}};
            const std::size_t mid = lo + (hi - lo + 1) / 2;
            const bool alongX = box.hi.x - box.lo.x >= box.hi.y - box.lo.y;
            const Index median = alongX ? sorted.byX[mid].corner : sorted.byY[mid].corner;
            const Index least = alongX ? sorted.rankX[median] : sorted.rankY[median];
            std::vector<Presorted::Ranked>& other = alongX ? sorted.byY : sorted.byX;
            std::size_t below = lo, above = mid;
            for (std::size_t k = lo; k < hi; ++k) {
                const Presorted::Ranked r = other[k];
                const bool lower = r.rank < least;
                sorted.scratch[lower ? below : above] = r;
                below += lower;
                above += !lower;
            }
            std::copy(sorted.scratch.begin() + lo, sorted.scratch.begin() + hi, other.begin() + lo);
            const double at = alongX ? p[median].x : p[median].y;
            Box left = cell, right = cell;
            (alongX ? left.hi.x : left.hi.y) = at;
            (alongX ? right.lo.x : right.lo.y) = at;
            split(sorted, 2 * node + 1, lo, mid, left);
            split(sorted, 2 * node + 2, mid, hi, right);
        }

        // The counts, boxes and live places of the node and those below it,
        // from the active corners: what counting them one by one would give.
        void gather(std::size_t node, std::size_t lo, std::size_t hi) {
            Node& counted = node_[node];
            if (hi - lo <= kLeaf) {
                for (std::size_t k = lo; k < hi; ++k) {
                    if (!active_[k]) continue;
                    const Point2& r = placedPoint_[k];
                    ++counted.blockers;
                    counted.live |= std::uint32_t{1} << (k - lo);
                    counted.box.take(r);
                }
                return;
            }
            const std::size_t mid = lo + (hi - lo + 1) / 2;
            gather(2 * node + 1, lo, mid);
            gather(2 * node + 2, mid, hi);
            const Node &left = node_[2 * node + 1], &right = node_[2 * node + 2];
            counted.blockers = left.blockers + right.blockers;
            counted.box = left.box;
            counted.box.take(right.box);
        }

        // A blocker that goes from its place: the counts on the way down to
        // it, and its leaf's bit (the boxes keep their size).
        void uncount(std::size_t at) {
            active_[at] = 0;
            std::size_t node = 0, lo = 0, hi = placedPoint_.size();
            for (;;) {
                Node& counted = node_[node];
                --counted.blockers;
                if (hi - lo <= kLeaf) {
                    counted.live &= ~(std::uint32_t{1} << (at - lo));
                    return;
                }
                // Without a branch on which child: that goes either way.
                const std::size_t mid = lo + (hi - lo + 1) / 2;
                const bool upper = at >= mid;
                node = 2 * node + 1 + upper;
                lo = upper ? mid : lo;
                hi = upper ? hi : mid;
            }
        }

        // The corners in the tree's order: their points apart, so that a
        // leaf's scan reads no corner numbers.
        std::vector<Point2> placedPoint_;
        std::vector<Index> placedCorner_;
        std::vector<Index> position_;  // and back, by corner (kEmpty: not in the tree)
        std::vector<Node> node_;
        std::vector<Box> cell_;
        std::vector<Places> span_;  // by node: its places in the tree's order
        std::vector<char> active_;  // by place in the tree's order
        std::vector<Index> added_;  // blockers since the tree was built, some perhaps removed
        const std::vector<Point2>* points_ = nullptr;
        const std::vector<char>* removedCorners_ = nullptr;
        bool built_ = false;
        std::size_t lastStart_ = 0;  // the node the last search started from
        std::uint64_t visits_ = 0, fanVisits_ = 0, budget_ = 0;
    };

    const std::vector<Point2>& p_;
    std::vector<int>& out_;
    std::size_t n_;
    bool plain_;
    std::vector<Index> prev_, next_;
    CornerSet ears_;
    // By corner, when its mark was set: changes_ (times 2), or blockersAdded_
    // (times 2, plus 1) when no blocker lay on the ear's outline.
    std::vector<std::uint64_t> markedAt_;
    std::uint64_t changes_ = 0;  // blockers added, and clips that moved a blocker's edges
    mutable bool touched_ = false;  // the last ear test met a blocker on the ear's outline
    std::vector<char> removed_;
    std::vector<char> candidate_;   // a blocker: listed, or counted in the index
    std::vector<Index> blockers_;  // the corners isEar tests, some perhaps removed, until the index is built
    std::size_t removedBlockers_ = 0;
    std::vector<Index> lastBlocker_;  // by corner: what the index found in its ear last (kEmpty: none)
    std::uint64_t blockersAdded_ = 0;
    FanCertificate fan_;
    Index lastSearchApex_ = kEmpty;  // the apex of the last search that found no blocker
    BlockerIndex index_;
    MaxTree turns_;
};

}  // namespace

void triangulatePolygon(const std::vector<PolygonPoint>& corners, std::vector<int>& triangles, EarTest test) {
    const std::size_t n = corners.size();
    if (n < 3) return;
    std::vector<Point2> points;
    // Corner numbers are held in 32 bits (a mesh numbers its polygon
    // vertices with int).
    if (n == 3 || n > std::numeric_limits<std::uint32_t>::max() || !projectToPlane(corners, points)) {
        fan(n, triangles);
        return;
    }
    EarClipper(points, triangles, test).run();
}

}  // namespace morvex::fbx
