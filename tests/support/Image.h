// A picture of float RGBA texels, as GL tests upload it into a PassTexture and read it back, and
// its 8-bit form. Plain data: it needs no context.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace qor::test {

using Vec4 = std::array<float, 4>;
using Rgba8 = std::array<uint8_t, 4>;

namespace detail {

// The type of the first parameter of a lambda (or any object with one call operator).
template <class F> struct FirstParameter : FirstParameter<decltype(&F::operator())> {};
template <class C, class R, class A, class... Rest> struct FirstParameter<R (C::*)(A, Rest...) const> {
    using Type = A;
};
template <class C, class R, class A, class... Rest> struct FirstParameter<R (C::*)(A, Rest...)> { using Type = A; };

} // namespace detail

// Texels row by row, bottom row first, as glTexImage2D and glReadPixels order them.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Vec4> texels;

    Image(int w, int h, Vec4 fill = {0, 0, 0, 0}) : width(w), height(h), texels(size_t(w) * size_t(h), fill) {}

    // Every texel from `texel`, which takes either the texel's integer position, texel(int x, int y),
    // or its centre in 0..1, texel(float u, float v): the type of its first parameter decides.
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<Vec4, F&, int, int>>>
    Image(int w, int h, F&& texel) : Image(w, h) {
        using First = std::decay_t<typename detail::FirstParameter<std::decay_t<F>>::Type>;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if constexpr (std::is_floating_point_v<First>)
                    at(x, y) = texel((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
                else
                    at(x, y) = texel(x, y);
            }
    }

    Vec4& at(int x, int y) { return texels[size_t(y) * size_t(width) + size_t(x)]; }
    const Vec4& at(int x, int y) const { return texels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A channel as an 8-bit picture holds it: clamped to 0..1, the nearest of its 256 levels.
inline uint8_t unorm8(float value) {
    return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// An 8-bit texel as floats, each channel value / 255.
inline Vec4 fromRgba8(const Rgba8& texel) {
    return {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
}

// Every texel of `image` in 8 bits (unorm8), in the same order.
inline std::vector<Rgba8> toRgba8(const Image& image) {
    std::vector<Rgba8> out(image.texels.size());
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t c = 0; c < 4; ++c) out[i][c] = unorm8(image.texels[i][c]);
    return out;
}

} // namespace qor::test
