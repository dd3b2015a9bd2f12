// kelmora.gui.panels: the module, the names it takes from the rest of the program, its
// constant tables and the functions that move numbers between entry fields and the project.
// The project keeps SI numbers, or the raw text of a field that holds no number so that the
// project checks can report it; nothing that is not a finite number reaches the project as one.
#include "kx_imports.hpp"
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {

using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::pad;
Obj call_later(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable([self, name](const std::vector<Obj>&) -> Obj { return self.attr(name)(); }, method);
}

Obj call_on_write(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable(
      [self, name](const std::vector<Obj>& args) -> Obj {
        return self.attr(name)("field"_a = args.empty() ? none() : args[0]);
      },
      method);
}

void watch_edits(const Obj& self, const Obj& vars) {
  // The trace holds the panel weakly: Tcl keeps the trace's command until its variable goes,
  // which is when the panel that holds the variable goes (held strongly, neither ever would).
  Obj panel = import("weakref").attr("ref")(self);
  Obj edited = gui::callable(
      [panel](const std::vector<Obj>& args) -> Obj {
        Obj live = panel();
        if (live.is_none()) return none();
        return live.attr("edited")("field"_a = args.empty() ? none() : args[0]);
      },
      "edited");
  for (const Obj& var : to_vector(vars)) gui::trace(var, "write", edited);
}

namespace {

using gui::N_;

using gui::Bound;
// Loaded with the module, in this order; design, features, keltunnel, library and
// materials are loaded by the methods that use them (features imports this module).
const Bound kImports[] = {
    {"os", nullptr, "os"},
    {"tkinter", nullptr, "tk"},
    {"tkinter.filedialog", nullptr, "filedialog"},
    {"tkinter.messagebox", nullptr, "messagebox"},
    {"tkinter.ttk", nullptr, "ttk"},
    {"numpy", nullptr, "np"},
    {"kelmora.partfile", "extruded", "extruded"},
    {"kelmora.partfile", "import_feature", "import_feature"},
    {"kelmora.partfile", "parse_points", "parse_points"},
    {"kelmora.partfile", "uses_import", "uses_import"},
    {"kelmora.geometry", "UNITS", "UNITS"},
    {"kelmora.geometry", "find_gmsh", "find_gmsh"},
    {"kelmora.gui.project", nullptr, "P"},
    {"kelmora.gui.translations", "N_", "N_"},
    {"kelmora.gui.translations", "text_font", "text_font"},
    {"kelmora.gui.translations", "tr", "tr"},
    {"kelmora.gui.runner", "face_table", "face_table"},
    {"kelmora.gui.runner", "facet_geometry", "facet_geometry"},
    {"kelmora.gui.runner", "facet_centroids", "facet_centroids"},
    {"kelmora.gui.runner", "safe_name", "safe_name"},
    {"kelmora.gui.templates", "TEMPLATES", "TEMPLATES"},
    {"kelmora.gui.viewer", "COLOURMAPS", "COLOURMAPS"},
    {"kelmora.gui.viewer", "STYLES", "STYLES"},
    {"kelmora.gui.viewer", "VECTORS", "VECTORS"},
    {"kelmora.gui.widgets", "PAL", "PAL"},
    {"kelmora.gui.widgets", "Form", "Form"},
    {"kelmora.gui.widgets", "Tooltip", "Tooltip"},
    {"kelmora.gui.widgets", "group", "group"},
    {"kelmora.gui.widgets", "num_text", "num_text"},
    {"kelmora.gui.widgets", "px", "px"},
    {"kelmora.gui.widgets", "section", "section"},
    {"kelmora.gui.widgets", "set_si", "set_si"},
    {"kelmora.gui.widgets", "text_si", "text_si"},
    {"kelmora.gui.widgets", "units", "units"},
    {"kelmora.gui.widgets", "value_si", "value_si"},
};

struct TypeRow {
  const char* label;
  const char* patterns;
};
const TypeRow kImportTypes[] = {
    {N_("CAD and surface files"),
     "*.step *.stp *.STEP *.STP *.iges *.igs *.IGES *.IGS *.brep *.brp *.stl *.STL *.kxgeo"},
    {"STEP", "*.step *.stp *.STEP *.STP"},
    {"IGES", "*.iges *.igs *.IGES *.IGS"},
    {"OpenCASCADE BREP", "*.brep *.brp"},
    {N_("STL surface"), "*.stl *.STL"},
    {N_("Kelmora geometry"), "*.kxgeo"},
    {N_("All files"), "*.*"},
};

const int kBands[] = {0, 5, 6, 8, 10, 12, 16, 20};

}  // namespace

void add_tables(Module& m) {
  gui::bind_imports(m, kImports);
  Obj separate = dict();
  separate.set_item(str("auto"), str(N_("Automatic")));
  separate.set_item(true_(), str(N_("One set per face (face_1, face_2, ...)")));
  separate.set_item(false_(), str(N_("One set called 'boundary'")));
  m.add_obj("SEPARATE_LABEL", separate);
  Obj types = list();
  for (const TypeRow& t : kImportTypes) append(types, tuple({str(t.label), str(t.patterns)}));
  m.add_obj("IMPORT_TYPES", types);
  Obj bands = list();
  for (int b : kBands) append(bands, integer(b));
  m.add_obj("BAND_CHOICES", bands);
}

void add_fields(Module& m) {
  m.def(
      "file_types", "types",
      [](Args& a) -> Obj {
        Obj out = list();
        for (const Obj& row : to_vector(a["types"])) {
          std::vector<Obj> pair = gui::unpack(row, 2);
          append(out, tuple({gui::tr(pair[0]), pair[1]}));
        }
        return out;
      },
      "File-type pairs for a Tk file dialog, with the labels in the interface language.");
  m.def(
      "_s", "v",
      [](Args& a) -> Obj {
        Obj v = a["v"];
        if (v.is_none()) return str("");
        if (PyFloat_Check(v.get())) return widgets().attr("num_text")(v);
        return builtin("str")(v);
      },
      "The entry-field text of a project value (floats with ten significant digits).");
  m.def(
      "_sv", "v",
      [](Args& a) -> Obj {
        Obj text = a.module().attr("_s")(a["v"]);
        Obj var = tk().attr("StringVar")("value"_a = text);
        // The field remembers the number behind its ten digits, so that a field left as it was
        // reads back as the project's own value and merely looking changes nothing.
        auto x = parity::parse_float(text.attr("strip")().as<std::string>());
        if (x && std::isfinite(*x)) {
          Obj v = a["v"];
          double exact = PyFloat_Check(v.get()) ? v.as<double>() : *x;
          var.setattr("_exact", tuple({text.attr("strip")(), floating(exact)}));
        }
        return var;
      },
      "A text variable holding the entry-field text of a project value, marked with the value\n"
      "itself (see widgets.value_si).");
  m.def(
      "_f", "var",
      [](Args& a) -> Obj {
        Obj var = a["var"];
        Obj v = widgets().attr("value_si")(var);
        // inf, nan and numbers beyond the float range are no numbers here: they are kept as
        // typed, for the project checks to report, and never reach a solver or a file.
        if (PyFloat_Check(v.get()) && !std::isfinite(v.as<double>()))
          return builtin("str")(var.attr("get")()).attr("strip")();
        return v;
      },
      "Number from a field in SI (or the raw text, so that the project checks can report it).");
}

}  // namespace kx::panels

KX_MODULE(m) {
  m.add("__doc__", "The settings panel for each workflow step, and their dialogs.");
  kx::panels::add_tables(m);
  kx::panels::add_fields(m);
  kx::panels::add_picking(m);
  kx::panels::add_panel(m);
  kx::panels::add_analysis(m);
  kx::panels::add_dialog(m);
  kx::panels::add_geometry(m);
  kx::panels::add_material(m);
  kx::panels::add_loads(m);
  kx::panels::add_solve(m);
  kx::panels::add_results(m);
  kx::panels::add_entity_list(m);
  kx::panels::add_mesh(m);
  kx::panels::add_mesh_dialogs(m);
  kx::panels::add_geometry_rest(m);
  kx::panels::add_shapes(m);
  kx::panels::add_naming(m);
}
