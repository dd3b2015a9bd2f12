// The module's tables (workflow steps, undo depth, key words, the shortcut card) and the key
// helpers: shortcut texts in the interface language, and the comparison text of projects.
// Table texts are English, marked for translation and translated where they are shown.
#include "kx_json.hpp"
#include <cmath>

#include "app.hpp"
#include "kx_parity.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::app {
namespace {

struct Step {
  const char* key;
  const char* label;
  const char* panel;
};
constexpr Step kSteps[] = {
    {"analysis", N_("Analysis"), "AnalysisPanel"},
    {"geometry", N_("Geometry"), "GeometryPanel"},
    {"mesh", N_("Mesh"), "MeshPanel"},
    {"material", N_("Material"), "MaterialPanel"},
    {"loads", N_("Loads and supports"), "LoadsPanel"},
    {"solve", N_("Solve"), "SolvePanel"},
    {"results", N_("Results"), "ResultsPanel"},
};

struct Row {
  const char* keys;
  bool marked;  // the keys are words, translated as such
  const char* text;
};
struct Group {
  const char* heading;
  std::vector<Row> rows;
};

const std::vector<Group>& shortcut_card() {
  static const std::vector<Group> card = {
      {N_("Files and editing"),
       {{"Ctrl+N", false, N_("New project")},
        {"Ctrl+O", false, N_("Open a project")},
        {"Ctrl+S", false, N_("Save")},
        {"Ctrl+Shift+S", false, N_("Save as")},
        {"Ctrl+I", false, N_("Import a STEP, IGES, BREP or STL part")},
        {"Ctrl+Z", false, N_("Undo")},
        {"Ctrl+Y, Ctrl+Shift+Z", false, N_("Redo")},
        {"Ctrl+,", false, N_("Preferences")},
        {"Ctrl+Q", false, N_("Quit")}}},
      {N_("Workflow"),
       {{"Ctrl+1 ... Ctrl+7", false, N_("Go to a step (Analysis to Results)")},
        {"Ctrl+M", false, N_("Generate the mesh")},
        {"F5", false, N_("Solve")},
        {"Shift+F5", false, N_("Stop the solver")},
        {"F1", false, N_("This list of shortcuts")},
        {"F11", false, N_("Full screen on or off")},
        {"F9", false, N_("Show or hide the navigator")},
        {"Shift+F9", false, N_("Show or hide the inspector")},
        {"F10", false, N_("Show or hide the messages, residuals and Python panel")},
        {"Esc", false, N_("Leave full screen")}}},
      {N_("Mouse over the view (the Kelmora buttons; the two middle-button styles are chosen in Preferences)"),
       {{N_("Scroll"), true, N_("Zoom in or out at the pointer, without limit")},
        {N_("Left drag"), true, N_("Turn the 3D view (as a turntable, or freely: press T) or pan (2D)")},
        {N_("Ctrl+left drag"), true, N_("Turn freely in any direction, like a trackball; round the edge to roll (3D)")},
        {N_("Middle drag, Shift+left drag"), true, N_("Pan")},
        {N_("Right drag"), true, N_("Zoom at the press point")},
        {N_("Alt+left drag"), true, N_("Roll about the line of sight (3D)")},
        {N_("Ctrl+right drag"), true, N_("Zoom to a box")},
        {N_("Double-click"), true, N_("Fit the model in the view")},
        {N_("Click"), true, N_("Select the face, edge or point under the pointer (when selecting)")},
        {N_("Ctrl+click"), true, N_("Add to the selection")}}},
      {N_("Design workspace (3D parts built from features)"),
       {{"Ctrl+B", false, N_("Build the part again")},
        {"Esc", false, N_("In a sketch: end the line, then leave the tool, then clear the selection")},
        {"Delete", false, N_("In a sketch: delete the selection")},
        {"Enter", false, N_("In a sketch: finish a chain of lines or a spline")},
        {"Ctrl+Z, Ctrl+Y", false, N_("In a sketch: undo and redo sketch steps")},
        {"Ctrl+A", false, N_("In a sketch: select everything")},
        {N_("Double-click"), true, N_("In a sketch: type a dimension's value; in the feature tree: edit a feature")},
        {N_("Middle drag, scroll"), true, N_("In a sketch or a drawing: pan and zoom")}}},
      {N_("Keys for the view (when no text field has the focus)"),
       {{"F, Home", false, N_("Fit the model in the view")},
        {"I, X, Y, Z", false, N_("Isometric view, or look along an axis (3D)")},
        {"Shift+Left, Shift+Right", false, N_("Roll the 3D view about the line of sight")},
        {"O", false, N_("Orthographic or perspective 3D view")},
        {"T", false, N_("Free (trackball) or turntable rotation for a left drag (3D)")},
        {"A", false, N_("Show or hide the 3D axes and grid")},
        {"+, -", false, N_("Zoom in or out")},
        {N_("Arrow keys"), true, N_("Rotate (3D) or pan (2D)")},
        {"E", false, N_("Element edges on or off (results)")},
        {"K", false, N_("Section plane on or off (3D results)")},
        {"S", false, N_("Next display style: contours, dots, arrows, streamlines, particles")},
        {"C", false, N_("Next colour scale")},
        {"B", false, N_("Next background colour")},
        {"P", false, N_("Pause or play moving particles")}}},
  };
  return card;
}

// The number a text reads as (float() of it), or nothing.
std::optional<double> number_text(const Obj& stripped) {
  std::string s = stripped.as<std::string>();
  bool ascii = true;
  for (unsigned char ch : s) ascii = ascii && ch < 0x80;
  if (ascii) return kx::parity::parse_float(s);
  try {  // float() also reads digits of other scripts
    return to_float(builtin("float")(stripped));
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_ValueError)) return std::nullopt;
    throw;
  }
}

// Deeper than this a value is taken as it is: projects are far shallower, and a value that
// holds itself must not recurse without end.
constexpr int kMaxDepth = 200;

Obj norm(const Obj& d, int depth = 0) {
  PyObject* p = d.get();
  if (depth > kMaxDepth) return d;
  if (PyDict_Check(p)) {
    Obj out = dict();
    for (auto& [k, v] : items(d)) out.set_item(k, norm(v, depth + 1));
    return out;
  }
  if (PyList_Check(p) || PyTuple_Check(p)) {
    Obj out = list();
    for (const Obj& v : to_vector(d)) append(out, norm(v, depth + 1));
    return out;
  }
  if (PyLong_Check(p) && !PyBool_Check(p)) {
    double x = PyLong_AsDouble(p);
    if (x == -1.0 && PyErr_Occurred()) {  // beyond a float: kept whole
      PyErr_Clear();
      return d;
    }
    return floating(x);
  }
  if (PyUnicode_Check(p)) {
    Obj stripped = d.attr("strip")();
    if (auto x = number_text(stripped)) return floating(*x);
    return stripped;
  }
  return d;
}

}  // namespace

void add_tables(Module& m) {
  Obj panels = import("kelmora.gui.panels");
  Obj steps = list();
  for (const Step& s : kSteps) {
    append(steps, tuple({str(s.key), str(s.label), str(s.key), panels.attr(s.panel)}));
  }
  m.add_obj("STEPS", steps);
  m.add("UNDO_DEPTH", 60LL);
  m.add_obj("KEY_WORDS", tuple({str(N_("Ctrl")), str(N_("Shift"))}));
  m.def(
      "keys", "text",
      [](Args& a) -> Obj {
        Obj text = a["text"];
        for (const Obj& word : to_vector(a.module().attr("KEY_WORDS")))
          text = text.attr("replace")(word, gui::tr(word));
        return text;
      },
      "A shortcut text written with the English key names, with the key names of the\n"
      "interface language.");

  Obj card = list();
  for (const Group& g : shortcut_card()) {
    Obj rows = list();
    for (const Row& r : g.rows) append(rows, tuple({str(r.keys), str(r.text)}));
    append(card, tuple({str(g.heading), rows}));
  }
  m.add_obj("SHORTCUTS", card);

  m.def(
      "_norm", "d", [](Args& a) { return norm(a["d"]); },
      "A copy of d in which numbers compare by value: whole numbers and number texts become\n"
      "floats (flags stay flags), other texts are trimmed, tuples become lists.");
  m.def(
      "_key", "d",
      [](Args& a) -> Obj {
        Obj n = norm(a["d"]);
        // Keys that cannot be sorted or written, or a value that holds itself: the plain text
        // form still compares equal values as equal.
        try {
          return str(json_dumps(n, JsonText{.sort_keys = true, .default_str = true}));
        } catch (const error_already_set&) {
          if (!clear_error_if(PyExc_Exception)) throw;
        }
        try {
          return builtin("repr")(n);
        } catch (const error_already_set&) {
          if (!clear_error_if(PyExc_Exception)) throw;
        }
        return str("");
      },
      "The comparison text of a project or a part of one: JSON of _norm(d) with sorted keys;\n"
      "values JSON cannot write are written as their text.");
  m.def(
      "_filetypes", "",
      [](Args&) -> Obj {
        return list({tuple({str(gui::tr("Kelmora project")), str("*.kelmora")}),
                     tuple({str(gui::tr("All files")), str("*.*")})});
      },
      "The file types of the project open and save dialogs, labels in the interface language.");
}

}  // namespace kx::app
