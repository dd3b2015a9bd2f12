// Shared pieces of the kelmora.sketch bindings: conversions between the sketch records
// (dictionaries, lists, NumPy arrays) and the plane geometry kernel, and the operations
// one binding file calls in another.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kx_py.hpp"
#include "sketch2d.hpp"

namespace kx::sketch::bind {

using py::Obj;

// ---- conversions (convert.cpp) ------------------------------------------------------------

// d.get(key, fallback) of a record.
Obj get(const Obj& d, const char* key, Obj fallback = py::none());
// Whether o is the text s.
bool is_text(const Obj& o, const char* s);
// float(o), or nothing where float() refuses the value (wrong kind, or text that is no number).
std::optional<double> try_float(const Obj& o);
// A point: elements 0 and 1 of any pair, list or array.
Pt pt_of(const Obj& p);
// Rows of an array-like with two columns (more columns: the first two are read).
Poly poly_of(const Obj& p);
Obj pair_of(Pt p);                 // the tuple (u, v)
Obj vec_of(Pt p);                  // a new float array of shape (2,)
Obj array_of(const Poly& p);       // a new float array of shape (m, 2)
// The sketch's entities ("entities" absent or None: none).
std::vector<Obj> entities_of(const Obj& sk);
// Whether a record carries a true "construction".
bool construction(const Obj& e);
// Message of a value, missing-key or wrong-type error raised by f, else nothing; any
// other failure passes through.
std::optional<std::string> refusal_text(const std::function<void()>& f);

// ---- the sketch record (record.cpp) ----------------------------------------------------

using Vec3 = std::array<double, 3>;
struct Frame {
  Vec3 origin, u, v, n;
};
bool has_frame(const Obj& sk);
// Whether plane is one of the principal plane names "XY", "YZ", "XZ".
bool principal_plane(const Obj& plane);
// The sketch's "offset" (missing, None or 0: 0.0).
double offset_of(const Obj& sk);
Frame frame_of(const Obj& sk);
std::vector<Vec3> to_model(const Obj& sk, const Poly& uv);
bool is_primitive(const Obj& e);

// Point positions by id: "O" at the origin, then every point entity in list order.
struct PointTable {
  Obj index;  // dict: id -> position in ids/pos
  std::vector<Obj> ids;
  std::vector<Pt> pos;
  int find(const Obj& id) const;  // -1 when absent
  Pt at(const Obj& id) const;     // KeyError(id) when absent
};
PointTable point_table(const Obj& sk);

// ---- closed legacy shapes (legacy.cpp) ------------------------------------------------

double num_field(const Obj& e, const char* key, bool positive);
// Fields read with worded refusals, in reading order: circle (xc, yc, r), rectangle
// (x, y, w, h), slot (x1, y1, x2, y2, r).
std::array<double, 3> circle_fields(const Obj& e);
std::array<double, 4> rectangle_fields(const Obj& e);
std::array<double, 5> slot_fields(const Obj& e);
// The corner "radius" of a straight-sided shape: missing, None, false, 0 or "" read as 0.
double corner_radius(const Obj& e);
Poly corners_of(const Obj& e);
Poly outline_of(const Obj& e, long n);

// ---- primitives and contours (sampling.cpp, contours.cpp) -------------------------------

Poly segment_points_of(const PointTable& P, const Obj& e, long n);

struct Contour {
  Obj record;
  Poly outline;
};
struct Contours {
  std::vector<Contour> closed, opened;
};
Contours contours_of(const Obj& sk);
Contour chain_contour(const PointTable& P, const std::vector<std::pair<Obj, bool>>& chain, bool closed);
std::vector<Poly> outlines_of(const Obj& sk, bool open_too);
// Nesting depths of closed outlines, worked out without holding the interpreter lock.
std::vector<long> depths_of(const std::vector<Poly>& outlines);

// The problems that keep a sketch from being used, in order (checks.cpp).
std::vector<std::string> sketch_problems(const Obj& sk, bool open_ok);

// ---- registration, one per binding file ---------------------------------------------------

void def_record(py::Module& m);
void def_legacy(py::Module& m);
void def_polyline(py::Module& m);
void def_sampling(py::Module& m);
void def_contours(py::Module& m);
void def_checks(py::Module& m);
void def_profile(py::Module& m);

}  // namespace kx::sketch::bind
