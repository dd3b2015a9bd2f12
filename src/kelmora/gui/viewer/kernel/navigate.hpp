// The arithmetic of navigating the 3D view: reading the held modifier from a window-system
// state, moving and scaling the cube of view limits, and the zoom-box factor. Plain C++.
#pragma once

#include <array>
#include <string>

namespace kx::navigate {

using Vec3 = std::array<double, 3>;
using Limits = std::array<std::array<double, 2>, 3>;  // (lo, hi) for x, y, z

enum class Windowing { X11, Windows, Mac };

// The Alt (Option) bit of a pointer event's state on each window system: X11 Mod1 0x0008,
// Windows 0x20000 (there 0x0008 is Num Lock), macOS 0x0010 (there 0x0008 is Command).
long alt_mask(Windowing w);

// "ctrl", "shift", "alt" or "" for a key text (any case) and a state bit field. Control wins
// over Shift and Shift over Alt.
std::string modifier(const std::string& key, long state, Windowing w);

Vec3 centre(const Limits& l);
// Every interval moved by d.
Limits shifted(const Limits& l, const Vec3& d);
// Every half-length times factor about c.
Limits scaled(const Limits& l, double factor, const Vec3& c);

// A view direction u made square to w and unit length: false when w is zero or u is parallel
// to it (nothing is written then).
bool orthonormal(const Vec3& towards_eye, const Vec3& up, Vec3& w, Vec3& u);

// The zoom-box factor: the larger of bw / width and bh / height.
double box_factor(double bw, double bh, double width, double height);

}  // namespace kx::navigate
