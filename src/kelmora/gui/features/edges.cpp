// The fillet and chamfer dialog. It builds the part made by the features before the edited
// one, meshes it coarsely with Gmsh (one node set per model curve), lists the curves with
// their lengths and centres, and keeps the list and the main window's view in step while
// edges are picked in either. The dialog is not modal, so that the view stays clickable, but
// its constructor waits for the window all the same. An edge is stored as a padded box, so
// that the part builder finds the same curve again. The coarse mesh's folder goes with the
// window.
#include <cmath>
#include <limits>

#include "edge_math.hpp"
#include "features.hpp"

using namespace kx::py;

namespace kx::features {
namespace {

using gui::N_;

using kx::gui::show_error;

// The integer after the first "_" of a set name (edge_12 -> 12).
long long set_number(const Obj& name) {
  // std::stoll stops at the first character that is no digit and throws when there is none to
  // read, so callers pass only names that start with "edge_".
  std::string s = name.as<std::string>();
  return std::stoll(s.substr(s.find('_') + 1));
}

// Accepts six numbers flat or nested, such as two corners of three, since ravel flattens them. The
// order is the three lower bounds, then the three upper ones.
Box box_of(const Obj& b) {
  std::vector<double> v = builtin("list")(mod().attr("np").attr("asarray")(b, "dtype"_a = "float").attr("ravel")()).as<std::vector<double>>();
  Box out{};
  // Bounded by both sizes, so a short list is not read past its end before the length check below
  // throws.
  for (size_t k = 0; k < 6 && k < v.size(); ++k) out[k] = v[k];
  if (v.size() != 6) throw ValueError("an edge box needs six numbers");
  return out;
}

void build(const Obj& self, const Obj& kind) {
  Obj T = ttk(), q = self.attr("q"), W = widgets();
  bool fillet = equals(kind, "fillet");
  // A fillet keeps its size under "radius" and any other kind under "distance"; ok makes the same
  // choice when it stores the value.
  Obj stored = get(q, fillet ? "radius" : "distance", floating(0.002));
  Obj size = tk().attr("StringVar")(self, "value"_a = W.attr("num_text")(builtin("float")(stored)));
  self.setattr("size", size);
  self.attr("form").attr("entry")(gui::tr(fillet ? N_("Radius") : N_("Distance")), size, "length");
  gui::set_wrapped(T.attr("Label")(self.attr("body"), "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(460), "justify"_a = "left"),
                   str(gui::tr("Pick the edges in the list or click them in the view (Ctrl-click to add).")))
      .attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 0));
  Obj frame = T.attr("Frame")(self.attr("body"), "style"_a = "Panel.TFrame");
  frame.attr("pack")("fill"_a = "both", "expand"_a = true_(), "pady"_a = pad(4, 0));
  // exportselection must be off: by default a Tk listbox loses its selection as soon as text is
  // selected in another widget, so editing the size would drop the picked edges.
  Obj lst = tk().attr("Listbox")(frame, "selectmode"_a = "extended", "height"_a = 12, "width"_a = 58,
                                 "exportselection"_a = false_(), "font"_a = mod().attr("text_font")(),
                                 "activestyle"_a = "none", "background"_a = gui::color_obj("panel"),
                                 "foreground"_a = gui::color_obj("ink"), "selectbackground"_a = gui::color_obj("accent"),
                                 "selectforeground"_a = gui::color_obj("on_accent"));
  Obj bar = T.attr("Scrollbar")(frame, "orient"_a = "vertical", "command"_a = lst.attr("yview"));
  // The other half of the link: the bar moves the list through yview, and the list reports its
  // position back to the bar.
  lst.attr("configure")("yscrollcommand"_a = bar.attr("set"));
  lst.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true_());
  bar.attr("pack")("side"_a = "left", "fill"_a = "y");
  self.setattr("list", lst);
  // Tk sends this event for the user's own choices, not for selection_set called from code. That
  // is why fill_list and picked call show themselves, and why doing so starts no loop.
  gui::bind(lst, "<<ListboxSelect>>", call_later(self, "show"));
  Obj form = W.attr("Form")(self.attr("body")).attr("pack")("pady"_a = pad(6, 0));
  self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
  // Cancel, Escape and the close box all end through cancel(): picking goes off in the view.
  Obj row = self.attr("buttons")();
  // Relies on Cancel being the first child created in the button row.
  row.attr("winfo_children")()[0].attr("configure")("command"_a = call_later(self, "cancel"));
  gui::bind(self, "<Escape>", call_later(self, "cancel"), false);
  self.attr("protocol")("WM_DELETE_WINDOW", call_later(self, "cancel"));
}

// The coarse mesh's folders, removed when the dialog's window goes.
void forget_folders(const Obj& self) {
  Obj rmtree = import("shutil").attr("rmtree");
  // Errors are ignored so that a file still in use cannot stop the window from closing. Clearing
  // the list afterwards makes a second call do nothing.
  for (const Obj& d : to_vector(self.attr("_folders"))) rmtree(d, "ignore_errors"_a = true_());
  self.attr("_folders").attr("clear")();
}

// Fills the list in two steps: it builds and meshes the part here, then leaves the rows to fill.
// On failure the mesh stays None and the list empty, but the window stays open with the message.
void load(const Obj& self) {
  Obj M = mod(), copy = M.attr("copy").attr("deepcopy");
  // Copied because the features, names and auto_names are replaced below, which must not reach the
  // project.
  Obj g = copy(gui::AppRef::of(self).project()["geometry"]);
  // Stops before the edited feature: the edges to pick are those that exist before it is applied.
  Obj feats = builtin("list")(g["features"])[builtin("slice")(none(), self.attr("index"))];
  g.set_item("features", feats);
  g.set_item("names", list());
  g.set_item("auto_names", false_());
  self.attr("configure")("cursor"_a = "watch");
  show_error(self, N_("Building the shape to list its edges ..."));
  // Meshing blocks the event loop, so without this the message and the cursor would not be drawn
  // until the work was over.
  self.attr("update")();
  Obj failure;
  try {
    Obj geo = M.attr("geometry_from_spec")(g, 3)[0];
    double inf = std::numeric_limits<double>::infinity();
    // Starting at infinities of opposite sign lets the first box replace them through min and max.
    double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    Obj skip = add(M.attr("COPY_KINDS"), M.attr("MODIFY_KINDS"));
    for (const Obj& f : to_vector(feats)) {
      // Only added material sets the scale. Cuts and intersections add no extent, and copies and
      // modifiers are left out, so the result is a measure of size and not the part's exact box.
      if (skip.contains(f["kind"]) || !equals(get(f, "op", str("add")), "add")) continue;
      Obj b = M.attr("feature_bbox")(f, 3);
      Array<double> a0 = as_array<double>(b[0]), a1 = as_array<double>(b[1]);
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], a0[k]), hi[k] = std::max(hi[k], a1[k]);
    }
    // The longest side. Added boxes spanning 0 to 0.12, 0 to 0.06 and 0 to 0.03 give 0.12, and so
    // an element size of 0.12 / 12 = 0.01.
    double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    self.setattr("model_size", floating(size));
    Obj folder = work_folder("keledges_");
    // Noted before meshing starts, so the folder is removed with the window even if the mesh
    // fails.
    append(self.attr("_folders"), folder);
    Obj mesh = geo.attr("mesh")(floating(size / 12), "element"_a = "tet4", "keep"_a = folder, "separate_faces"_a = true_(),
                                "entity_sets"_a = true_(), "optimise"_a = false_());
    self.setattr("mesh", mesh);
  } catch (const error_already_set&) {
    Obj e = take_error_if(PyExc_Exception);
    // Null for what does not derive from Exception, such as KeyboardInterrupt, which is passed on
    // and not shown as a failed build.
    if (e.is_null()) throw;
    failure = str(gui::error_text(e));
  } catch (const kx::py::Exception&) {
    failure = str(gui::caught_text());
  }
  self.attr("configure")("cursor"_a = "");
  // Handled after the try, so that the cursor is restored on success and failure alike.
  if (!failure.is_null()) {
    show_error(self, gui::tr("Could not build the shape: {e}", "e"_a = failure));
    return;
  }
  show_error(self, str(""));
  self.attr("fill")();
}

void fill_list(const Obj& self) {
  Obj mesh = self.attr("mesh"), u = widgets().attr("units")(), np = mod().attr("np");
  double model = self.attr("model_size").as<double>();
  std::vector<std::pair<long long, Obj>> names;
  for (const Obj& n : to_vector(mesh.attr("node_set_names")))
    if (n.attr("startswith")("edge_").truthy()) names.emplace_back(set_number(n), n);
  // Sorted by number because sorting by text would put edge_10 before edge_2.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Obj rows = list(), boxes = dict(), lst = self.attr("list");
  self.setattr("rows", rows);
  self.setattr("boxes", boxes);
  lst.attr("delete")(0, "end");
  std::vector<Box> stored;
  // Stored edges are boxes, not names, since the names number the curves of this one mesh and may
  // shift when an earlier feature changes.
  for (const Obj& b : to_vector(get(self.attr("q"), "edges", list()))) stored.push_back(box_of(b));
  Obj nodes = mesh.attr("nodes");
  for (const auto& [number, name] : names) {
    (void)number;
    Array<double> X = as_array<double>(nodes[np.attr("asarray")(mesh.attr("node_set")(name))]);
    size_t n = static_cast<size_t>(X.rows());
    // Two boxes per curve: the tight one is compared with the stored boxes and gives the centre,
    // while the padded one is what ok stores.
    Box t = tight_box(X.data, n);
    Box p = padded_box(t, model);
    boxes.set_item(name, list({floating(p[0]), floating(p[1]), floating(p[2]), floating(p[3]), floating(p[4]), floating(p[5])}));
    double length = chain_length(X.data, n);
    std::string centre;
    for (int k = 0; k < 3; ++k) {
      // The middle of the tight box, which for a bent curve need not lie on it: x from 0.01 to
      // 0.03 gives 0.02.
      double c = (t[k] + t[3 + k]) / 2;
      // Turns rounding noise into a clean 0. For a model size of 0.1, anything below 1e-10 counts
      // as zero, where the list would otherwise show something like -1.3e-18.
      if (std::fabs(c) < 1e-9 * model) c = 0.0;
      if (k) centre += ", ";
      centre += builtin("format")(u.attr("from_si")(floating(c), "length"), ".4g").as<std::string>();
    }
    Obj text = kx::py::mod(str("%-9s %12s   (%s)"), tuple({name, u.attr("fmt")(floating(length), "length"), str(centre)}));
    lst.attr("insert")("end", text);
    // Appended together with the list row, so that position i means the same edge in rows and in
    // the listbox; selected, picked and the selection below depend on it.
    append(rows, name);
    for (const Box& b : stored)
      if (inside(t, b)) {
        lst.attr("selection_set")(rows.len() - 1);
        break;
      }
  }
  // Called by hand, since selecting rows from code sends no event.
  self.attr("show")();
}

}  // namespace

void add_edges(Module& m) {
  Class c(m, "EdgeDialog", {m.attr("FeatureDialog")}, "Fillet or chamfer: pick edges of the shape built so far.");
  c.def("__init__", "self, app, f, index", [](Args& a) -> Obj {
    Obj self = a.self(), kind = a["f"]["kind"];
    Obj labels = mod().attr("FEATURE_LABEL");
    // A shell has no label of its own in the table: it shows its kind.
    Obj title = labels.contains(kind) ? gui::tr(labels[kind]) : kind;
    super(a).attr("__init__")(a["app"], a["f"], a["index"], title);
    // Must exist before the binding below, whose handler reads it.
    self.setattr("_folders", list());
    gui::bind(self, "<Destroy>", gui::callable([self](const std::vector<Obj>& args) -> Obj {
                // A binding on a window also receives the <Destroy> of the widgets inside it, so
                // without this test the folders would go when the first child was destroyed.
                if (!args.empty() && args[0].attr("widget").is(self)) forget_folders(self);
                return none();
              }));
    build(self, kind);
    // Placeholders for the time until load_edges has run, so that show and selected already work
    // while the list is empty.
    self.setattr("mesh", none());
    self.setattr("rows", list());
    self.setattr("boxes", dict());
    // Queued so that the window can appear before the slow build begins.
    gui::after(self, 30, call_later(self, "load_edges"));  // cancelled when the window goes first
    self.attr("run")("modal"_a = false_());
    // Holds the constructor until the window is destroyed, so that result is settled when the
    // caller gets the object, as with a modal dialog.
    self.attr("wait_window")(self);
    return none();
  });
  c.def_void(
      "load_edges", "self", load,
      "Builds the part made by the features before this one and meshes it coarsely to list its edges.");
  c.def_void(
      "fill", "self", fill_list,
      "Lists the edges of the coarse mesh and selects those the feature stores.");
  c.def(
      "selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), rows = self.attr("rows"), out = list();
        for (const Obj& i : to_vector(self.attr("list").attr("curselection")())) append(out, rows[builtin("int")(i)]);
        return out;
      },
      "The names of the selected rows, in list order.");
  c.def(
      "show", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mesh = self.attr("mesh");
        // True until a mesh has been built, and still true after a failed build; there is nothing
        // to draw or pick.
        if (mesh.is_none()) return none();
        Obj sel = self.attr("selected")();
        gui::ViewerRef viewer = gui::AppRef::of(self).viewer();
        Obj title = gui::tr("Pick edges for '{name}'", "name"_a = self.attr("name").attr("get")());
        viewer.mesh(mesh, "highlight"_a = sel.truthy() ? sel : none(), "title"_a = title);
        // Picking is set again at each redraw, with points for the listed edges only.
        viewer.set_pick(self.attr("picked"), mod().attr("pick_points")(mesh, self.attr("rows")));
        return none();
      },
      "Draws the coarse mesh with the chosen edges lit up and turns picking on.");
  c.def(
      "picked", "self, name, additive",
      [](Args& a) -> Obj {
        Obj self = a.self(), rows = self.attr("rows"), name = a["name"], lst = self.attr("list");
        // A pick that names no listed edge is ignored; index() below would raise an error for it.
        if (!rows.contains(name)) return none();
        Obj i = rows.attr("index")(name);
        bool additive = a["additive"].truthy();
        if (!additive) lst.attr("selection_clear")(0, "end");
        // With edge_3 and edge_7 chosen, an additive click on edge_7 leaves edge_3, while a plain
        // click on it leaves edge_7 alone.
        if (additive && lst.attr("selection_includes")(i).truthy()) lst.attr("selection_clear")(i);
        else lst.attr("selection_set")(i);
        lst.attr("see")(i);
        self.attr("show")();
        return none();
      },
      "A click in the view: that edge alone, or (Ctrl or Shift) toggled among the others.");
  c.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!self.attr("_finish")().truthy()) return none();
        double size;
        Obj typed = widgets().attr("value_si")(self.attr("size"));
        if (!finite_float(typed, size) || size <= 0) {
          show_error(self, gui::number_refusal(N_("Enter a size greater than zero"), typed));
          return none();
        }
        Obj sel = self.attr("selected")();
        if (!sel.truthy()) {
          show_error(self, N_("Pick at least one edge"));
          return none();
        }
        Obj f = self.attr("f"), q = self.attr("q"), boxes = self.attr("boxes"), edges = list();
        q.set_item(equals(f["kind"], "fillet") ? "radius" : "distance", floating(size));
        // Keeps the padded boxes under the order of the list; every selected name has one, as
        // fill_list adds both together.
        for (const Obj& n : to_vector(sel)) append(edges, boxes[n]);
        q.set_item("edges", edges);
        q.attr("pop")("edge_traits", none());  // they described the edges picked before
        // This dialog has no Operation row, so the value is fixed here.
        f.set_item("op", "modify");
        self.setattr("result", f);
        // Closes by the same path as Cancel so that picking goes off too. result is set already,
        // and cancel leaves it alone.
        self.attr("cancel")();
        return none();
      },
      "Stores the size and the chosen edges and closes.");
  c.def(
      "cancel", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Done before destroy, as a click arriving later would call picked on widgets that no
        // longer exist.
        gui::AppRef::of(self).viewer().set_pick(none());
        self.attr("destroy")();
        return none();
      },
      "Turns picking off and closes the window.");
  c.finish();
}

}  // namespace kx::features
