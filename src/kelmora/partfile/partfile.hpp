// Shared helpers of the kelmora.partfile bindings.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kx_py.hpp"
#include "params.hpp"
#include "partmath.hpp"
#include "tooling.hpp"

namespace kx::partfile::bind {

using py::Args;
using py::Module;
using py::Obj;

using py::get;
// A parameter read as a number where a missing key, None, False, 0 and '' all read as 0.
double num0(const Obj& q, const char* key);
// float(d.get(key, fallback)).
double num(const Obj& q, const char* key, double fallback);
// A parameter of a feature of `kind` as the part is built from it: q[key], or for a record
// without it the value a new record of the kind starts with (the parameter table, params.hpp;
// None where the row gives none). A key the kind's row does not list is a slip of the builder
// (logic_error). Where a record without a key means something else than a new record's start
// (an older hole without "end" is blind), the builder reads the key with its own default.
Obj param(const Obj& q, std::string_view kind, const char* key);
// The same as a float.
double param_num(const Obj& q, std::string_view kind, const char* key);
// Python == against a text.
bool eq(const Obj& x, const char* text);
// The text of a value as an f-string writes it ("None" for none; a lone surrogate as U+FFFD).
std::string text(const Obj& x);
// The feature list of a description: [] when absent or none.
Obj features_of(const Obj& g);
// How many of n items a slice [:upto] keeps (upto None: all).
Py_ssize_t prefix(Py_ssize_t n, const Obj& upto);

// Three floats from any sequence of three numbers.
V3 vec3(const Obj& x);
Obj array3(const V3& v);
Obj list3(const V3& v);
Obj box(const V3& lo, const V3& hi);  // (lo, hi) as two float arrays
std::pair<V3, V3> box_of(const Obj& pair);  // a (lo, hi) pair of 3-vectors
Points points(const Obj& table);  // an (n, 3) table
Obj points_array(const Points& P);

// The sketch module, imported when first needed.
Obj sketch_module();
// sketch.bbox, sketch.normal, sketch.to_model, sketch.outlines.
std::pair<V3, V3> sketch_bbox(const Obj& sk);
V3 sketch_normal(const Obj& sk);
Points sketch_outline_points(const Obj& sk, bool model);  // closed outlines, stacked

// Functions shared between the files of the module.
Obj base_frame(const Obj& name);
Obj plane_frame(const Obj& feats, const Obj& name, const Obj& upto);
void resolve_references(const Obj& g);
Obj sketches_of(const Obj& f);
Obj import_args(const Obj& q);
bool extruded(const Obj& g, const Obj& dim);
Obj source_of(const Obj& feats, const Obj& f, const Obj& upto);
Obj feature_bbox(const Module& m, const Obj& f, const Obj& dim);
Obj parse_points(const Obj& text_obj);
std::vector<Transform> transforms(const Obj& f, const Obj& dim);
std::pair<V3, V3> hole_box(const Obj& q, double through);
std::pair<V3, V3> extrude_box(const Obj& q, double through);
std::pair<V3, V3> sweep_box(const Obj& q);
// The box of the sweep itself: its profile carried along its sampled path (sweep_box where
// the path or the profile cannot be read so).
std::pair<V3, V3> sweep_extent(const Obj& q);
std::pair<V3, V3> rib_box(const Obj& q);
std::pair<V3, V3> revolve_box(const Obj& q);
std::pair<double, double> extrude_span(const Obj& q, double through);
Obj hole_dims(const Obj& q);
Points hole_points(const Obj& q);
V3 hole_axis(const Obj& q);

// Building a geometry from a description.
Obj geometry_module();
Obj tunnel_module();
Obj add_2d(const Obj& geo, const Obj& kind, const Obj& q);
Obj add_3d(const Obj& geo, const Obj& kind, const Obj& q);
Obj draft_extrude(const Obj& geo, const Obj& q, double a, double b);
// A cylinder or cone recorded into the geometry.
Obj round_solid(const Obj& geo, const HolePiece& s);
// With a copy transform: the tool of the copied hole, made where the copy belongs.
Obj hole_tool(const Obj& geo, const Obj& q, double through, double eps, const Transform* copy = nullptr);
Obj sweep_plan(const Obj& g, const Obj& dim);
double extrusion_depth(const Obj& f);
Obj swept_part(const Obj& geo, const Obj& base, const Obj& cuts, const Obj& layers);
// measure: the script also prints what each feature did (geometry::feature_measure_after).
Obj geometry_from_spec(const Module& m, const Obj& g, const Obj& dim, bool face_names, const Obj& swept_layers,
                       bool measure = false);
Obj load_kxgeo(const Module& m, const Obj& path);

void define_vocabulary(Module& m);
void define_queries(Module& m);
void define_frames(Module& m);
void define_holes(Module& m);
void define_imports(Module& m);
void define_revolve(Module& m);
void define_boxes(Module& m);
void define_copies(Module& m);
void define_build(Module& m);
void define_shapes(Module& m);
void define_tools(Module& m);
void define_swept(Module& m);
void define_files(Module& m);

}  // namespace kx::partfile::bind
