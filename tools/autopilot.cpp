// autopilot: drives a level in-process with a path-following controller and writes the replay script.
//
// The game runs exactly as `haulerbay --headless` runs a script: the virtual clock, GameHost, the
// level start of `level N`, and key or touch events delivered between frames. Every key change or
// touch the controller makes is written down, so the script replays the same drive frame for frame.
// With --touch it drives the on-screen panel instead of the keys.
#include <box2d/box2d.h>
#include <box2d/b2_distance.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/support/TestHttpServer.h"
#include "DriveFigures.h"
#include "app/Main.h"
#include "input/ScreenControl.h"
#include "level/LevelTable.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "physics/custom_contact_listener.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/tween/Tween.h"
#include "runtime/Dump.h"
#include "traffic/MasinaPeDrum.h"
#include "traffic/Senzor.h"
#include "runtime/GameHost.h"
#include "runtime/Headless.h"
#include "runtime/Input.h"

namespace fs = std::filesystem;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

// ---- Plane geometry in level pixels (y down, angles clockwise, heading 0 = up) ----

struct V {
    double x = 0, y = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(V a, double k) { return {a.x * k, a.y * k}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double cross(V a, V b) { return a.x * b.y - a.y * b.x; }
double len(V a) { return std::hypot(a.x, a.y); }
V unit(V a) {
    double l = len(a);
    return l > 1e-9 ? a * (1.0 / l) : V{0, -1};
}
// The unit vector of a heading in degrees.
V heading(double deg) { return {std::sin(deg * DEG), -std::cos(deg * DEG)}; }
double headingOf(V d) { return std::atan2(d.x, -d.y); }
double wrap(double a) {
    while (a > PI) a -= 2 * PI;
    while (a <= -PI) a += 2 * PI;
    return a;
}
// Clockwise angle from a to b.
double angleFromTo(V a, V b) { return std::atan2(cross(a, b), dot(a, b)); }
V px(const b2Vec2& m, double scale) { return {m.x * scale, m.y * scale}; }

// ---- Command line ----

struct Waypoint {
    V p;
    bool back = false;  // reached while reversing
};

struct Args {
    int level = 0;
    std::string out;
    int screenW = 1280, screenH = 720;
    std::map<int, std::vector<Waypoint>> route;  // waypoints before each spot
    std::map<int, double> approach;              // straight run onto each spot, px
    double defaultApproach = 240;
    double radius = 130;  // corner radius of the route
    long maxFrames = 6000;
    bool trace = false;
    bool touch = false;  // drive with the on-screen wheel and pedals instead of keys
    int spots = 0;       // stop once this many spots are taken; 0 = drive the level to its end
    long seed = -1;      // the random source's seed, written at the top of the replay; -1 = the level number
    bool sweep = false;  // wait for traffic against the swept rig and barrier-held traffic (below)
};

const char* USAGE =
    "usage: autopilot LEVEL OUT.script [options]\n"
    "  --screen WxH        full-screen size, as the game's --screen (default 1280x720)\n"
    "  --via [N:]X,Y       drive forward through X,Y on the way to spot N\n"
    "  --back [N:]X,Y      reverse through X,Y on the way to spot N\n"
    "                      (N defaults to the spot of the previous point, starting at 1)\n"
    "  --approach [N:]LEN  straight run onto spot N in pixels (default 240)\n"
    "  --radius R          corner radius of the route in pixels (default 130)\n"
    "  --max-frames N      give up after N frames (default 6000)\n"
    "  --touch             drive with touches on the wheel, the pedals and the switch, no keys\n"
    "  --spots N           stop after N spots, let go of everything and dump (default: the whole level)\n"
    "  --seed N            seed of the random source, fixed by the replay's first line (default: LEVEL)\n"
    "  --sweep             when waiting for traffic, predict the rig as it will drive (gathering speed,\n"
    "                      slowing for corners, the trailer following the chassis round them, stopping\n"
    "                      where the leg ends) and traffic as it will drive (gathering speed, stopping\n"
    "                      at closed barriers and behind the car ahead)\n"
    "  --trace             print the controller state of every frame on stderr\n"
    "A spot whose last route point lies in front of it is entered reversing.\n";

bool parseNumber(const std::string& s, double& v) {
    try {
        size_t n = 0;
        v = std::stod(s, &n);
        return n == s.size() && std::isfinite(v);
    } catch (...) {
        return false;
    }
}

bool parseInt(const std::string& s, long& v) {
    double d;
    if (!parseNumber(s, d) || d != std::floor(d)) return false;
    v = static_cast<long>(d);
    return true;
}

// "[N:]rest" with N a spot number; keeps `spot` when there is no prefix.
bool splitSpot(const std::string& s, int& spot, std::string& rest) {
    auto colon = s.find(':');
    if (colon == std::string::npos) {
        rest = s;
        return true;
    }
    long n;
    if (!parseInt(s.substr(0, colon), n) || n < 1 || n > 9) return false;
    spot = static_cast<int>(n);
    rest = s.substr(colon + 1);
    return true;
}

bool parsePoint(const std::string& s, V& p) {
    auto comma = s.find(',');
    return comma != std::string::npos && parseNumber(s.substr(0, comma), p.x) && parseNumber(s.substr(comma + 1), p.y);
}

std::optional<Args> parseArgs(int argc, char** argv, std::string& error) {
    Args a;
    std::vector<std::string> positional;
    int spot = 1;
    for (int i = 1; i < argc; ++i) {
        std::string o = argv[i];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = o + " needs " + what;
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (o == "--screen") {
            auto v = value("WxH");
            if (!v) return std::nullopt;
            auto x = v->find('x');
            long w, h;
            if (x == std::string::npos || !parseInt(v->substr(0, x), w) || !parseInt(v->substr(x + 1), h) || w < 1 ||
                h < 1 || w > 16384 || h > 16384) {
                error = "--screen takes WxH, not '" + *v + "'";
                return std::nullopt;
            }
            a.screenW = static_cast<int>(w);
            a.screenH = static_cast<int>(h);
        } else if (o == "--via" || o == "--back") {
            auto v = value("[N:]X,Y");
            if (!v) return std::nullopt;
            std::string rest;
            Waypoint w;
            w.back = o == "--back";
            if (!splitSpot(*v, spot, rest) || !parsePoint(rest, w.p)) {
                error = o + " takes [N:]X,Y, not '" + *v + "'";
                return std::nullopt;
            }
            a.route[spot].push_back(w);
        } else if (o == "--approach") {
            auto v = value("[N:]LEN");
            if (!v) return std::nullopt;
            int n = 0;
            std::string rest;
            double l;
            if (!splitSpot(*v, n, rest) || !parseNumber(rest, l) || l < 40 || l > 1000) {
                error = "--approach takes [N:]LEN with LEN from 40 to 1000, not '" + *v + "'";
                return std::nullopt;
            }
            if (n == 0) a.defaultApproach = l;
            else a.approach[n] = l;
        } else if (o == "--radius") {
            auto v = value("R");
            if (!v) return std::nullopt;
            if (!parseNumber(*v, a.radius) || a.radius < 20 || a.radius > 600) {
                error = "--radius takes a length from 20 to 600, not '" + *v + "'";
                return std::nullopt;
            }
        } else if (o == "--max-frames") {
            auto v = value("N");
            if (!v) return std::nullopt;
            if (!parseInt(*v, a.maxFrames) || a.maxFrames < 1) {
                error = "--max-frames takes a whole number above 0, not '" + *v + "'";
                return std::nullopt;
            }
        } else if (o == "--trace") {
            a.trace = true;
        } else if (o == "--touch") {
            a.touch = true;
        } else if (o == "--sweep") {
            a.sweep = true;
        } else if (o == "--seed") {
            auto v = value("N");
            if (!v) return std::nullopt;
            if (!parseInt(*v, a.seed) || a.seed < 0) {
                error = "--seed takes a whole number from 0, not '" + *v + "'";
                return std::nullopt;
            }
        } else if (o == "--spots") {
            auto v = value("N");
            if (!v) return std::nullopt;
            long n;
            if (!parseInt(*v, n) || n < 1 || n > 9) {
                error = "--spots takes 1 to 9, not '" + *v + "'";
                return std::nullopt;
            }
            a.spots = static_cast<int>(n);
        } else if (o.size() > 1 && o[0] == '-' && o[1] == '-') {
            error = "unknown option " + o;
            return std::nullopt;
        } else {
            positional.push_back(o);
        }
    }
    if (positional.size() != 2) {
        error = "LEVEL and OUT.script are needed";
        return std::nullopt;
    }
    long level;
    if (!parseInt(positional[0], level) || level < 1 || level > LevelTable::LEVEL_COUNT) {
        error = "LEVEL takes 1 to " + std::to_string(LevelTable::LEVEL_COUNT) + ", not '" + positional[0] + "'";
        return std::nullopt;
    }
    a.level = static_cast<int>(level);
    a.out = positional[1];
    return a;
}

// ---- Paths ----

// A polyline with arc lengths. The leg ends at `endS`; the rest is run-out for the look-ahead.
struct Path {
    std::vector<V> pts;
    std::vector<double> s;
    double endS = 0;

    void add(V p) {
        if (!pts.empty() && len(p - pts.back()) < 1e-6) return;
        s.push_back(pts.empty() ? 0 : s.back() + len(p - pts.back()));
        pts.push_back(p);
    }
    double total() const { return s.empty() ? 0 : s.back(); }
    V at(double t) const {
        if (pts.size() == 1) return pts[0];
        t = std::clamp(t, 0.0, total());
        size_t i = std::upper_bound(s.begin(), s.end(), t) - s.begin();
        i = std::clamp<size_t>(i, 1, pts.size() - 1);
        double seg = s[i] - s[i - 1];
        double k = seg > 0 ? (t - s[i - 1]) / seg : 0;
        return pts[i - 1] + (pts[i] - pts[i - 1]) * k;
    }
    // Arc position of the point of the path nearest to p, searched from `from` up to `window` ahead,
    // so that progress never jumps back across a loop of the route.
    double project(V p, double from, double window) const {
        double best = from, bestD = 1e18;
        for (size_t i = 1; i < pts.size(); ++i) {
            if (s[i] < from - 1 || s[i - 1] > from + window) continue;
            V a = pts[i - 1], d = pts[i] - a;
            double l2 = dot(d, d);
            double k = l2 > 0 ? std::clamp(dot(p - a, d) / l2, 0.0, 1.0) : 0;
            double t = s[i - 1] + k * (s[i] - s[i - 1]);
            if (t < from) continue;
            double dist = len(a + d * k - p);
            if (dist < bestD) {
                bestD = dist;
                best = t;
            }
        }
        return best;
    }
    // Total turn of the path between t and t + dist, in radians.
    double turnWithin(double t, double dist) const {
        double turn = 0;
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            if (s[i] < t || s[i] > t + dist) continue;
            turn += std::fabs(angleFromTo(pts[i] - pts[i - 1], pts[i + 1] - pts[i]));
        }
        return turn;
    }
};

// Rounds the corners of a route with arcs of radius r; a corner next to an end of the route may
// use its whole neighbouring segment, one between two corners half of it.
Path roundCorners(const std::vector<V>& v, double r, double lastStraight) {
    Path p;
    if (v.empty()) return p;
    p.add(v[0]);
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        V a = unit(v[i] - v[i - 1]), b = unit(v[i + 1] - v[i]);
        double turn = angleFromTo(a, b);
        if (std::fabs(turn) < 1 * DEG) {
            p.add(v[i]);
            continue;
        }
        double inLen = len(v[i] - v[i - 1]) * (i == 1 ? 0.95 : 0.5);
        double outLen = len(v[i + 1] - v[i]);
        outLen = (i + 2 == v.size()) ? std::max(0.0, outLen - lastStraight) : outLen * 0.5;
        double t = r * std::tan(std::fabs(turn) / 2);
        t = std::min({t, inLen, outLen});
        double rr = t / std::tan(std::fabs(turn) / 2);
        V p1 = v[i] - a * t;
        // The centre lies to the side the route turns to.
        V n = turn > 0 ? V{-a.y, a.x} : V{a.y, -a.x};
        V c = p1 + n * rr;
        int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(turn) / (4 * DEG))));
        V r0 = p1 - c;
        for (int k = 0; k <= steps; ++k) {
            double ang = turn * k / steps;
            double cs = std::cos(ang), sn = std::sin(ang);
            p.add(c + V{r0.x * cs - r0.y * sn, r0.x * sn + r0.y * cs});
        }
    }
    p.add(v.back());
    return p;
}

// ---- The rig as the controller sees it ----

struct Rig {
    V centre;        // chassis graphic origin, the point the parking check reads
    V fwd;           // chassis forward
    V frontAxle, rearAxle;
    V hitch;
    V trailerAxle, trailerFwd;
    double wheelbase = 46, trailerLen = 80;
    double fold = 0;   // chassis heading minus trailer heading, radians
    double speed = 0;  // along fwd, px per frame
    double steer = 0;  // front wheel angle to the chassis, radians, positive right
    b2Vec2 velocity;   // chassis, m/s
};

Rig readRig(Main& m) {
    auto& car = *m.masina;
    double sc = car.world_scale;
    Rig r;
    r.centre = px(car.bodyB->GetPosition(), sc);
    b2Vec2 f = car.bodyB->GetWorldVector(b2Vec2(0, -1));
    r.fwd = {f.x, f.y};
    r.frontAxle = (px(car.leftWheel->GetPosition(), sc) + px(car.rightWheel->GetPosition(), sc)) * 0.5;
    r.rearAxle = (px(car.leftRearWheel->GetPosition(), sc) + px(car.rightRearWheel->GetPosition(), sc)) * 0.5;
    r.wheelbase = std::max(10.0, len(r.frontAxle - r.rearAxle));
    b2Body* trailer = MasinaCuRemorca::remorcaMasina;
    b2Vec2 tf = trailer->GetWorldVector(b2Vec2(0, -1));
    r.trailerFwd = {tf.x, tf.y};
    r.trailerAxle = (px(car.roataRemorcaStMasina->GetPosition(), sc) + px(car.roataRemorcaDrMasina->GetPosition(), sc)) * 0.5;
    r.hitch = car.carligJoint ? px(car.carligJoint->GetAnchorA(), sc) : r.rearAxle;
    r.trailerLen = std::max(10.0, len(r.hitch - r.trailerAxle));
    r.fold = wrap(car.bodyB->GetAngle() - trailer->GetAngle());
    r.velocity = car.bodyB->GetLinearVelocity();
    // m/s to px per frame: world_scale px per metre, 30 frames per second.
    r.speed = dot(V{r.velocity.x, r.velocity.y}, r.fwd) * sc / 30.0;
    r.steer = 0.5 * (car.leftWheel.joint->GetJointAngle() + car.rightWheel.joint->GetJointAngle());
    return r;
}

struct Spot {
    V p;
    V d;  // heading to take
};

std::optional<Spot> spotOf(Main& m, int n) {
    if (!m.levelGraphics) return std::nullopt;
    auto s = m.levelGraphics->getChildByName("parcare" + std::to_string(n));
    if (!s) return std::nullopt;
    return Spot{{s->x(), s->y()}, heading(s->rotation())};
}

// ---- Traffic as the controller sees it ----

// A road user predicted to go straight on along its heading; a stopped one may set off again.
struct Mover {
    V p, u;            // place in px, velocity in px per frame
    V dir;             // heading
    double side = 58, ahead = 90, behind = 60;  // how near the rig may come, px, in its own frame
    double delay = 0;  // frames before a stopped one sets off (a closed barrier ahead holds it)
    const void* id = nullptr;
    bool cyclist = false;
    bool stopped = false;  // standing still now
    // For --sweep: its speed along its heading now, whether it looks far ahead, and the distance it
    // will have driven after each of the next frames (see forecastTraffic).
    double speed = 0;
    bool far = false;
    std::vector<double> track;
};

// Whether the rig's point p stands in the way of a road user that is standing still now and may stay
// there: beside it within its width, from just behind it to just ahead of it.
bool inTheWayOfStopped(const Mover& mv, V p) {
    V d0 = p - mv.p;
    return std::fabs(cross(mv.dir, d0)) < mv.side && dot(d0, mv.dir) > -mv.behind && dot(d0, mv.dir) < 60;
}

// Whether the rig's point p is too near a road user standing at q: in its own frame, beside it the rig's
// half width and its own suffice, ahead of it the rig must be well clear. A standing rig may let a car
// pass a little nearer.
bool tooNear(const Mover& mv, V p, V q, bool standing) {
    V d = p - q;
    double along = dot(d, mv.dir), across = std::fabs(cross(mv.dir, d));
    double side = standing && !mv.cyclist ? mv.side - 10 : mv.side;
    return across < side && along > -mv.behind && along < mv.ahead;
}

// Cruising speeds seen so far, px per frame; a stopped road user is assumed to set off at them.
double& cruise(bool cyclist) {
    static double car = 8, bike = 5;
    return cyclist ? bike : car;
}

std::vector<Mover> readTraffic(Main& m) {
    std::vector<Mover> out;
    const double sc = m.masina ? m.masina->world_scale : 30.0;
    auto add = [&](const std::shared_ptr<MasinaPeDrum>& v, bool cyclist) {
        if (!v || !v->bodyB || v->Sp) return;  // parked cars stand still
        Mover mv;
        mv.id = v.get();
        mv.cyclist = cyclist;
        mv.p = px(v->bodyB->GetPosition(), sc);
        b2Vec2 vel = v->bodyB->GetLinearVelocity();
        mv.u = {vel.x * sc / 30.0, vel.y * sc / 30.0};
        V dir = heading(v->ANGLE / DEG);
        mv.dir = dir;
        double speed = dot(mv.u, dir);
        mv.speed = std::max(0.0, speed);
        mv.far = v->hasDistance;
        double& c = cruise(cyclist);
        if (speed > c) c = speed;
        mv.stopped = speed < 0.5;
        if (speed < c) {
            // Stopped or gathering speed: it will cruise on, once whatever holds it lets go.
            mv.u = dir * c;
            for (auto& b : m.senzori) {
                if (!b || !b->bodyB || b->isOpen()) continue;
                V bp = px(b->position, sc);
                if (len(bp - (mv.p + dir * 45)) < 60) mv.delay = std::max(mv.delay, b->time);
            }
        }
        mv.dir = dir;
        if (cyclist) {
            mv.side = 50;
            mv.ahead = 110;
            mv.behind = 60;
        }
        out.push_back(mv);
    };
    for (auto& v : m.botiArray) add(v, false);
    for (auto& v : m.biciclistiArray) add(v, true);
    // A car queued behind one that a barrier holds waits as long as that one.
    for (int pass = 0; pass < 3; ++pass)
        for (Mover& a : out)
            for (const Mover& b : out) {
                if (&a == &b || b.delay <= a.delay) continue;
                V d = b.p - a.p;
                double along = dot(d, a.dir);
                if (along > 0 && along < 95 && std::fabs(cross(a.dir, d)) < 20) a.delay = b.delay;
            }
    return out;
}

// ---- Traffic as it will drive (--sweep) ----

constexpr int HORIZON = 300;            // frames looked ahead when waiting for traffic
constexpr double GATHER = 0.033;        // share of the gap to its cruising speed a road user closes each frame (measured)
constexpr double BARRIER_STOP = 48;     // a car held by a barrier stands this far short of the box's centre
constexpr double QUEUE_GAP = 85;        // a car held by the one ahead stands this far behind it
constexpr double FAR_QUEUE_GAP = 280;   // the same for a car that looks 250 px ahead

// Whether a barrier will be closed in each of the next HORIZON frames, counting down as its tick does.
std::vector<bool> closedAhead(const Senzor& b) {
    std::vector<bool> closed(HORIZON + 1);
    double time = b.time, pass = b.passTime;
    closed[0] = !b.isOpen();
    for (int t = 1; t <= HORIZON; ++t) {
        time -= 1;
        if (time < 0 && --pass < 0) {
            time = b.maxtime;
            pass = 30;
        }
        closed[t] = !(time < 0);
    }
    return closed;
}

// The length of a road user's round through the yard and back in past the far border.
double roundLength(const Mover& mv) {
    if (!mv.cyclist) return 1300;
    return std::fabs(mv.dir.x) > std::fabs(mv.dir.y) ? 1000 : 800;
}

// Where a road user stands after driving on straight, with as many wrap-arounds as that takes.
V wrappedAll(V q, bool cyclist) {
    double x0 = cyclist ? -100 : -200, x1 = cyclist ? 900 : 1200, y0 = cyclist ? -100 : -200, y1 = cyclist ? 700 : 1200;
    double wx = cyclist ? 1000 : 1300, wy = cyclist ? 800 : 1300;
    for (int i = 0; i < 8 && q.x > x1; ++i) q.x -= wx;
    for (int i = 0; i < 8 && q.x < x0; ++i) q.x += wx;
    for (int i = 0; i < 8 && q.y > y1; ++i) q.y -= wy;
    for (int i = 0; i < 8 && q.y < y0; ++i) q.y += wy;
    return q;
}

// Fills each road user's track: from its speed now it gathers speed towards the cruising speed,
// stops dead where its sensor meets a barrier that will then be closed or the road user ahead in
// its lane, and sets off again from rest once that lets go.
void forecastTraffic(Main& m, std::vector<Mover>& movers) {
    const double sc = m.masina ? m.masina->world_scale : 30.0;
    struct Gate {
        V p;
        double reach;  // half the box's size across a lane
        std::vector<bool> closed;
    };
    std::vector<Gate> gates;
    for (auto& b : m.senzori) {
        if (!b || !b->bodyB || !b->bodyB->GetFixtureList()) continue;
        b2AABB box;
        b->bodyB->GetFixtureList()->GetShape()->ComputeAABB(&box, b2Transform(b2Vec2(0, 0), b2Rot(0)), 0);
        b2Vec2 half = box.GetExtents();
        gates.push_back({px(b->position, sc), std::max(half.x, half.y) * sc, closedAhead(*b)});
    }
    const size_t n = movers.size();
    // Per road user: the barriers on its line and the road users ahead on it, as distances along it.
    std::vector<std::vector<std::pair<double, const Gate*>>> stops(n);
    std::vector<std::vector<std::pair<double, size_t>>> ahead(n);
    for (size_t i = 0; i < n; ++i) {
        const Mover& a = movers[i];
        double round = roundLength(a);
        for (const Gate& g : gates) {
            V d = g.p - a.p;
            if (std::fabs(cross(a.dir, d)) > g.reach + 15) continue;
            double at = dot(d, a.dir) - BARRIER_STOP;
            while (at < -10) at += round;  // already through it: met again after the wrap-around
            stops[i].push_back({at, &g});
        }
        for (size_t j = 0; j < n; ++j) {
            const Mover& b = movers[j];
            V d = b.p - a.p;
            if (j == i || dot(a.dir, b.dir) < 0.99 || std::fabs(cross(a.dir, d)) > 20) continue;
            double gap = dot(d, a.dir);
            while (gap <= 0) gap += round;
            ahead[i].push_back({gap, j});
        }
    }
    std::vector<double> d(n, 0), v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = movers[i].speed;
        movers[i].track.assign(HORIZON + 1, 0);
    }
    for (int t = 1; t <= HORIZON; ++t) {
        std::vector<double> next(n);
        for (size_t i = 0; i < n; ++i) {
            const Mover& a = movers[i];
            double limit = 1e18;
            for (auto& [at, g] : stops[i]) {
                double round = roundLength(a), s = at;
                while (s < d[i] - 10) s += round;
                if (g->closed[static_cast<size_t>(t)]) limit = std::min(limit, s);
            }
            for (auto& [gap, j] : ahead[i]) {
                double lead = gap + d[j] - d[i];
                if (lead > 0) limit = std::min(limit, d[i] + lead - (a.far ? FAR_QUEUE_GAP : QUEUE_GAP));
            }
            v[i] += (cruise(a.cyclist) - v[i]) * GATHER;
            next[i] = d[i] + v[i];
            if (next[i] > limit) {
                next[i] = std::max(d[i], limit);
                v[i] = 0;
            }
        }
        d = next;
        for (size_t i = 0; i < n; ++i) movers[i].track[static_cast<size_t>(t)] = d[i];
    }
}

// ---- Controller ----

struct Keys {
    bool up = false, down = false, left = false, right = false, space = false;
    // What the keys approximate: the wanted front wheel angle (radians, positive right) and the leg's direction.
    bool steering = false;
    double steer = 0;
    bool back = false;
};

struct Leg {
    Path path;
    bool back = false;
    bool toSpot = false;  // ends on the spot (the game says when it is reached)
    double chassisS = 0, refS = 0;
};

// Tuning, in level pixels and frames.
constexpr double FORWARD_TOP = 4.2, FORWARD_CORNER = 3.0;
constexpr double REVERSE_TOP = 1.8, REVERSE_CORNER = 1.3;
constexpr double CREEP = 0.7;         // last few pixels onto a point
constexpr double STOP_FRAMES = 8;     // speed allowed per pixel left: v <= s / STOP_FRAMES
// Reversing steers the trailer: a long look-ahead and a small fold keep the slow steering ahead of it.
constexpr double LOOKAHEAD = 70, REVERSE_LOOKAHEAD = 150;
constexpr double FOLD_GAIN = 1.5;      // how hard reversing pulls the fold to its target, per trailer length
constexpr double MAX_FOLD = 30 * DEG;  // fold target limit when reversing
constexpr double RUN_OUT = 250;
// How the truck gathers speed while its key is held (measured): each frame it closes this share of the
// gap to the speed it would end at, px per frame.
constexpr double FORWARD_PULL = 0.095, FORWARD_PULL_TOP = 4.9;
constexpr double REVERSE_PULL = 0.1, REVERSE_PULL_TOP = 3.2;

class Pilot {
public:
    Pilot(const Args& a) : args_(a) {}

    // Plans the legs from where the rig stands to spot n.
    void plan(Main& m, int n, const Rig& rig) {
        legs_.clear();
        leg_ = 0;
        auto spot = spotOf(m, n);
        if (!spot) return;
        spot_ = *spot;
        lastSpot_ = n >= m.spotCount();
        std::vector<Waypoint> pts = args_.route.count(n) ? args_.route.at(n) : std::vector<Waypoint>{};
        V last = pts.empty() ? rig.centre : pts.back().p;
        bool backIn = dot(last - spot_.p, spot_.d) > 0;
        double la = args_.approach.count(n) ? args_.approach.at(n) : args_.defaultApproach;
        approach_ = la;
        V entry = spot_.p + spot_.d * (backIn ? la : -la);
        // The entry point is left out when the route already comes in along the spot's line.
        V toLast = last - spot_.p;
        double along = dot(toLast, spot_.d) * (backIn ? 1 : -1);
        double across = std::fabs(cross(spot_.d, toLast));
        if (!(across < 10 && along > la * 0.5)) pts.push_back({entry, backIn});
        pts.push_back({spot_.p, backIn});
        buildLegs(rig.centre, pts, backIn ? spot_.d * -1 : spot_.d, la);
    }

    // Plans a second try: back off along the spot's line, then onto the spot again.
    void retry(const Rig& rig) {
        ++retries_;
        double la = approach_;
        bool backIn = legs_.empty() ? false : legs_.back().back;
        V off = spot_.p + spot_.d * (backIn ? la : -la);
        std::vector<Waypoint> pts{{off, !backIn}, {spot_.p, backIn}};
        buildLegs(rig.centre, pts, backIn ? spot_.d * -1 : spot_.d, la);
    }

    int retries() const { return retries_; }
    bool planned() const { return !legs_.empty(); }
    void setTraffic(std::vector<Mover> t) { traffic_ = std::move(t); }
    int heldFrames() const { return heldFrames_; }
    // The keys for this frame.
    Keys step(const Rig& rig, std::ostream* trace, int frame) {
        Keys k;
        if (legs_.empty()) return k;
        Leg& L = legs_[leg_];
        double dir = L.back ? -1 : 1;
        double w = dir * rig.speed;

        // Where along the leg: the chassis for the stop, the steering point for the look-ahead.
        L.chassisS = L.path.project(rig.centre, L.chassisS, 120);
        double rem = L.path.endS - L.chassisS;
        V ref = L.back ? rig.trailerAxle : rig.rearAxle;
        L.refS = L.path.project(ref, L.refS, 120);

        // Steering.
        double steerWanted;
        if (!L.back) {
            V target = L.path.at(L.refS + LOOKAHEAD);
            V to = target - ref;
            double alpha = angleFromTo(rig.fwd, to);
            steerWanted = std::atan(2 * rig.wheelbase * std::sin(alpha) / std::max(1.0, len(to)));
        } else {
            V target = L.path.at(L.refS + REVERSE_LOOKAHEAD);
            V to = target - ref;
            V motion = rig.trailerFwd * -1;
            double alpha = angleFromTo(motion, to);
            double curvature = 2 * std::sin(alpha) / std::max(1.0, len(to));
            double foldWanted = -std::asin(std::clamp(rig.trailerLen * curvature, -std::sin(MAX_FOLD), std::sin(MAX_FOLD)));
            double t = rig.wheelbase * (std::sin(rig.fold) / rig.trailerLen +
                                        FOLD_GAIN / rig.trailerLen * (rig.fold - foldWanted));
            steerWanted = std::atan(t);
        }
        const double maxSteer = PI / 6;
        steerWanted = std::clamp(steerWanted, -maxSteer, maxSteer);
        // The steering motor closes a tenth of the gap to its target each frame; pick the key whose
        // target brings the wheels nearest to the wanted angle, and keep the current one when it is close.
        int best = 0;
        double bestErr = 1e9;
        for (int choice : {-1, 0, 1}) {
            double next = rig.steer + (choice * maxSteer - rig.steer) * 0.1;
            double err = std::fabs(next - steerWanted);
            if (choice == lastSteer_) err -= 1.0 * DEG;
            if (err < bestErr) {
                bestErr = err;
                best = choice;
            }
        }
        lastSteer_ = best;
        k.left = best < 0;
        k.right = best > 0;
        k.steering = true;
        k.steer = steerWanted;
        k.back = L.back;

        // Speed.
        double top = L.back ? REVERSE_TOP : FORWARD_TOP;
        double corner = L.back ? REVERSE_CORNER : FORWARD_CORNER;
        if (L.path.turnWithin(L.chassisS - 40, 140) > 15 * DEG) top = std::min(top, corner);
        double wanted = rem <= 2 ? 0 : std::clamp(rem / STOP_FRAMES, CREEP, top);
        if (w < -0.2) {
            k.space = true;  // rolling the wrong way
        } else if (wanted == 0) {
            k.space = w > 0.05;
        } else if (w > wanted + 0.8) {
            k.space = true;
        } else if (w < wanted) {
            (L.back ? k.down : k.up) = true;
        }

        // Traffic: hold where the rig stands while going on would meet a road user that standing
        // still would not; once in a lane, drive on out of it.
        bool held = false;
        if (!traffic_.empty() && wanted > 0) {
            double vgo = std::max(std::fabs(w), L.back ? 1.4 : 3.0);
            bool wait = args_.sweep ? sweptConflict(sweep(L, rig), rig, false) && !sweptConflict({}, rig, true)
                                    : conflict(L, rig, vgo, false) && !conflict(L, rig, 0, true);
            if (wait) {
                held = true;
                k.up = k.down = false;
                k.space = std::fabs(w) > 0.05;
                ++heldFrames_;
            }
        }

        if (trace)
            *trace << frame << " leg " << leg_ << (L.back ? " back" : " fwd") << " pos " << rig.centre.x << ","
                   << rig.centre.y << " hdg " << headingOf(rig.fwd) / DEG << " fold " << rig.fold / DEG
                   << " v " << rig.speed << " rem " << rem << " steer " << rig.steer / DEG << "->"
                   << steerWanted / DEG << " keys " << (k.up ? "U" : "") << (k.down ? "D" : "")
                   << (k.left ? "L" : "") << (k.right ? "R" : "") << (k.space ? "S" : "") << " life "
                   << MasinaCuRemorca::life << (held ? " HOLD" : "");
        if (trace) {
            for (const Mover& mv : traffic_) *trace << " [" << static_cast<int>(mv.p.x) << "," << static_cast<int>(mv.p.y) << " u" << mv.u.x << "]";
            *trace << "\n";
        }

        // Leg changes and stops.
        bool still = std::fabs(rig.speed) < 0.15;
        if (rem <= 12 && still) {
            ++stillFrames_;
        } else {
            stillFrames_ = 0;
        }
        if (!L.toSpot && rem <= 12 && still) {
            // A turning point: the next leg sets off the other way.
            if (leg_ + 1 < legs_.size()) ++leg_;
            stillFrames_ = 0;
        } else if (L.toSpot && stillFrames_ > 20) {
            stalled_ = true;  // on the spot's point and still, but the game did not take it
        }
        if (still && rem > 12 && !held) {
            if (++stuckFrames_ > 150) stuck_ = true;
        } else {
            stuckFrames_ = 0;
        }
        return k;
    }

    bool stalledOnSpot() {
        if (!stalled_) return false;
        stalled_ = false;
        stillFrames_ = 0;
        return true;
    }
    bool stuck() const { return stuck_; }

private:
    // Where a road user that drove on straight stands once the wrap-around has brought it back in.
    static V wrapped(V q, bool cyclist) {
        if (cyclist) {
            if (q.x > 900) q.x -= 1000;
            if (q.x < -100) q.x += 1000;
            if (q.y > 700) q.y -= 800;
            if (q.y < -100) q.y += 800;
        } else {
            if (q.x > 1200) q.x -= 1300;
            if (q.x < -200) q.x += 1300;
            if (q.y > 1200) q.y -= 1300;
            if (q.y < -200) q.y += 1300;
        }
        return q;
    }

    // Whether a road user comes within its distance of the rig in the next HORIZON frames, the rig
    // going on along the leg at `vgo` px per frame, or standing where it is.
    bool conflict(const Leg& L, const Rig& rig, double vgo, bool standing) const {
        constexpr int HORIZON = 300;
        constexpr double HOLD_REACH = 50;  // a lane further ahead than this is not waited for yet
        std::vector<V> still{rig.centre, rig.centre + rig.fwd * 50, rig.hitch, rig.trailerAxle,
                             rig.trailerAxle - rig.trailerFwd * 45};
        for (const Mover& mv : traffic_) {
            bool entered = standing;
            for (int t = 0; t <= HORIZON; t += 3) {
                std::vector<V> pts;
                if (standing) {
                    pts = still;
                } else {
                    // The rig spreads along the path: the trailer behind the chassis forward, ahead of it reversing.
                    // It stops where the leg ends; the run-out beyond is only for looking ahead.
                    double s0 = std::min(L.chassisS + vgo * t, L.path.endS);
                    double lo = L.back ? -50 : -200, hi = L.back ? 200 : 50;
                    for (double k = lo; k <= hi; k += 20)
                        if (s0 + k >= 0) pts.push_back(L.path.at(s0 + k));
                    // Before the leg's start the rig is where it stands now.
                    if (s0 + lo < 0)
                        for (V q : still) pts.push_back(q);
                }
                double tt = std::max(0.0, t - mv.delay);
                V q = wrapped(mv.p + mv.u * tt, mv.cyclist);
                for (V p : pts) {
                    // A road user standing still may also stay where it is (the standing rig is only
                    // asked about road users that come to it).
                    if (mv.stopped && !standing && inTheWayOfStopped(mv, p)) return true;
                    if (!entered && std::fabs(cross(mv.dir, p - q)) < mv.side) {
                        // The rig reaches this road user's lane here: too far ahead to stop for it yet?
                        if (vgo * t > HOLD_REACH) break;
                        entered = true;
                    }
                    if (tooNear(mv, p, q, standing)) return true;
                }
                if (!entered && !standing && vgo * t > HOLD_REACH) break;
            }
        }
        return false;
    }

    // The rig's centreline as it will drive on along the leg from now (--sweep), every third frame:
    // it gathers speed as the keys make it, slows for corners and for the end of the leg as the speed
    // rule above does, and stops there; going forward the trailer follows its hitch round the corners
    // (cutting inside them), reversing it leads along the path, which is what the steering holds it to.
    struct Sweep {
        std::vector<std::vector<V>> pts;  // at frame 3k
        std::vector<double> travel;       // px driven by then
        int arrive = -1;                  // frame the last spot is reached: the level is over then
        bool back = false;
    };
    Sweep sweep(const Leg& L, const Rig& rig) const {
        Sweep sw;
        sw.back = L.back;
        const double dir = L.back ? -1 : 1;
        double s = L.chassisS, v = std::max(0.0, dir * rig.speed), travelled = 0;
        const double vmax = L.back ? REVERSE_PULL_TOP : FORWARD_PULL_TOP, gather = L.back ? REVERSE_PULL : FORWARD_PULL;
        const double hitchBack = dot(rig.centre - rig.hitch, rig.fwd);
        V T = rig.trailerAxle;
        for (int t = 0; t <= HORIZON; ++t) {
            V C = rig.centre, f = rig.fwd;
            if (t > 0) {
                double rem = L.path.endS - s;
                double top = L.back ? REVERSE_TOP : FORWARD_TOP;
                if (L.path.turnWithin(s - 40, 140) > 15 * DEG) top = std::min(top, L.back ? REVERSE_CORNER : FORWARD_CORNER);
                double wanted = rem <= 2 ? 0 : std::clamp(rem / STOP_FRAMES, CREEP, top);
                v = v < wanted ? std::min(wanted, v + (vmax - v) * gather) : wanted;
                double step = std::clamp(v, 0.0, std::max(0.0, rem));
                s += step;
                travelled += step;
                if (sw.arrive < 0 && L.toSpot && lastSpot_ && L.path.endS - s <= 10) sw.arrive = t;
                C = L.path.at(s);
                f = unit(L.path.at(s + 8) - L.path.at(s - 8)) * dir;
                if (!L.back) {
                    V H = C - f * hitchBack;
                    T = H - unit(H - T) * rig.trailerLen;
                }
            }
            if (t % 3) continue;
            std::vector<V> pts;
            if (t == 0) {
                pts = {rig.centre + rig.fwd * 40, rig.centre, rig.hitch, rig.trailerAxle,
                       rig.trailerAxle - rig.trailerFwd * 45};
            } else if (!L.back) {
                V H = C - f * hitchBack, tf = unit(H - T);
                pts = {C + f * 40, C, H, (H + T) * 0.5, T, T - tf * 45};
            } else {
                for (double k = -50; k <= 200; k += 20) pts.push_back(L.path.at(s + k));
            }
            sw.pts.push_back(pts);
            sw.travel.push_back(travelled);
        }
        return sw;
    }

    // Whether a road user comes within its distance of the swept rig, or of the rig standing where
    // it is, in the next HORIZON frames, each road user driving its forecast track (--sweep). Forward,
    // a lane is waited for only once it is near, as the plain forecast does; a reverse sets off only
    // when it can go all the way, since stopping half-way leaves the trailer turned off its line.
    bool sweptConflict(const Sweep& sw, const Rig& rig, bool standing) const {
        constexpr double HOLD_REACH = 50;  // a road further ahead than this is not waited for yet
        constexpr double ROAD_WIDTH = 100; // lanes this close side by side make one road
        std::vector<V> still{rig.centre, rig.centre + rig.fwd * 50, rig.hitch, rig.trailerAxle,
                             rig.trailerAxle - rig.trailerFwd * 45};
        // How far the rig drives before it first reaches each road user's lane.
        std::vector<double> reach(traffic_.size(), 1e18);
        if (!standing)
            for (size_t i = 0; i < traffic_.size(); ++i)
                for (size_t k = 0; k < sw.pts.size() && reach[i] > 1e17; ++k)
                    for (V p : sw.pts[k])
                        if (std::fabs(cross(traffic_[i].dir, p - traffic_[i].p)) < traffic_[i].side) {
                            reach[i] = sw.travel[k];
                            break;
                        }
        for (size_t i = 0; i < traffic_.size(); ++i) {
            const Mover& mv = traffic_[i];
            if (mv.track.size() < static_cast<size_t>(HORIZON + 1)) continue;
            // A road is entered as a whole: a lane is waited for once the rig is about to enter any
            // lane beside it, so that it does not stand in the near lane waiting for the far one.
            if (!standing && !sw.back) {
                double first = 1e18;
                for (size_t j = 0; j < traffic_.size(); ++j)
                    if (std::fabs(dot(mv.dir, traffic_[j].dir)) > 0.99 &&
                        std::fabs(cross(mv.dir, traffic_[j].p - mv.p)) < ROAD_WIDTH)
                        first = std::min(first, reach[j]);
                if (first > HOLD_REACH) continue;
            }
            for (int t = 0; t <= HORIZON; t += 3) {
                size_t k = static_cast<size_t>(t / 3);
                if (!standing && sw.arrive >= 0 && t > sw.arrive) break;
                const std::vector<V>& pts = standing ? still : sw.pts[k];
                V q = wrappedAll(mv.p + mv.dir * mv.track[static_cast<size_t>(t)], mv.cyclist);
                for (V p : pts) {
                    // One standing still now may also stay where it is (as the plain forecast assumes).
                    if (mv.stopped && !standing && inTheWayOfStopped(mv, p)) return true;
                    if (tooNear(mv, p, q, standing)) return true;
                }
            }
        }
        return false;
    }

    void buildLegs(V from, const std::vector<Waypoint>& pts, V finalDir, double lastStraight) {
        legs_.clear();
        leg_ = 0;
        stillFrames_ = stuckFrames_ = 0;
        V start = from;
        size_t i = 0;
        while (i < pts.size()) {
            bool back = pts[i].back;
            std::vector<V> v{start};
            while (i < pts.size() && pts[i].back == back) v.push_back(pts[i++].p);
            bool last = i == pts.size();
            Leg leg;
            leg.back = back;
            leg.toSpot = last;
            leg.path = roundCorners(v, args_.radius, last ? lastStraight * 0.6 : 0);
            leg.path.endS = leg.path.total();
            V runDir = last ? finalDir : unit(v.back() - v[v.size() - 2]);
            leg.path.add(v.back() + runDir * RUN_OUT);
            legs_.push_back(leg);
            start = v.back();
        }
    }

    const Args& args_;
    Spot spot_;
    bool lastSpot_ = false;
    double approach_ = 0;
    std::vector<Leg> legs_;
    size_t leg_ = 0;
    int lastSteer_ = 0;
    int stillFrames_ = 0, stuckFrames_ = 0;
    bool stalled_ = false, stuck_ = false;
    int retries_ = 0;
    std::vector<Mover> traffic_;
    int heldFrames_ = 0;
};

// ---- The script being written ----

class ScriptWriter {
public:
    void line(const std::string& l) {
        flush();
        lines_.push_back(l);
    }
    void frame() { ++pending_; }
    void flush() {
        if (pending_ > 0) lines_.push_back("frames " + std::to_string(pending_));
        pending_ = 0;
    }
    bool write(const std::string& path) {
        flush();
        std::ofstream out(path, std::ios::trunc);
        for (auto& l : lines_) out << l << "\n";
        out.close();
        return static_cast<bool>(out);
    }

private:
    std::vector<std::string> lines_;
    long pending_ = 0;
};

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "autopilot-XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

Options gameOptions(const Args& a, const fs::path& dataDir) {
    Options o;
    o.headless = true;
    o.screenW = a.screenW;
    o.screenH = a.screenH;
    o.screenGiven = true;
    o.dataDir = dataDir.string();
    return o;
}

// Leaves nothing of a run behind for the next one in this process.
void clearPlatform() {
    PhysicsWorld::release();
    platform::Timers::instance().clear();
    platform::Tweener::instance().clear();
    platform::Application::instance().reset();
    Main::resetKeys();
    Main::spacePress = false;
    // The game-wide state back to the values a new process starts with, so the check of the replay
    // runs as the test will: a drive that ended on a hit must not leave its sound flag behind.
    Main::hitIsPlaying = false;
    custom_contact_listener::hit = false;
    Main::currentLevel = 1;
    Main::currentCar = Main::selectableCar = Main::visibleCar = 1;
    Main::soundOn = true;
    Main::pauzaOn = Main::exitScreenPop = false;
    Main::steeringWheel = 0;
    Main::directionPedal = false;
}

void send(ScriptWriter& script, platform::Key key, const char* name, bool down) {
    if (down) sendKeyDown(key);
    else sendKeyUp(key);
    script.line(std::string("key ") + (down ? "down " : "up ") + name);
}

// ---- Touch mode: fingers on the on-screen panel ----

// One finger per control, so each keeps its own identifier for as long as it is held.
constexpr int ACC_FINGER = 1, WHEEL_FINGER = 2, BRAKE_FINGER = 3, SWITCH_FINGER = 4;
constexpr double WHEEL_REACH = 0.6;    // radius of the circling finger, share of the wheel's half size
constexpr double WHEEL_RATE = 45;      // most the wheel turns in a frame, degrees
constexpr double FINGER_STEP = 120;    // most the finger circles in a frame, degrees; the wheel drops 160
constexpr double WHEEL_MAX = 600;      // wheel angle limit aimed at, degrees; the wheel stops short of 620
constexpr double STEER_REQUEST = 0.6;  // steering request limit, radians (wheel degrees / 1000)
// The steering motors close a tenth of the gap to the request each frame, so the request leads the
// wanted wheel angle by this many times the gap that is left.
constexpr double STEER_LEAD = 4;
constexpr long SETTLE_FRAMES = 60;  // frames allowed for the wheel to return after the fingers lift

// The wheel as ScreenControl turns it, fed with the same touches: the controller knows what a finger
// move will do, and every frame the model is checked against the request the game wrote.
struct WheelModel {
    bool dragging = false;
    double tx = 0, ty = 0;  // finger relative to the wheel's centre, stage pixels
    double oldRot = 0, accr = 0, angle = 0, time = 0;

    static double fastDegrees(double y, double x) { return ScreenControl::arctan2(y, x) * 180 / M_PI; }
    void begin(double x, double y) {
        dragging = true;
        tx = x;
        ty = y;
        oldRot = fastDegrees(ty, tx);
    }
    void move(double x, double y) {
        tx = x;
        ty = y;
    }
    void end() { dragging = false; }
    void frame() {
        if (dragging) {
            time = 0;
            double rot = fastDegrees(ty, tx);
            double d = rot - oldRot;
            if (d > -160 && d < 160) accr = (d + accr) * 0.5;
            oldRot = rot;
            double step = std::fmod(accr + 360, 360);
            if (step >= 180) step -= 360;
            double next = angle + step;
            if (next > -620 && next < 620) angle = next;
        } else if (time == 5) {
            if (angle < 0) {
                angle += 20;
                if (angle + 20 > 0) angle = 0;
                else angle += 20;
            }
            if (angle > 0) {
                if (angle - 20 < 0) angle = 0;
                else angle -= 20;
            }
        } else {
            time += 1;
        }
    }
    double request() const { return angle * 0.001; }
};

// The true direction, in radians, whose fast angle (as the wheel measures it) is `deg` degrees.
double directionFor(double deg) {
    double target = deg * M_PI / 180;
    // The fast angle is within 0.071 rad of the true one and grows with it.
    double lo = target - 0.1, hi = target + 0.1;
    for (int i = 0; i < 60; ++i) {
        double mid = 0.5 * (lo + hi);
        if (wrap(ScreenControl::arctan2(std::sin(mid), std::cos(mid)) - target) < 0) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

std::shared_ptr<platform::Clip> panelOf(Main& m) {
    for (auto& c : m.children())
        if (c->name == "ScreenControl") return std::dynamic_pointer_cast<platform::Clip>(c);
    return nullptr;
}

// Drives the truck through the on-screen panel: the accelerator and the brake each held by a finger,
// the switch tapped to change direction, and a finger circling the wheel to the request wanted.
class TouchPanel {
public:
    // Finds the controls on the live panel, in stage coordinates after its start moved them.
    bool locate(Main& m, std::string& why) {
        auto art = panelOf(m);
        if (!art) {
            why = "the level shows no ScreenControl";
            return false;
        }
        auto wheel = art->clip("RotaryDial"), acc = art->clip("accPedal"), brake = art->clip("backPedal"),
             sw = art->clip("switchBtn");
        if (!wheel || !acc || !brake || !sw) {
            why = "ScreenControl lacks one of RotaryDial, accPedal, backPedal and switchBtn";
            return false;
        }
        // The wheel turns about its origin, the point ScreenControl measures the finger from.
        platform::Point c = art->localToGlobal({wheel->x(), wheel->y()});
        centre_ = {c.x, c.y};
        platform::Rect wb = wheel->getBounds(nullptr);
        reach_ = WHEEL_REACH * 0.5 * std::min(wb.width, wb.height);
        auto middle = [](const platform::Clip& k) {
            platform::Rect r = k.localBounds();
            platform::Point p = k.localToGlobal({r.x + r.width / 2, r.y + r.height / 2});
            return V{p.x, p.y};
        };
        acc_ = middle(*acc);
        brake_ = middle(*brake);
        switch_ = middle(*sw);
        start_ = centre_ + V{reach_, 0};
        // Each finger must land on its own control only: a touch inside two boxes works both.
        struct {
            const char* what;
            V p;
            const platform::Clip* own;
        } checks[] = {{"wheel", start_, wheel.get()},
                      {"accelerator", acc_, acc.get()},
                      {"brake", brake_, brake.get()},
                      {"switch", switch_, sw.get()}};
        for (auto& ck : checks)
            for (const platform::Clip* k : {wheel.get(), acc.get(), brake.get(), sw.get()})
                if (k->hitTestPoint(ck.p.x, ck.p.y) != (k == ck.own)) {
                    why = std::string("a touch on the ") + ck.what + " at " + coords(ck.p) + " would " +
                          (k == ck.own ? "miss it" : "also hit " + k->name);
                    return false;
                }
        art_ = art;
        located_ = true;
        return true;
    }
    bool located() const { return located_; }

    std::string describe() const {
        return "wheel centre " + coords(centre_) + " (finger " + fixed(reach_) + " px out), accelerator " +
               coords(acc_) + ", brake " + coords(brake_) + ", switch " + coords(switch_);
    }

    // Fingers for this frame: the pedals as the keys would be, the wheel toward the wanted request.
    bool apply(const Keys& k, const Rig* rig, ScriptWriter& script, std::string& why) {
        if (!wheelDown_) {
            wheelAt_ = touch(script, "begin", WHEEL_FINGER, start_);
            wheelDown_ = true;
            wheel_.begin(wheelAt_.x - centre_.x, wheelAt_.y - centre_.y);
        }
        if (k.steering && rig) steerToward(k.steer, rig->steer, script);

        bool wantAcc = k.up || k.down;
        bool forward = !k.back;
        if (wantAcc && Main::directionPedal != forward) {
            // The pedal picks its direction when pressed: let go, flip the switch, press again.
            if (accDown_) lift(script, ACC_FINGER, acc_, accDown_);
            touch(script, "begin", SWITCH_FINGER, switch_);
            touch(script, "end", SWITCH_FINGER, switch_);
            if (Main::directionPedal != forward) {
                why = "the switch did not change the direction";
                return false;
            }
        }
        // A parking clears the pedal's flag while its finger stays down; press it again.
        bool accWorking = accDown_ && (Main::isUp || Main::isDown);
        if (accDown_ && (!wantAcc || !accWorking)) lift(script, ACC_FINGER, acc_, accDown_);
        if (wantAcc && !accDown_) {
            press(script, ACC_FINGER, acc_, accDown_);
            if (!(forward ? Main::isUp : Main::isDown)) {
                why = "the accelerator at " + coords(acc_) + " did not respond";
                return false;
            }
        }
        bool brakeWorking = brakeDown_ && Main::spacePress;
        if (brakeDown_ && (!k.space || !brakeWorking)) lift(script, BRAKE_FINGER, brake_, brakeDown_);
        if (k.space && !brakeDown_) {
            press(script, BRAKE_FINGER, brake_, brakeDown_);
            if (!Main::spacePress) {
                why = "the brake at " + coords(brake_) + " did not respond";
                return false;
            }
        }
        return true;
    }

    // Every finger off the panel.
    void releaseAll(ScriptWriter& script) {
        if (wheelDown_) {
            touch(script, "end", WHEEL_FINGER, wheelAt_);
            wheelDown_ = false;
            wheel_.end();
        }
        if (accDown_) lift(script, ACC_FINGER, acc_, accDown_);
        if (brakeDown_) lift(script, BRAKE_FINGER, brake_, brakeDown_);
    }

    // After each game frame: the model turns as the wheel did, and must agree with the game's request.
    bool frameDone(std::string& why) {
        if (!located_ || gone_) return true;
        // The panel that left the stage with the level's end writes nothing more.
        auto art = art_.lock();
        if (!art || !art->onStage()) {
            gone_ = true;
            return true;
        }
        wheel_.frame();
        if (Main::steeringWheel != wheel_.request()) {
            why = "the wheel asks " + std::to_string(Main::steeringWheel) + " where its model asks " +
                  std::to_string(wheel_.request());
            return false;
        }
        return true;
    }
    bool wheelAtRest() const { return !wheel_.dragging && wheel_.angle == 0; }
    double wheelAngle() const { return wheel_.angle; }

private:
    static std::string fixed(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        return buf;
    }
    static std::string coords(V p) { return "(" + fixed(p.x) + ", " + fixed(p.y) + ")"; }

    // Sends a touch as the script will replay it: the coordinates as written, read back.
    V touch(ScriptWriter& script, const char* phase, int id, V p) {
        std::string xs = fixed(p.x), ys = fixed(p.y);
        platform::TouchEvent te;
        te.phase = phase[0] == 'b' ? platform::TouchPhase::Begin
                   : phase[0] == 'm' ? platform::TouchPhase::Move
                                     : platform::TouchPhase::End;
        te.touchPointID = id;
        te.stageX = std::stod(xs);
        te.stageY = std::stod(ys);
        platform::stage().touch(te);
        script.line(std::string("touch ") + phase + " " + std::to_string(id) + " " + xs + " " + ys);
        return {te.stageX, te.stageY};
    }
    void press(ScriptWriter& script, int id, V p, bool& down) {
        touch(script, "begin", id, p);
        down = true;
    }
    void lift(ScriptWriter& script, int id, V p, bool& down) {
        touch(script, "end", id, p);
        down = false;
    }

    // Circles the wheel finger so that the wheel heads for the request that brings the front wheels to
    // `wanted`, at most WHEEL_RATE a frame; the smoothing halves each finger step with the last one.
    void steerToward(double wanted, double steer, ScriptWriter& script) {
        double request = std::clamp(wanted + STEER_LEAD * (wanted - steer), -STEER_REQUEST, STEER_REQUEST);
        double target = std::clamp(request * 1000, -WHEEL_MAX, WHEEL_MAX);
        double step = std::clamp(target - wheel_.angle, -WHEEL_RATE, WHEEL_RATE);
        double d = std::clamp(2 * step - wheel_.accr, -FINGER_STEP, FINGER_STEP);
        double deg = wheel_.oldRot + d;
        if (deg > 180) deg -= 360;
        if (deg <= -180) deg += 360;
        double a = directionFor(deg);
        V p = centre_ + V{reach_ * std::cos(a), reach_ * std::sin(a)};
        if (fixed(p.x) == fixed(wheelAt_.x) && fixed(p.y) == fixed(wheelAt_.y)) return;
        wheelAt_ = touch(script, "move", WHEEL_FINGER, p);
        wheel_.move(wheelAt_.x - centre_.x, wheelAt_.y - centre_.y);
    }

    std::weak_ptr<platform::Clip> art_;
    bool located_ = false, gone_ = false;
    V centre_, start_, acc_, brake_, switch_;
    double reach_ = 0;
    V wheelAt_;
    bool wheelDown_ = false, accDown_ = false, brakeDown_ = false;
    WheelModel wheel_;
};

bool onScreen(Main& m, const std::string& name) {
    for (auto& c : m.children())
        if (c->name == name) return true;
    return false;
}

struct DriveResult {
    bool won = false;
    bool stopped = false;  // took the spots that --spots asked for
    std::vector<std::string> dumps;
    std::vector<int> spotFrames;  // frame on which each spot was reached
    int frames = 0;
    double life = 0;
    int retries = 0;
    int held = 0;             // frames spent waiting for traffic
    DriveFigures figures;     // what the drive asked: reversing, traffic met, tightest clearance
    std::string why;
};

// Delivers key changes against the game's own flags: a parking clears them behind our back.
void deliverKeys(const Keys& k, ScriptWriter& script) {
    struct {
        platform::Key key;
        const char* name;
        bool want;
        bool have;
    } table[] = {{platform::Key::Up, "Up", k.up, Main::isUp},
                 {platform::Key::Down, "Down", k.down, Main::isDown},
                 {platform::Key::Left, "Left", k.left, Main::isLeft},
                 {platform::Key::Right, "Right", k.right, Main::isRight},
                 {platform::Key::Space, "Space", k.space, Main::spacePress}};
    for (auto& e : table)
        if (e.want != e.have) send(script, e.key, e.name, e.want);
}

DriveResult drive(const Args& args, const std::string& command, ScriptWriter& script) {
    DriveResult res;
    TempDir data;
    if (data.path.empty()) {
        res.why = "cannot make a temporary data directory";
        return res;
    }
    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    GameHost host(gameOptions(args, data.path));
    std::string err;
    if (!host.start(err)) {
        res.why = err;
        return res;
    }
    Main& m = *host.main();
    // The replay fixes the random source before the level starts, so its traffic comes out the same.
    const long seed = args.seed >= 0 ? args.seed : args.level;
    platform::Random::seed(static_cast<uint64_t>(seed));
    withoutPromotion(m);
    if (!startLevel(m, args.level, err)) {
        res.why = err;
        return res;
    }
    if (args.touch)
        script.line("# Touch replay of level " + std::to_string(args.level) +
                    ": the on-screen wheel, pedals and switch only, no keys.");
    script.line("seed " + std::to_string(seed));
    script.line("level " + std::to_string(args.level));
    script.line("# Driven by the autopilot: " + command);
    if (!m.masina || !MasinaCuRemorca::remorcaMasina) {
        res.why = "the level has no truck";
        return res;
    }

    Pilot pilot(args);
    DriveMeter meter;
    TouchPanel panel;
    std::ostream* trace = args.trace ? &std::cerr : nullptr;
    int planned = 0;
    bool ended = false;
    long frames = 0;
    auto runFrame = [&] {
        platform::Clock::advance(1000.0 / 30.0);
        host.frame();
        script.frame();
        return panel.frameDone(err);
    };
    while (frames < args.maxFrames) {
        Keys k;
        std::optional<Rig> rig;
        if (m.levelRunning && m.gamePhase == "parcheazaTir") {
            rig = readRig(m);
            if (planned != m.parkingNumber) {
                pilot.plan(m, m.parkingNumber, *rig);
                planned = m.parkingNumber;
                if (!pilot.planned()) {
                    res.why = "level has no spot " + std::to_string(m.parkingNumber);
                    break;
                }
            }
            if (pilot.stalledOnSpot()) {
                if (pilot.retries() >= 3) {
                    res.why = "spot " + std::to_string(m.parkingNumber) + " not taken after 3 tries";
                    break;
                }
                std::cerr << "autopilot: spot " << m.parkingNumber << " missed at frame " << host.frames()
                          << ", backing off for another try\n";
                pilot.retry(*rig);
            }
            if (pilot.stuck()) {
                res.why = "stuck at " + std::to_string(static_cast<int>(rig->centre.x)) + "," +
                          std::to_string(static_cast<int>(rig->centre.y)) + " on the way to spot " +
                          std::to_string(m.parkingNumber) + " (add route points)";
                break;
            }
            std::vector<Mover> traffic = readTraffic(m);
            if (args.sweep) forecastTraffic(m, traffic);
            pilot.setTraffic(std::move(traffic));
            k = pilot.step(*rig, trace, host.frames() + 1);
        }
        if (args.touch) {
            // The panel starts on its first frame on the stage; touches before that go unseen.
            if (m.levelRunning && host.frames() >= 1) {
                if (!panel.located()) {
                    if (!panel.locate(m, err)) {
                        res.why = err;
                        break;
                    }
                    script.line("# Touch controls in stage pixels: " + panel.describe());
                }
                if (!panel.apply(k, rig ? &*rig : nullptr, script, err)) {
                    res.why = err;
                    break;
                }
                if (trace) *trace << "  wheel " << panel.wheelAngle() << " deg\n";
            }
        } else if (m.levelRunning) {
            deliverKeys(k, script);
        }

        meter.sample(m);
        int spotBefore = m.parkingNumber;
        bool agreed = runFrame();
        ++frames;
        if (!agreed) {
            res.why = err;
            break;
        }

        if (m.levelRunning && m.parkingNumber != spotBefore) {
            res.spotFrames.push_back(host.frames());
            script.line("# spot " + std::to_string(spotBefore) + " reached");
            script.line("dump");
            res.dumps.push_back(dumpJson(m, host.frames()));
        }
        if (!m.levelRunning) {
            ended = true;
            break;
        }
        if (args.spots > 0 && static_cast<int>(res.spotFrames.size()) >= args.spots) {
            res.stopped = true;
            break;
        }
    }
    res.frames = host.frames();
    res.retries = pilot.retries();
    meter.ended(host.frames());
    res.figures = meter.figures();
    res.held = pilot.heldFrames();
    if (res.stopped) {
        // Everything let go; the wheel holds, then returns to straight before the last look.
        if (args.touch) {
            script.line("# every finger lifts; the wheel holds for five frames, then returns");
            panel.releaseAll(script);
        } else {
            deliverKeys(Keys{}, script);
        }
        for (long n = 0; !panel.wheelAtRest() && n < SETTLE_FRAMES; ++n)
            if (!runFrame()) {
                res.why = err;
                res.stopped = false;
                return res;
            }
        for (int i = 0; i < 2; ++i)
            if (!runFrame()) {
                res.why = err;
                res.stopped = false;
                return res;
            }
        if (!panel.wheelAtRest()) {
            res.why = "the wheel did not return to straight after the fingers lifted";
            res.stopped = false;
            return res;
        }
        script.line("dump");
        res.dumps.push_back(dumpJson(m, host.frames()));
        res.frames = host.frames();
        res.life = MasinaCuRemorca::life;
        return res;
    }
    if (!ended) {
        if (res.why.empty()) res.why = "no result after " + std::to_string(args.maxFrames) + " frames";
        return res;
    }
    // The result screen is up; two more frames and the final state.
    for (int i = 0; i < 2; ++i)
        if (!runFrame()) {
            res.why = err;
            return res;
        }
    script.line("dump");
    res.dumps.push_back(dumpJson(m, host.frames()));
    res.frames = host.frames();
    res.life = MasinaCuRemorca::life;
    res.won = onScreen(m, "Win") || onScreen(m, "Congratulations");
    if (!res.won) res.why = "the level ended without a win (life " + std::to_string(MasinaCuRemorca::life) + ")";
    return res;
}

// Runs the written script through the headless runner and compares its dumps with the drive's.
bool verify(const Args& args, const std::vector<std::string>& expected, std::string& why) {
    TempDir data;
    if (data.path.empty()) {
        why = "cannot make a temporary data directory";
        return false;
    }
    Options o = gameOptions(args, data.path);
    o.script = args.out;
    // The replay runs as the tests run it, with a feed of its own for the levels above the third.
    TestHttpServer feed([](const std::string&) {
        TestHttpServer::Reply r;
        r.body = "<mobilegames/>";
        return r;
    });
    o.feedBase = feed.base();
    std::ostringstream out;
    int rc = runHeadless(o, out);
    if (rc != 0) {
        why = "the headless run of " + args.out + " exited with " + std::to_string(rc);
        return false;
    }
    std::vector<std::string> got;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) got.push_back(l);
    if (got.size() != expected.size()) {
        why = "the replay printed " + std::to_string(got.size()) + " dumps, the drive " +
              std::to_string(expected.size());
        return false;
    }
    // The drive has no promotion panel, the replay fetches its feed: what only the network and the ads
    // touch is left out of the comparison.
    auto comparable = [](nlohmann::json d) {
        if (d.is_discarded()) return d;
        d.erase("isOnline");
        if (d.contains("events")) {
            nlohmann::json kept = nlohmann::json::array();
            for (auto& e : d["events"]) {
                std::string t = e.is_string() ? e.get<std::string>() : "";
                if (t.rfind("http ", 0) != 0 && t.rfind("ad ", 0) != 0 && t != "sound-stop-all" &&
                    t.rfind("sound Music", 0) != 0)
                    kept.push_back(e);
            }
            d["events"] = kept;
        }
        return d;
    };
    for (size_t i = 0; i < got.size(); ++i) {
        auto a = comparable(nlohmann::json::parse(got[i], nullptr, false));
        auto b = comparable(nlohmann::json::parse(expected[i], nullptr, false));
        if (a.is_discarded() || a != b) {
            why = "dump " + std::to_string(i + 1) + " of the replay differs from the drive:\n  drive:  " + expected[i] +
                  "\n  replay: " + got[i];
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto args = parseArgs(argc, argv, error);
    if (!args) {
        std::fprintf(stderr, "autopilot: %s\n%s", error.c_str(), USAGE);
        return 2;
    }
    fs::path dir = fs::path(args->out).parent_path();
    std::error_code ec;
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "autopilot: no directory %s for the script\n", dir.string().c_str());
        return 2;
    }
    // The command goes into the script, so the replay can be driven again after a change to the game.
    std::string command = "autopilot";
    for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
    ScriptWriter script;
    DriveResult res;
    try {
        res = drive(*args, command, script);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "autopilot: %s\n", e.what());
        return 1;
    }
    if (!res.won && !res.stopped) {
        std::fprintf(stderr, "autopilot: level %d: %s (frame %d)\n", args->level, res.why.c_str(), res.frames);
        return 1;
    }
    if (!script.write(args->out)) {
        std::fprintf(stderr, "autopilot: cannot write %s\n", args->out.c_str());
        return 1;
    }
    clearPlatform();
    std::string why;
    if (!verify(*args, res.dumps, why)) {
        std::fprintf(stderr, "autopilot: %s\n", why.c_str());
        return 1;
    }
    if (res.stopped)
        std::printf("level %d: stopped after %d spot%s, %d frames in all, spots at frames", args->level, args->spots,
                    args->spots == 1 ? "" : "s", res.frames);
    else
        std::printf("level %d: won in %d frames, spots at frames", args->level, res.frames);
    for (int f : res.spotFrames) std::printf(" %d", f);
    std::printf(", life %.0f, %d retries; %s replays the same\n", res.life, res.retries, args->out.c_str());
    // The figures of the level's difficulty.
    const DriveFigures& f = res.figures;
    std::printf("level %d: %d frames, %d reversing, traffic met %zu, waited %d frames, tightest clearance %.1f px"
                " (frame %d, rig at %.0f,%.0f)\n",
                args->level, f.frames, f.reversing, f.met, res.held, f.clearance, f.tightFrame, f.tightX, f.tightY);
    return 0;
}
