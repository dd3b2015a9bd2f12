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
#include "sketchops.hpp"

namespace kx::sketch::bind {

using py::Obj;

// ---- conversions (convert.cpp) ------------------------------------------------------------

using py::get;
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
// Refuses a plane that is not a principal one: KeyError(plane) for a name, ValueError for a
// value that is no name (None, a number), whose KeyError would say nothing.
[[noreturn]] void refuse_plane(const Obj& plane);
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
  Pt at(const Obj& id) const;     // ValueError "the sketch has no point 'P7'" when absent
  // The point that entity e names: ValueError "line 'L3' refers to the missing point 'P7'"
  // when the sketch has no such point (deleted, or never there).
  Pt of(const Obj& e, const Obj& id) const;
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
// The n of the sampling calls (points per circle), 1 to 1,000,000: ValueError otherwise.
long sample_count(const Obj& n);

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

// ---- building and editing sketches (build.cpp) ------------------------------------------

// The records of one of the sketch's lists ("entities", "relations", "dims"); missing,
// None or empty: none.
std::vector<Obj> records(const Obj& sk, const char* key);
// The sketch's list under key, made (an empty list) when missing or None.
Obj list_for(const Obj& sk, const char* key);
Obj new_id(const Obj& sk, const Obj& prefix);
Obj add_point(const Obj& sk, const Obj& x, const Obj& y, bool construction = false);
Obj add_point(const Obj& sk, Pt p);
Obj add_line(const Obj& sk, const Obj& p1, const Obj& p2, bool construction = false);
Obj add_arc(const Obj& sk, const Obj& c, const Obj& p1, const Obj& p2, bool construction = false);
Obj add_circle(const Obj& sk, const Obj& c, const Obj& r, bool construction = false);
Obj add_spline(const Obj& sk, const std::vector<Obj>& pts, bool closed);
// The ids of a relation's or dimension's items: one id, ids one by one, or one list of them.
std::vector<Obj> item_ids(const Obj& items);
Obj relate(const Obj& sk, const Obj& kind, const std::vector<Obj>& items);
// relate() after the constraint solver has read the new relation on a copy of the sketch
// (kind, ids, number and combination of items): SketchError, sketch unchanged, otherwise.
Obj checked_relation(const Obj& sk, const Obj& kind, const std::vector<Obj>& items);
Obj relate(const Obj& sk, const char* kind, std::initializer_list<Obj> items);
Obj dimension(const Obj& sk, const Obj& kind, const Obj& items, const Obj& value, const Obj& pos);
Obj entity(const Obj& sk, const Obj& ident);
std::vector<Obj> users(const Obj& sk, const Obj& pid);
// Whether the record's "type" is the text t.
bool type_is(const Obj& e, const char* t);

// Composite shapes: (point ids, curve ids).
using Ids = std::vector<Obj>;
std::pair<Ids, Ids> polyline(const Obj& sk, const Poly& pts, bool closed, bool construction);
std::pair<Ids, Ids> rectangle(const Obj& sk, double x, double y, double w, double h, bool construction);
Obj circle(const Obj& sk, double xc, double yc, const Obj& r, bool construction);
std::pair<Ids, Ids> slot(const Obj& sk, double x1, double y1, double x2, double y2, double r);
std::pair<Ids, Ids> regular_polygon(const Obj& sk, double xc, double yc, double r, long n, double angle);
Obj id_list(const Ids& ids);

// Removing geometry (erase.cpp).
void delete_ids(const Obj& sk, const Obj& ids);
void drop_point(const Obj& sk, const Obj& pid);

// Segment tuples and the kernel's segments (segchain.cpp).
Segment segment_of(const Obj& s);
Obj segment_obj(const Segment& g);
SegChain chain_of(const Obj& segs);
Obj chain_obj(const SegChain& segs);

// Curves of the profile writer (profile.cpp).
using Transform = std::function<Obj(const Obj& q)>;
Obj write_loop(const Obj& geo, const Obj& segs, bool surface, const Transform& transform);
void place_on_plane(const Obj& geo, const Obj& shp, const Obj& sk);
// A wire through the segments at its model position, moved shift along the sketch normal
// when a shift is given (the normal is then required); returns the wire's variable.
Obj write_wire(const Obj& geo, const Obj& sk, const Obj& segs, std::optional<double> shift);

// ---- registration, one per binding file ---------------------------------------------------

void def_record(py::Module& m);
void def_legacy(py::Module& m);
void def_polyline(py::Module& m);
void def_sampling(py::Module& m);
void def_contours(py::Module& m);
void def_checks(py::Module& m);
void def_profile(py::Module& m);
void def_build(py::Module& m);
void def_erase(py::Module& m);
void def_segchain(py::Module& m);
void def_legacy_convert(py::Module& m);
void def_corner(py::Module& m);
void def_trim(py::Module& m);
void def_copies(py::Module& m);
void def_project(py::Module& m);

}  // namespace kx::sketch::bind
