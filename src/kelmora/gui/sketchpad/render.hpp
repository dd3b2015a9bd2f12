// What the rendering and tool files share: items made straight through the canvas's Tcl
// command (the same items tkinter's create calls make, without their option parsing), the
// sketch's entities looked up by id once per redraw, the colours and keys of one redraw,
// and the tools' edits, picks and messages.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "marks.hpp"
#include "sketchpad.hpp"

namespace kx::sketchpad {

using Opts = std::vector<std::pair<const char*, Obj>>;

struct Painter {
  Obj call, path, canvas;
  explicit Painter(const Obj& c) : call(c.attr("tk").attr("call")), path(c.attr("_w")), canvas(c) {}
  // A canvas item of `type` through the screen points, with "-name value" options; its id.
  Obj create(const char* type, const std::vector<V2>& pts, const Opts& opts) const;
  Obj create(const char* type, std::initializer_list<double> coords, const Opts& opts) const;
};

// Entities by id (the first of each id) and point positions, read once.
struct Lookup {
  Obj sk;
  std::unordered_map<std::string, Obj> by_id;
  explicit Lookup(const Obj& sketch);
  // The entity record; a KeyError naming the id when there is none (the origin is none).
  Obj entity(const Obj& id) const;
  std::string kind(const Obj& id) const;  // "point" for the origin
  V2 xy(const Obj& id) const;             // KeyError for a missing point or one without "x"
};

// Runs body; a KeyError, ValueError (SketchError) or ZeroDivisionError raised in it, from
// C++ or Python, is swallowed and false returned.
bool skipping(const std::function<void()>& body);

// Dimensions (dimensions.cpp).
std::pair<V2, V2> dim_points(const Lookup& lk, const Obj& d);
// After an edit from `before` to `after`: each dimension text the user placed, and the edit
// did not move, keeps its place by the geometry it measures (a length's two points, a
// circle's centre and radius), so texts go with a sketch that grows, shrinks or moves.
void follow_texts(const Obj& before, const Obj& after);
std::string dim_text(const Obj& sk, const Obj& d, const Obj& units);
// How many earlier dimensions of the list stack with each one (same type, no "pos", an
// item in common), by the dimension's index.
std::vector<long long> stack_counts(const Obj& dims);
long long stack_count(const Obj& dims, const Obj& d);
V2 dim_text_xy(const Lookup& lk, const View& view, const Obj& d, long long k);

struct Frame {  // one redraw's state
  Obj self, sk, canvas, col, items, status, units;
  Painter paint;
  View view;
  Lookup lk;
  std::unordered_set<std::string> sel, over, free;
  std::string hover;
  bool hovering = false;
  std::unordered_set<std::string> redundant_dims, redundant_rels;  // indices as text
  std::optional<std::vector<long long>> stacks;                  // stack_counts of "dims", once
  Frame(const Obj& editor);
  Obj colour(const std::string& id) const;
  bool emphasised(const std::string& id) const { return sel.count(id) || (hovering && hover == id); }
  // The frame of the redraw under way on editor, or null.
  static Frame* of(const Obj& editor);
};

// The redraw's steps are the editor's methods (_compute_over, _grid, _origin, _draw_entity,
// _colour, ...), and redraw calls them one by one; while it runs, f is the frame every step
// called on its editor reads and draws into, so that the sketch is looked up once a redraw.
class Redrawing {
 public:
  explicit Redrawing(Frame& f);
  ~Redrawing();
  Redrawing(const Redrawing&) = delete;
  Redrawing& operator=(const Redrawing&) = delete;

 private:
  Frame* before_;
};
// Runs body on the frame of the redraw under way on editor, else on a frame of its own
// (its over-defined ids worked out afresh): a step called outside a redraw draws alone.
void in_frame(const Obj& editor, const std::function<void(Frame&)>& body);

void compute_over(Frame& f);  // the over-defined ids and redundant indices
void draw_badges(Frame& f);
V2 badge_xy(const Frame& f, const Obj& ident);
// Which dimension of the sketch's list d is (the same record), -1 for none, and how many
// earlier ones it stacks with.
long long identity_index(const Obj& dims, const Obj& d);
long long stack_of(Frame& f, const Obj& d);
void add_dimensions(py::Class& c);
void add_badges(py::Class& c);
void add_tools(py::Class& c);
void add_dimension_tool(py::Class& c);
void add_preview(py::Class& c);
void add_panel(py::Class& c);

// What the tool files share: an edit function for change, picks and their fields, and
// the status-line message.
Obj make_edit(std::function<void()> body, const char* name);
bool kept(const Obj& self, std::function<void()> body, const char* name);  // change(edit)
Obj new_pick(V2 uv, Obj point = py::none(), Obj on = py::none());
V2 pick_uv(const Obj& p);
void say(const Obj& self, const char* text);  // message = tr(text), status line updated
Obj as_list(V2 p);                             // [u, v] as floats
// The branches of click beyond the drawing tools (modify.cpp, dimension_tool.cpp).
bool is_modify(const Obj& tool);
void modify_click(const Obj& self, const Obj& st, const Obj& tool, double x, double y);
void dimension_click(const Obj& self, const Obj& st, double x, double y);

}  // namespace kx::sketchpad
