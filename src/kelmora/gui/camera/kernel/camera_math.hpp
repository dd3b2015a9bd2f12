// The orientation of a 3D view as two unit vectors, and its turns. Model space is
// right-handed with z vertical; w points from the model towards the eye and up is the
// screen's upward direction. Conversions to and from elevation, azimuth and roll follow
// Matplotlib's Axes3D.view_init, elevations beyond 90 degrees included. Angles are degrees
// except for rotate, which takes radians. Nothing is clamped and nothing raises: a view
// turns over the top, upside down and about the line of sight any number of times.
#pragma once
#include <array>

namespace kx::camera {

using Vec = std::array<double, 3>;

inline constexpr double kDegPerPixel = 0.4;
inline constexpr double kDefaultElev = 25.0, kDefaultAzim = -60.0, kDefaultRoll = 0.0;

Vec cross(const Vec& a, const Vec& b);
double dot(const Vec& a, const Vec& b);

// v / |v|; a zero vector (or one whose length is not a number) comes back unchanged.
Vec unit(const Vec& v);

// v turned by `angle` radians about `axis` (any length; a zero axis gives v cos(angle)).
Vec rotate(const Vec& v, const Vec& axis, double angle);

// Matplotlib's screen-right and screen-up vectors before roll for the eye direction w; the
// vertical points down for elevations beyond +-90 degrees.
struct Frame {
  Vec u0, v0;
};
Frame unrolled(const Vec& w, double elev);

struct View {
  Vec w, up;
  Vec right() const { return unit(cross(up, w)); }
};

View from_angles(double elev, double azim, double roll);

struct Angles {
  double elev, azim, roll;
};
// Elevation within [-90, 90], azimuth and roll within [-180, 180]; views along the
// vertical are moved off the pole by about 1.4e-6 radians first.
Angles angles(const View& v);

// Where the model direction p points on the screen: (right, up).
std::array<double, 2> screen(const View& v, const Vec& p);

// Turns for a drag of (dx, dy) pixels (y up), `deg_per_pixel` degrees a pixel: about the
// vertical (turntable) or about up, then tilted about right.
void orbit(View& v, double dx, double dy, bool turntable, double deg_per_pixel = kDegPerPixel);

// The free tumble of a ball of `radius` pixels for a pointer move from (x0, y0) to
// (x1, y1), pixels from the middle of the view; from 0.75 radius outwards it blends into a
// roll about the middle, which alone remains beyond 1.1 radius.
void trackball(View& v, double x0, double y0, double x1, double y1, double radius,
               double deg_per_pixel = kDegPerPixel);

// Turns the view about the line of sight: the model turns anticlockwise on the screen.
void roll(View& v, double degrees);

}  // namespace kx::camera
