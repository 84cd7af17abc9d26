// A picture of float RGBA texels, as GL tests upload it into a PassTexture and read it back. Plain
// data: it needs no context.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace qor::test {

using Vec4 = std::array<float, 4>;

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

} // namespace qor::test
