#include "Performer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qor {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Width of the antialiased edge in pixels.
constexpr double kEdge = 1.5;

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// A direction `angle` radians from straight down, counter-clockwise (figure space, y up).
Vec down(double angle) { return {std::sin(angle), -std::cos(angle)}; }

Vec rotateAbout(Vec p, Vec centre, double angle) {
    const Vec d = p - centre;
    const double c = std::cos(angle), s = std::sin(angle);
    return {centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c};
}

struct Colour {
    double r, g, b;
};

// One part of the body: a capsule (segment a-b with radius) or, with ry > 0, an ellipse centred
// at a. Coordinates are in figure units: feet at y = 0, top of the head at y = 1.
struct Part {
    Vec a, b;
    double radius;
    double ry; // ellipse only
    Colour colour;
};

// Signed distance in figure units and a 0..1 "roundness" for shading (1 on the axis, 0 on the rim).
void capsuleDistance(const Part& part, Vec p, double& distance, double& roundness) {
    if (part.ry > 0.0) {
        // Distance to an ellipse, approximated by scaling to a circle: exact on the axes and
        // good enough for an antialiased edge of a head.
        const Vec d = p - part.a;
        const double nx = d.x / part.radius, ny = d.y / part.ry;
        const double k = std::sqrt(nx * nx + ny * ny);
        const double scale = std::min(part.radius, part.ry);
        distance = (k - 1.0) * scale;
        roundness = std::max(0.0, 1.0 - k);
        return;
    }
    const Vec ab = part.b - part.a;
    const double length2 = dot(ab, ab);
    const double t = length2 > 0.0 ? std::clamp(dot(p - part.a, ab) / length2, 0.0, 1.0) : 0.0;
    const Vec q = part.a + ab * t;
    const double axis = std::sqrt(dot(p - q, p - q));
    distance = axis - part.radius;
    roundness = std::max(0.0, 1.0 - axis / part.radius);
}

const Colour kSkin{0.87, 0.66, 0.52};
const Colour kHair{0.25, 0.16, 0.10};
const Colour kShirt{0.16, 0.42, 0.80};
const Colour kShirtStripe{0.92, 0.90, 0.82};
const Colour kTrousers{0.20, 0.20, 0.26};
const Colour kShoes{0.09, 0.07, 0.06};

// The pose at `t` seconds, back to front.
std::vector<Part> pose(double t) {
    const double tau = 2.0 * kPi;
    const double sway = 0.07 * std::sin(tau * t / 2.0); // torso lean, 2 s
    const double step = std::sin(tau * t / 1.4);        // leg cycle, 1.4 s
    const double bob = 0.012 * std::fabs(step);
    const Vec hip{0.02 * std::sin(tau * t / 2.0), 0.50 + bob};

    auto torsoPoint = [&](Vec p) { return rotateAbout(p + Vec{hip.x, bob}, hip, sway); };
    const Vec chest = torsoPoint({0.0, 0.74});
    const Vec neckBase = torsoPoint({0.0, 0.79});
    const Vec neckTop = torsoPoint({0.0, 0.85});
    const Vec headCentre = torsoPoint({0.0, 0.915});
    const Vec shoulderL = torsoPoint({-0.125, 0.755});
    const Vec shoulderR = torsoPoint({0.125, 0.755});

    // Right arm (viewer's right) waves above the head; left arm swings low.
    const double waveUpper = 2.35 + 0.30 * std::sin(tau * t / 1.2);
    const double waveLower = waveUpper + 0.55 * std::sin(tau * t / 1.2 + 1.3);
    const Vec elbowR = shoulderR + down(waveUpper) * 0.17;
    const Vec handR = elbowR + down(waveLower) * 0.16;
    const double swingUpper = -0.35 * std::sin(tau * t / 1.6) - 0.15;
    const double swingLower = swingUpper - 0.35 - 0.25 * std::sin(tau * t / 1.6 + 0.8);
    const Vec elbowL = shoulderL + down(swingUpper) * 0.17;
    const Vec handL = elbowL + down(swingLower) * 0.16;

    // Legs step in opposite phase; the knee bends while the leg swings forward.
    auto leg = [&](double side, double phase, std::vector<Part>& parts) {
        const Vec top{hip.x + side * 0.055, hip.y - 0.02};
        const double thigh = 0.30 * phase;
        const double bend = 0.55 * std::max(0.0, phase);
        const Vec knee = top + down(thigh) * 0.24;
        const Vec ankle = knee + down(thigh - bend) * 0.22;
        const Vec toe = ankle + Vec{side * 0.02 + 0.05, -0.005};
        parts.push_back({top, knee, 0.05, 0.0, kTrousers});
        parts.push_back({knee, ankle, 0.04, 0.0, kTrousers});
        parts.push_back({ankle, toe, 0.026, 0.0, kShoes});
    };

    std::vector<Part> parts;
    parts.push_back({shoulderL, elbowL, 0.036, 0.0, kShirt}); // back arm
    parts.push_back({elbowL, handL, 0.030, 0.0, kSkin});
    parts.push_back({handL, handL, 0.034, 0.0, kSkin});
    leg(-1.0, step, parts);
    leg(1.0, -step, parts);
    parts.push_back({hip, chest, 0.095, 0.0, kShirt});
    parts.push_back({shoulderL, shoulderR, 0.048, 0.0, kShirt});
    parts.push_back(
        {torsoPoint({-0.07, 0.62}), torsoPoint({0.07, 0.62}), 0.022, 0.0, kShirtStripe});
    parts.push_back(
        {torsoPoint({-0.06, 0.49}), torsoPoint({0.06, 0.49}), 0.03, 0.0, kShoes}); // belt
    parts.push_back({neckBase, neckTop, 0.028, 0.0, kSkin});
    parts.push_back({headCentre, headCentre, 0.062, 0.075, kSkin});
    parts.push_back({torsoPoint({0.0, 0.965}), torsoPoint({0.0, 0.965}), 0.058, 0.03, kHair});
    parts.push_back({shoulderR, elbowR, 0.036, 0.0, kShirt}); // front arm
    parts.push_back({elbowR, handR, 0.030, 0.0, kSkin});
    parts.push_back({handR, handR, 0.034, 0.0, kSkin});
    return parts;
}

} // namespace

RgbaImage Performer::draw(double seconds, int width, int height) {
    RgbaImage image(width, height);
    if (image.empty()) return image;

    // Pixels per figure unit: 80 % of the height, unless the raised arm (about ±0.55 units
    // from the centre) would leave a narrow frame.
    const double scale = std::min(0.8 * height, 0.85 * width / 1.1);
    const double centreX = 0.5 * width;
    const double feetY = 0.5 * height + 0.5 * scale; // row of figure y = 0, rows counted down

    // Premultiplied float accumulation, composited back to front.
    std::vector<float> buffer(size_t(width) * size_t(height) * 4, 0.0f);
    const double edge = kEdge / scale; // the edge width in figure units

    for (const Part& part : pose(seconds)) {
        const double reach = std::max(part.radius, part.ry) + edge;
        const double x0 = std::min(part.a.x, part.b.x) - reach,
                     x1 = std::max(part.a.x, part.b.x) + reach;
        const double y0 = std::min(part.a.y, part.b.y) - reach,
                     y1 = std::max(part.a.y, part.b.y) + reach;
        const int px0 = std::max(0, int(std::floor(centreX + x0 * scale)));
        const int px1 = std::min(width - 1, int(std::ceil(centreX + x1 * scale)));
        const int py0 = std::max(0, int(std::floor(feetY - y1 * scale)));
        const int py1 = std::min(height - 1, int(std::ceil(feetY - y0 * scale)));
        for (int py = py0; py <= py1; ++py) {
            for (int px = px0; px <= px1; ++px) {
                const Vec p{(px + 0.5 - centreX) / scale, (feetY - (py + 0.5)) / scale};
                double distance, roundness;
                capsuleDistance(part, p, distance, roundness);
                const double coverage = std::clamp(0.5 - distance / edge, 0.0, 1.0);
                if (coverage <= 0.0) continue;
                // Rounded-limb shading with light from the upper left, plus a slow vertical
                // gradient, so that luma varies across every part.
                const Vec normal = p - part.a;
                const double side = std::clamp(-normal.x * 4.0 + normal.y * 2.0, -1.0, 1.0);
                const double shade = std::clamp(0.55 + 0.45 * std::sqrt(roundness) + 0.12 * side +
                                                    0.08 * (p.y - 0.5),
                                                0.0, 1.25);
                float* out = buffer.data() + (size_t(py) * size_t(width) + size_t(px)) * 4;
                const float a = float(coverage);
                const float keep = 1.0f - a;
                out[0] = float(std::min(1.0, part.colour.r * shade)) * a + out[0] * keep;
                out[1] = float(std::min(1.0, part.colour.g * shade)) * a + out[1] * keep;
                out[2] = float(std::min(1.0, part.colour.b * shade)) * a + out[2] * keep;
                out[3] = a + out[3] * keep;
            }
        }
    }

    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
        const float* in = buffer.data() + i * 4;
        uint8_t* out = image.data() + i * 4;
        const float a = std::clamp(in[3], 0.0f, 1.0f);
        out[3] = uint8_t(std::lround(a * 255.0f));
        // A pixel whose coverage rounds to nothing carries no colour either.
        if (out[3] == 0) continue;
        for (int c = 0; c < 3; ++c) {
            out[c] = uint8_t(std::lround(std::clamp(in[c] / a, 0.0f, 1.0f) * 255.0f));
        }
    }
    return image;
}

} // namespace qor
