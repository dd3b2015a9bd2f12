// The computing side of kelmora.drawing, in plain C++: chaining mesh segments into
// polylines, reading the part's surface mesh file, writing the part-surface meshing script,
// turning surface triangles outwards, mass properties, the occlusion grid, sampling and
// visibility runs, view frames and the hidden-line projection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kx::drawing {

using Poly = std::vector<int64_t>;

// ---- polylines ----------------------------------------------------------------------------

// Joins k two-node segments (2 per row) into polylines: open chains from the end met first,
// closed chains repeat their start; branches at a junction become polylines of their own.
std::vector<Poly> chain(const int64_t* segments, size_t k);

// ---- the surface mesh file ----------------------------------------------------------------

// A failure of the reader, raised as the interpreter's matching error.
// A surface mesh file that does not read: what is wrong, and the line (1-based; 0 when
// the fault is the whole file).
struct ReadError : std::runtime_error {
  size_t line = 0;
  ReadError(size_t line_, const std::string& message) : std::runtime_error(message), line(line_) {}
};

struct SurfaceMesh {
  std::vector<double> nodes;  // 3 per node line, in line order
  // Segments (2 rows each) per curve tag and triangles (3 rows each) per surface tag, tags
  // in the order of their first element.
  std::vector<std::pair<long long, std::vector<int64_t>>> curves;
  std::vector<std::pair<long long, std::vector<int64_t>>> faces;
};

// Parses the node section and the line and triangle elements of an MSH 2.2 text whose
// physical curve tags are curve tags and whose physical surface tags are 100000 + the
// surface tag. Throws ReadError for missing sections, counts beyond the lines present,
// fields that are not numbers, coordinates that are not finite, element types or physical
// tags beyond 32 bits, and elements naming nodes the node section lacks.
SurfaceMesh read_surface_msh(std::string_view text);

// ---- the part-surface meshing script -------------------------------------------------------

struct Plane {
  double point[3];
  double normal[3];  // any non-zero length
};
struct BoxCorners {
  double lo[3];
  double hi[3];
};

// The text of "view.geo": the geometry's statements, the optional cut and removed box, the
// lines that print the modeller's measures of the solids (read_measures), the surface-mesh
// options and one physical group per curve and per surface. min_size: the smallest element
// size (size / 20 when 0); reread: the model, once measured, is read back healed before it
// is meshed (geometry::kRereadHealed), the second try after a face that failed at its seam.
// modeller: false for the surface of an STL import, which Gmsh's own kernel holds: it has no
// modeller to measure (its solids are measured on the mesh) or to read it back healed.
std::string view_script(const std::vector<std::string>& statements, bool conformal, const Plane* cut,
                        const BoxCorners* remove, double size, long long curvature, double min_size = 0,
                        bool reread = false, bool modeller = true);
// The texts of the lines of Gmsh's output that begin with "Error": what follows the first
// colon, stripped.
std::vector<std::string> error_texts(std::string_view log);
// "Gmsh could not mesh the part: " and the first three error texts that are
// not Gmsh's own echoes of a failed statement (the kernel's exception, the file and line),
// or, when all are, the last three.
std::string mesh_failure(const std::vector<std::string>& errors);

// ---- orientation and mass properties -------------------------------------------------------

// The largest extent of the nodes' bounding box; 1.0 without nodes.
double extent(const double* X, size_t n);

// The m triangles (3 indices each) turned so that neighbours agree and every closed shell's
// normals point out of the material: an outer surface outwards, the wall of an enclosed
// cavity into the cavity. Coincident nodes (to 1e-8 of `size`) are joined.
std::vector<int64_t> oriented(const double* X, size_t n, const int64_t* tris, size_t m, double size);

struct MassProps {
  double volume = 0, area = 0;
  double centre[3] = {0, 0, 0};
  double inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // row-major, about the centre
  double principal[3] = {0, 0, 0};                  // ascending
};
// The mass properties of the volume, area, centre and inertia tensor (row-major), with the
// principal moments worked out.
MassProps mass_props(double volume, double area, const double centre[3], const double inertia[9]);
// Volume, area, centre and inertia of the solid bounded by oriented triangles; nullopt when
// the volume is not greater than zero.
std::optional<MassProps> mass_properties(const double* X, const int64_t* tris, size_t m, double density);

// ---- the modeller's own measures ------------------------------------------------------------

// One solid as the modeller measures it from its exact shape, at unit density: volume,
// centre of mass and inertia tensor about that centre (row-major).
struct SolidMeasure {
  double volume = 0;
  double centre[3] = {0, 0, 0};
  double inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};
// What one feature (or one copy of a pattern's source) did to the part, as the build's
// script prints it (geometry::feature_measure_after): volumes of its tool and of the part
// before and after it.
struct FeatureMeasure {
  long long feature = 0, copy = 0;
  double tool = 0, before = 0, after = 0;
  double margin = 0;  // the share of the tool that starts before its sketch plane
};
struct Measures {
  std::vector<SolidMeasure> solids;
  std::optional<double> area;  // of the faces that bound the solids
  std::vector<FeatureMeasure> features;
};
// The lines "KEL solid <volume> <centre: 3> <inertia: 9>", "KEL area <area>" and "KEL
// feature <feature> <copy> <tool> <before> <after> <margin>" that the measuring lines of
// view_script and of the part's build print; lines of another length are left out.
Measures read_measures(std::string_view log);
// Whether the feature changed the part by no more than a tool that goes the wrong way does:
// by at most 5 times its start before the sketch plane, and at least by nothing (a millionth
// of the tool's volume).
bool idle(const FeatureMeasure& f);
// The mass properties of all solids together at the density: the centres weighted by
// volume, each tensor moved to the common centre (parallel axes). nullopt when the solids
// hold no volume.
std::optional<MassProps> combined_mass(const Measures& measures, double density);

// ---- the occlusion grid --------------------------------------------------------------------

class Occluders {
 public:
  // T2: m x 3 x 2 view coordinates of the corners, Tz: m x 3 depths (copied).
  Occluders(const double* T2, const double* Tz, size_t m, int G = 64);
  // Which of the n points (P2: n x 2, Pz: n) lie strictly inside a triangle and behind it by
  // more than tol; out: n flags.
  void hidden(const double* P2, const double* Pz, size_t n, double tol, double margin, bool* out) const;
  // The same, with the triangles skip_begin .. skip_end - 1 hiding nothing.
  void hidden_except(const double* P2, const double* Pz, size_t n, double tol, double margin, size_t skip_begin,
                     size_t skip_end, bool* out) const;
  // The same, with the triangles of every range [first, end) of skip hiding nothing.
  void hidden_except(const double* P2, const double* Pz, size_t n, double tol, double margin,
                     const std::vector<std::pair<size_t, size_t>>& skip, bool* out) const;

  int G() const { return G_; }
  const double* lo() const { return lo_; }
  const double* cell() const { return cell_; }
  const std::vector<double>& det() const { return det_; }
  const std::vector<double>& height() const { return height_; }
  // Cells in row-major order (i * G + j) and their triangle lists (CSR).
  const std::vector<int64_t>& bucket_start() const { return start_; }
  const std::vector<int64_t>& bucket_items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  bool covers(size_t t, double px, double py, double pz, double tol, double margin) const;
  std::vector<double> T2_, Tz_, det_, height_;
  std::vector<int64_t> start_, items_;
  double lo_[2] = {0, 0}, cell_[2] = {1, 1};
  int G_ = 64;
};

// ---- sampling and runs ---------------------------------------------------------------------

// Every segment of the polyline (n rows of c doubles) cut into k equal parts: k(n-1)+1 rows.
// With fewer than 2 rows, the rows themselves.
std::vector<double> sample(const double* P, size_t n, size_t c, int k = 3);

// Row ranges [first, second) of the visible and hidden pieces of n flagged samples.
struct Runs {
  std::vector<std::pair<size_t, size_t>> visible, hidden;
};
Runs runs(const bool* hid, size_t n);
// The interior samples whose two neighbours agree with each other and differ from them take
// the neighbours' value (all at once, only with 3 samples or more).
void drop_lone_samples(std::vector<char>& hid);

// ---- tidy lines ----------------------------------------------------------------------------
// Each polyline is a vector of x, y pairs.

// Drops the points closer than tol to the point before them and the points on a straight run
// (within tol of the piece from the run's first point to its last, all going one way); a
// polyline left without length goes.
void simplify(std::vector<std::vector<double>>& lines, double tol);
// Removes the pieces of the hidden polylines whose ends and middle lie within tol of a shown
// (visible or tangent) polyline, and the stretches of a hidden segment that a shown segment on
// its line runs along, splitting them where they leave it.
void drop_covered(std::vector<std::vector<double>>& hidden,
                  const std::vector<const std::vector<std::vector<double>>*>& shown, double tol);

// ---- tidy views (tidy.cpp) -----------------------------------------------------------------

// One piece of a view's lines as the visibility runs give it: a polyline (x, y pairs) and,
// when it lies on a circle of the view (a circular edge seen face-on), that circle.
struct RawPiece {
  std::vector<double> pts;
  bool on_circle = false;
  double centre[2] = {0, 0};
  double radius = 0;
  // How far its points may stray from a straight piece through them: a silhouette of a
  // faceted surface zig-zags about the true one (0: a thousandth of the view's tolerance).
  double straight_tol = 0;
  bool silhouette = false;  // a piece of a silhouette: its fragments may be pieces of one arc
  // A piece of an ellipse (a circle seen askew) drawn from its exact points: its short chords
  // join no line, however near (they run on round; where the ellipse meets a cylinder's
  // outline it is tangent to it).
  bool ellipse = false;
};
struct TidyView {
  std::vector<std::vector<double>> lines[3];  // visible, tangent and hidden polylines
  std::vector<std::array<double, 2>> ends;    // ends of the shown pieces (not of whole circles)
};
// The pieces of the three classes (visible, tangent, hidden) as straight lines and arcs:
// those on one line or one circle (within tol) joined where they touch or overlap, tangent
// pieces under visible ones and hidden pieces under either taken away, leftovers no longer
// than tol dropped, the straight pieces chained end to end and every arc sampled from its
// circle every 2 degrees (its quarter points on it). Fragments of a silhouette no longer than
// `fragment` whose ends meet are taken for pieces of one arc where they lie on one circle.
TidyView tidy(std::array<std::vector<RawPiece>, 3> raw, double tol, double fragment = 0);

// Points kept once each: a point within tol of one already kept is the same point.
class PointSet {
 public:
  explicit PointSet(double tol);
  // The index of the point (x, y): of the one kept within tol of it, else of it, now kept.
  size_t id(double x, double y);
  // Whether (x, y) was new.
  bool add(double x, double y);

 private:
  static long long cell_key(long long i, long long j);
  double tol_;
  std::unordered_map<long long, std::vector<size_t>> cells_;  // cells tol wide: their points
  std::vector<std::array<double, 2>> pts_;
  std::optional<size_t> find(double x, double y) const;
};

// Segments kept in cells, to tell whether a point lies within tol of any of them.
class Coverage {
 public:
  // Cells at least 4 tol wide (wider where segments reach further).
  explicit Coverage(double tol, double cell = 0);
  bool covers(double x, double y) const;
  // The segment a-b, covering points within tol + extra of it.
  void add(const double* a, const double* b, double extra = 0);
  double cell() const { return cell_; }
  long long key_at(double x, double y) const { return key(cell(x), cell(y)); }

 private:
  long long cell(double v) const;
  static long long key(long long i, long long j);
  double tol_, cell_;
  std::unordered_map<long long, std::vector<size_t>> cells_;
  std::vector<std::array<double, 5>> segs_;  // ends and extra reach
};

// Runs of equal flags shorter than min_len along the samples (s: the distance along the
// polyline at each sample) that lie between two runs of the other flag take their
// neighbours' flag, shortest first: the flicker of a line seen grazing its own surface.
void absorb_short_runs(std::vector<char>& hid, const std::vector<double>& s, double min_len);

// ---- views ---------------------------------------------------------------------------------

struct Frame {
  double right[3], up[3], towards[3];
};
// The frame of a view looking against `towards` with `up` upwards (neither need be unit or
// perpendicular).
Frame view_frame(const double towards[3], const double up[3]);

enum class EdgeKind { Sharp, Tangent, Seam };
const char* kind_name(EdgeKind k);
// The kind from the counted mesh edges of a polyline.
EdgeKind kind_from_counts(size_t total, size_t seam, size_t smooth);
// Whether two unit normals meet within 2 degrees (either orientation).
bool smooth_normals(const double a[3], const double b[3]);
// The unit right-hand normal of triangle (a, b, c), zero for a degenerate one.
std::array<double, 3> unit_normal(const double* a, const double* b, const double* c);

struct Face {
  int64_t tag;
  const int64_t* tris;  // m x 3
  size_t m;
};
struct Circle {
  double centre[2];
  double radius;
  bool visible;
};
struct ProjectionData {
  std::vector<std::vector<double>> visible, tangent, hidden;  // k x 2 each
  std::vector<std::vector<double>> visible3d;                 // k x 3 each
  std::vector<Circle> circles;
  std::vector<std::vector<double>> hatch;  // m x 3 x 2 per face
  std::vector<std::array<double, 2>> snap;
};
struct ProjectInput {
  const double* X = nullptr;  // n x 3
  size_t n = 0;
  std::vector<Face> faces;
  std::vector<std::pair<const int64_t*, size_t>> polylines;  // every curve's polylines in order
  double size = 1.0;
  Frame frame{};
  bool hidden = true;
  const Plane* cut = nullptr;
};
// A sphere (R = 0, no axis) or a torus: the centre of its tube's centre circle c, its axis n,
// that circle's radius R and the tube's r. Or a cylinder or a cone: a point c on its axis n,
// its radius R there, growing by `slope` for each metre along n (0 on a cylinder).
struct RoundSurface {
  std::array<double, 3> c{}, n{};
  double R = 0, r = 0;
  bool torus = false;
  bool cylinder = false;  // a cylinder or a cone: its normals and its outline lines are asked for
  double slope = 0;
  // Its point farthest along the unit vector w (w along a torus's axis: on the side of near).
  std::array<double, 3> extreme(const std::array<double, 3>& w, const std::array<double, 3>& near) const;
  // The point of its outline seen along `towards` (where its normal is square to it) next to
  // p, a point on it.
  std::array<double, 3> to_silhouette(const std::array<double, 3>& p, const std::array<double, 3>& towards) const;
  // The outward unit normal at (or nearest) p.
  std::array<double, 3> normal_at(const std::array<double, 3>& p) const;
  // Whether o is the same surface within tol.
  bool same(const RoundSurface& o, double tol) const;
  // A cylinder's or a cone's outline seen along the unit vector `towards`: the angles round
  // its axis (from the unit vector u square to it, towards n x u) of the straight lines along
  // which its normal is square to the view; none when it is seen along its axis.
  std::vector<double> outline_angles(const std::array<double, 3>& towards, const std::array<double, 3>& u) const;
};
// How far a face's nodes may stand off the surface found for them, times the part's size.
constexpr double kRoundFit = 1e-7;
// The sphere, or the cylinder, cone or torus about one of the axes (point, direction), that
// the nodes lie on; nullopt for any other surface.
std::optional<RoundSurface> fit_round(const double* X, const std::vector<int64_t>& nodes,
                                      const std::vector<std::array<double, 6>>& axes, double size);

// Whether points lie inside the closed surface of the faces' triangles: a ray cast through a
// grid of the triangles seen along it (made when first asked for), two more where it grazes
// an edge. X and the faces' triangles must outlive it; one thread asks at a time.
class SolidProbe {
 public:
  SolidProbe(const double* X, const std::vector<Face>& faces);
  bool inside(const double q[3]) const;

 private:
  struct Ray {
    bool made = false;
    std::array<double, 3> a{}, b{}, w{};  // two across the ray, then along it
    double lo[2] = {0, 0}, cell[2] = {1, 1};
    int G = 1;
    std::vector<uint32_t> start, items;
  };
  const Ray& ray(int k) const;
  int crossings(int k, const double q[3], bool& grazes) const;
  const double* X_;
  std::vector<const int64_t*> tris_;
  mutable Ray rays_[3];
};

// A bore about an axis: the radius of its wall, how far the wall reaches along the axis (t0 <
// t1, from the axis's point along its direction) and whether the bore opens out of the part
// beyond each of its ends.
struct Bore {
  double r, t0, t1;
  bool open0, open1;
};
// The bores of a part's surface (nodes X, faces, the part's size), asked for axis by axis;
// X and the faces' triangles must outlive it.
class PartBores {
 public:
  PartBores(const double* X, const std::vector<Face>& faces, double size);
  // About the axis through p along d: the surface's cylinders about it with no material just
  // inside them, the faces of one cylinder that meet along it joined; by radius, then along
  // the axis.
  std::vector<Bore> on_axis(const double p[3], const double d[3]) const;

 private:
  const double* X_;
  std::vector<Face> faces_;
  double size_;
  SolidProbe solid_;
  std::vector<std::vector<int64_t>> nodes_;  // each face's nodes, sorted, once each
};

// One view of the part: visible, tangent and hidden pieces of model edges and silhouettes,
// face-on circles, snap points, cut faces and the visible pieces in space.
ProjectionData project(const ProjectInput& in);

// The centre (x, y) and radius of the circle through three points of the plane; none when
// they lie on one line.
std::optional<std::array<double, 3>> circle_through(const double a[2], const double b[2], const double c[2]);

// A model edge that is a circle, or an arc of one, in space: centre, unit normal, radius.
struct SpaceCircle {
  double c[3], n[3], r;
};
// The model edges of the input (its polylines) that are circles or arcs.
std::vector<SpaceCircle> circles_in_space(const ProjectInput& in);

}  // namespace kx::drawing
