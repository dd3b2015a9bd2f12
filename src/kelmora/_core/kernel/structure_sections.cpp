// Cross-section values of the common shapes, in the order area, iy, iz, j, ky, kz. Local y is
// the height direction (the member's `up`), so iz = b h^3 / 12 resists bending in that plane.
#include <algorithm>
#include <cmath>
#include <string>

#include "structure_model.hpp"

namespace kx::structure {
namespace {

void positive(double v, const char* name) {
    if (!(v > 0) || !std::isfinite(v))
        throw kx::fe::InputError(std::string("section dimension ") + name + " must be a finite number greater than zero");
}

}  // namespace

Section section_rectangle(double h, double b) {
    positive(h, "h");
    positive(b, "b");
    // Saint-Venant's torsion constant of a rectangle (Roark's series fit, within 0.1 %).
    const double a = std::max(h, b) / 2, c = std::min(h, b) / 2;
    const double r = c / a;
    const double j = a * c * c * c * (16.0 / 3.0 - 3.36 * r * (1 - std::pow(r, 4) / 12));
    return {b * h, h * b * b * b / 12, b * h * h * h / 12, j, 5.0 / 6.0, 5.0 / 6.0};
}

Section section_circle(double d) {
    positive(d, "d");
    const double i = M_PI * std::pow(d, 4) / 64;
    return {M_PI * d * d / 4, i, i, 2 * i, 0.9, 0.9};
}

Section section_tube(double d, double t) {
    positive(d, "d");
    positive(t, "t");
    if (!(t < d / 2)) throw kx::fe::InputError("tube wall thickness must be between 0 and half the diameter");
    const double di = d - 2 * t;
    const double i = M_PI * (std::pow(d, 4) - std::pow(di, 4)) / 64;
    return {M_PI * (d * d - di * di) / 4, i, i, 2 * i, 0.5, 0.5};
}

Section section_i(double h, double b, double tw, double tf) {
    positive(h, "h");
    positive(b, "b");
    positive(tw, "tw");
    positive(tf, "tf");
    if (!(tw < b) || !(2 * tf < h)) throw kx::fe::InputError("I-section dimensions are inconsistent");
    const double hw = h - 2 * tf;  // clear web height
    const double area = 2 * b * tf + hw * tw;
    const double iz = (b * h * h * h - (b - tw) * hw * hw * hw) / 12;
    const double iy = (2 * tf * b * b * b + hw * tw * tw * tw) / 12;
    // Thin-walled open section: sum of b t^3 / 3 over the walls' centre lines.
    const double j = (2 * b * tf * tf * tf + (h - tf) * tw * tw * tw) / 3;
    // Shear along y is carried by the web (depth times web thickness); along z by the flanges.
    const double ky = std::min(1.0, h * tw / area);
    const double kz = std::min(1.0, 5.0 / 6.0 * 2 * b * tf / area);
    return {area, iy, iz, j, ky, kz};
}

}  // namespace kx::structure
