// Where the project stands, in words: the window title and the title row, the status bar, the
// mesh summaries, the boundary names known from the mesh and the built part, and the two keys
// that tell whether the mesh and the result still belong to the project. Nothing is cached:
// each call reads the live project.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

void set_solve_status(const Obj& self, const char* text, const Obj& fields) {
  Obj kw = fields.is_null() ? none() : fields;
  self.setattr("_solve_status_key", tuple({str(text), kw}));
  Obj shown = gui::tr(str(text));
  self.setattr("solve_status", kw.is_none() ? shown : shown.attr("format")(starstar(kw)));
}
namespace {

Obj analysis_label(const Obj& p) {
  Obj labels = mod().attr("P").attr("ANALYSIS_LABEL");
  Obj analysis = p.attr("get")("analysis", "static");
  return labels.contains(analysis) ? gui::tr(labels[analysis]) : builtin("str")(analysis);
}

Obj analysis_and_dim(const Obj& p) {
  return add(analysis_label(p), str(", " + builtin("str")(p.attr("get")("dim", 2)).str() + "D"));
}

// The files the geometry reads (a mesh file, imported CAD parts and STL surfaces), each with
// its size and modification time now (None once it cannot be reached): a part another program
// changed on disk makes another mesh, and the mesh and result of the old one are out of date.
Obj read_files(const Obj& g) {
  Obj os = import("os"), out = list();
  auto take = [&](const Obj& f) {
    if (!PyUnicode_Check(f.get()) || !f.truthy()) return;
    Obj stamp = none();
    try {
      Obj st = os.attr("stat")(f);
      stamp = list({st.attr("st_size"), st.attr("st_mtime_ns")});
    } catch (const error_already_set&) {
      if (!clear_error_if({PyExc_OSError, PyExc_ValueError})) throw;
    }
    append(out, list({f, stamp}));
  };
  if (!PyDict_Check(g.get())) return out;
  if (equals(g.attr("get")("source"), "file")) take(g.attr("get")("file", none()));
  Obj features = g.attr("get")("features", list());
  if (!PyList_Check(features.get())) return out;
  for (const Obj& f : to_vector(features)) {
    Obj params = PyDict_Check(f.get()) ? f.attr("get")("params") : none();
    if (PyDict_Check(params.get())) take(params.attr("get")("file", none()));
  }
  return out;
}

}  // namespace

bool mesh_stale(const Obj& self) {
  if (self.attr("mesh").is_none()) return false;
  return !(self.attr("current_mesh_key")() == self.attr("mesh_key"));
}


constexpr size_t kBoxLines = 100;

Obj out_of_memory_text(const Obj& path) {
  Obj os = import("os");
  Obj size = str("?");
  try {
    size = builtin("str")(os.attr("path").attr("getsize")(path));
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_OSError)) throw;
  }
  Obj file = str(shown_text(os.attr("path").attr("basename")(os.attr("fspath")(path))));
  return gui::tr("{file}: not enough memory to open it ({size} bytes)", "file"_a = file, "size"_a = size);
}

Obj message_box(const Obj& self, const char* kind, const Obj& title, const Obj& text) {
  // Cut as a text of the data: what a box quotes may be of any length (a traceback's tail
  // of 2,500 characters stays whole).
  return mod().attr("messagebox").attr(kind)(title, gui::display_text(text, gui::kShownTextChars, kBoxLines),
                                             "parent"_a = self.attr("root"));
}

void add_status(Class& c) {
  c.def(
      "update_title", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project");
        Obj text = gui::project_name(p);
        std::string mark = self.attr("dirty").truthy() ? " *" : "";
        self.attr("root").attr("title")(add(text, str(mark + " - Kelmora")));
        Obj skipped = tuple({tk().attr("TclError"), builtin("AttributeError"), builtin("KeyError")});
        try {
          long long limit = self.attr_or("_title_max", integer(26)).as<long long>();
          Obj shown = text;
          if (shown.len() > limit)
            shown = add(shown.attr("__getitem__")(builtin("slice")(0, limit - 2)).attr("rstrip")(), str("..."));
          // An Arabic or Hebrew name reads from the right: Tk draws letters as they are stored.
          shown = import("kelmora.gui.widgets").attr("visual_text")(shown);
          Obj name = self.attr("title_name"), now = add(shown, str(mark));
          const bool changed = builtin("str")(name.attr("cget")("text")).str() != now.str();
          name.attr("configure")("text"_a = now);
          // A longer name or its unsaved mark takes room from the row's other parts: fitted anew.
          if (changed && self.hasattr("_fitting")) self.attr("_schedule_fit")(none());
          Obj labels = mod().attr("P").attr("ANALYSIS_LABEL");
          Obj sub = add(gui::tr(labels[p["analysis"]]), str(", " + builtin("str")(p["dim"]).str() + "D"));
          self.attr("title_sub").attr("configure")("text"_a = sub);
        } catch (const error_already_set&) {
          if (!clear_error_if(skipped)) throw;
        }
        return none();
      },
      "Writes the project's name, its unsaved mark, the analysis and the dimension into the\n"
      "window title and the title row.");

  c.def(
      "update_status", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::tcl_guard([&] {
          Obj key = self.attr_or("_solve_status_key", none());
          if (!key.is_none()) {
            Obj text = gui::tr(key[0]);
            self.setattr("solve_status", key[1].is_none() ? text : text.attr("format")(starstar(key[1])));
          }
          self.attr("status_left").attr("configure")("text"_a = self.attr("solve_status"));
          Obj text = add(analysis_and_dim(self.attr("project")), str("   |   "));
          self.attr("status_right").attr("configure")("text"_a = add(text, self.attr("mesh_info")("short"_a = true)));
        });
        return none();
      },
      "Fills the status bar: the meshing or solving state on the left; the analysis, the\n"
      "dimension and the mesh on the right.");

  c.def(
      "mesh_info", "self, short=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), mesh = self.attr("mesh");
        bool shortform = a["short"].truthy();
        if (mesh.is_none()) return shortform ? str(gui::tr("No mesh")) : str(gui::tr("No mesh yet."));
        bool stale = !(self.attr("current_mesh_key")() == self.attr("mesh_key"));
        Obj n = mesh.attr("n_nodes"), cells = mesh.attr("n_cells"), element = mesh.attr("element");
        if (shortform) {
          Obj text = gui::tr("Mesh: {nodes} nodes, {cells} cells ({element})",
                         "nodes"_a = n, "cells"_a = cells, "element"_a = element);
          return stale ? add(text, str(gui::tr(" - out of date"))) : text;
        }
        Obj lines = list();
        append(lines, gui::tr("{cells} cells, {nodes} nodes, element {element}.",
                          "nodes"_a = n, "cells"_a = cells, "element"_a = element));
        Obj names = list();
        for (const Obj& s : to_vector(mesh.attr("facet_set_names")))
          if (!equals(s, "domain")) append(names, s);
        append(lines, gui::tr("Boundaries: {sets}.", "sets"_a = str(", ").attr("join")(names)));
        if (stale) append(lines, str(gui::tr("The geometry or mesh settings changed: generate the mesh again.")));
        return str("\n").attr("join")(lines);
      },
      "The mesh summary: one line for the status bar (short), or the lines of the Mesh step.");

  c.def(
      "known_names", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mesh = self.attr("mesh"), p = self.attr("project");
        Obj names = list();
        if (!mesh.is_none())
          for (const Obj& s : to_vector(mesh.attr("sets")))
            if (!equals(s, "domain")) append(names, s);
        Obj g = p.attr("get")("geometry", dict());
        if (equals(g.attr("get")("source"), "build")) {
          try {
            Obj built = mod().attr("runner").attr("geometry_from_project")(p);
            for (const Obj& s : to_vector(built[1]))
              if (!names.contains(s)) append(names, s);
          } catch (const error_already_set&) {
            if (!clear_error_if(PyExc_Exception)) throw;
          }
        }
        return names;
      },
      "The boundary names of the mesh and of the built part (each once, 'domain' left out).");

  c.def(
      "current_mesh_key", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project");
        // The key is made of a normalised copy, so a shallow copy with its own names list is
        // enough: the project is not touched.
        Obj g = builtin("dict")(p["geometry"]);
        Obj names = mod().attr("runner").attr("kept_face_names")(p);
        g.set_item("names", names);
        Obj family = mod().attr("P").attr("element_family")(p["analysis"]);
        return mod().attr("_key")(list({p["dim"], family, g, p["mesh"], read_files(g)}));
      },
      "The key of what the mesh depends on: dimension, element family, geometry (faces named by\n"
      "number only when the mesher needs them), mesh settings and the size and time of the files\n"
      "the geometry reads.");

  c.def(
      "solve_key", "self",
      [](Args& a) -> Obj {
        Obj copy = builtin("dict")(a.self().attr("project"));
        copy.attr("pop")("name", none());
        // The drawing is kept in the project but changes no analysis.
        copy.attr("pop")("drawing", none());
        return mod().attr("_key")(list({copy, read_files(copy.attr("get")("geometry", none()))}));
      },
      "The key of what a result depends on: the whole project but its name and its drawing, and\n"
      "the files its geometry reads as they are now.");

  c.def(
      "result_stale", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("result").is_none()) return false_();
        return boolean(!(self.attr("solve_key")() == self.attr("result_key")));
      },
      "Whether a result exists that no longer belongs to the project.");
}

}  // namespace kx::app
