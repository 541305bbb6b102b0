// Convex outline checks shared by every vehicle built from marker points.
#include "physics/Outline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Cross product of (b - a) and (c - a).
double cross(const platform::Point& a, const platform::Point& b, const platform::Point& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
}  // namespace

std::vector<b2Vec2> checkedOutline(const std::vector<platform::Point>& px, double worldScale,
                                   const std::string& prefix, const std::function<void(const std::string&)>& fail) {
    auto refuse = [&](const std::string& what) {
        fail(what);
        std::abort();  // `fail` throws; Box2D must never see the outline
    };
    const size_t n = px.size();
    const std::string label = "outline " + prefix + "1.." + prefix + std::to_string(n);
    if (n < 3 || n > static_cast<size_t>(b2_maxPolygonVertices))
        refuse(label + " has " + std::to_string(n) + " points (3 to 8 are needed)");
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(px[i].x) || !std::isfinite(px[i].y))
            refuse(prefix + std::to_string(i + 1) + " is not at a finite place");
    // Box2D computes a body's inertia about its origin in floats; an outline far from the origin loses
    // all precision there (its mass data comes out negative and the engine aborts).
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(px[i].x) > MAX_OUTLINE_REACH || std::fabs(px[i].y) > MAX_OUTLINE_REACH) {
            char where[96];
            std::snprintf(where, sizeof where, " at (%g, %g) is more than %g px from the vehicle's origin", px[i].x,
                          px[i].y, MAX_OUTLINE_REACH);
            refuse(prefix + std::to_string(i + 1) + where);
        }
    // Box2D welds vertices closer than half its linear slop; they must stay apart.
    const double weld = 0.5 * b2_linearSlop * worldScale;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (std::hypot(px[i].x - px[j].x, px[i].y - px[j].y) <= weld)
                refuse(label + ": " + prefix + std::to_string(i + 1) + " and " + prefix + std::to_string(j + 1) +
                       " coincide");
    double area2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto& p = px[i];
        const auto& q = px[(i + 1) % n];
        area2 += p.x * q.y - q.x * p.y;
    }
    // Strictly convex, in order: every other vertex lies strictly on the inner side of every edge.
    const double sign = area2 > 0 ? 1.0 : -1.0;
    for (size_t i = 0; i < n; ++i) {
        const auto& p = px[i];
        const auto& q = px[(i + 1) % n];
        for (size_t k = 0; k < n; ++k) {
            if (k == i || k == (i + 1) % n) continue;
            if (sign * cross(p, q, px[k]) <= 0) refuse(label + " is not a convex polygon in vertex order");
        }
    }
    const double areaM2 = std::fabs(area2) / 2 / (worldScale * worldScale);
    if (!(areaM2 > 10 * b2_epsilon)) refuse(label + " has no area");
    std::vector<b2Vec2> out;
    for (const auto& p : px)
        out.emplace_back(static_cast<float>(p.x / worldScale), static_cast<float>(p.y / worldScale));
    return out;
}
