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

// The key also serves as the icon name in STEPS, and panel names a class that add_tables looks up
// in kelmora.gui.panels.
struct Step {
  const char* key;
  const char* label;
  const char* panel;
};
// The order is the order of the workflow: the strip draws its tiles in it and takes each step's
// hue and shortcut from the position. A step added or moved here shifts those of the steps after
// it, and the shortcut card's "Ctrl+1 ... Ctrl+7" has to be kept in line by hand.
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

// The card is built at the first call and lives until the program ends, so the reference stays
// valid. It holds vectors, which is why it is not a constexpr table like kSteps.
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
  // Plain ASCII text, the usual case, is parsed without a call into Python. A byte of 0x80 or more
  // means a character outside ASCII, and such text is left to float() itself.
  bool ascii = true;
  for (unsigned char ch : s) ascii = ascii && ch < 0x80;
  if (ascii) return kx::parity::parse_float(s);
  try {  // float() also reads digits of other scripts
    return to_float(builtin("float")(stripped));
  } catch (const error_already_set&) {
    // ValueError only means that the text is no number, so it stays a text; any other error goes
    // on to the caller.
    if (clear_error_if(PyExc_ValueError)) return std::nullopt;
    throw;
  }
}

// Deeper than this a value is taken as it is: projects are far shallower, and a value that
// holds itself must not recurse without end.
constexpr int kMaxDepth = 200;

// Builds new tables and lists, and hands back as they are the values that need no change, such as
// floats, flags and None. KeyDigest::value follows the same rules without building the copy, so a
// change to one has to be made in the other.
Obj norm(const Obj& d, int depth = 0) {
  PyObject* p = d.get();
  if (depth > kMaxDepth) return d;
  if (PyDict_Check(p)) {
    Obj out = dict();
    // Only the values are converted; the keys stay as they are.
    for (auto& [k, v] : items(d)) out.set_item(k, norm(v, depth + 1));
    return out;
  }
  // Lists and tuples come out alike: (1, "2") and [1.0, 2] both become [1.0, 2.0].
  if (PyList_Check(p) || PyTuple_Check(p)) {
    Obj out = list();
    for (const Obj& v : to_vector(d)) append(out, norm(v, depth + 1));
    return out;
  }
  // In Python a bool is also an int, so without the second test True would turn into 1.0 and equal
  // the number.
  if (PyLong_Check(p) && !PyBool_Check(p)) {
    double x = PyLong_AsDouble(p);
    // -1.0 is both a proper result and the sign of an error, so only the error flag tells them
    // apart. An integer such as 10**400 raises OverflowError, which has to be cleared before going
    // on.
    if (x == -1.0 && PyErr_Occurred()) {  // beyond a float: kept whole
      PyErr_Clear();
      return d;
    }
    return floating(x);
  }
  if (PyUnicode_Check(p)) {
    // The text is trimmed before it is read: " 2.50 " becomes 2.5, and "steel " becomes "steel".
    Obj stripped = d.attr("strip")();
    if (auto x = number_text(stripped)) return floating(*x);
    return stripped;
  }
  return d;
}

// The comparison key of a value: a digest of _norm(value) fed to SHA-256 as it is walked, in
// pieces, so that the key of a project of hundreds of megabytes is neither a copy of it nor
// its text. Equal values as _norm compares them give the same key (a table's entries in the
// order of their sorted keys); each value is written with a tag of its kind and its length,
// so that no two different values write the same bytes.
class KeyDigest {
 public:
  KeyDigest() : sha_(import("hashlib").attr("sha256")()) {}

  // Writes one value and all it holds into the buffer, depth first. Every branch writes a kind
  // letter before its data, so values of different kinds can't run into each other.
  void value(const Obj& d, int depth = 0) {
    yield_point();
    PyObject* p = d.get();
    // Python's repr writes a container met again inside itself as "[...]" or "{...}", so this ends
    // even for a value that holds itself.
    if (depth > kMaxDepth) return text('r', builtin("repr")(d).as<std::string>());
    if (PyDict_Check(p)) {
      // The entries are gathered and sorted by key text first, so two tables with the same content
      // filled in a different order give the same digest.
      std::vector<std::pair<std::string, Obj>> entries;
      for (auto& [k, v] : items(d)) entries.emplace_back(key_text(k), v);
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // The count goes before the entries and marks where the table ends. Without counts, nested
      // values such as [[1], 2] and [[1, 2]] would write the same bytes.
      tag('{', entries.size());
      for (const auto& [k, v] : entries) {
        text('k', k);
        value(v, depth + 1);
      }
      return;
    }
    if (PyList_Check(p) || PyTuple_Check(p)) {
      // Both kinds are written under the tag '[', so a tuple and a list with equal items give the
      // same key.
      const bool is_list = PyList_Check(p);
      const Py_ssize_t n = is_list ? PyList_Size(p) : PyTuple_Size(p);
      tag('[', static_cast<size_t>(n));
      // The item functions return references that still belong to the container, hence borrow and
      // not steal.
      for (Py_ssize_t i = 0; i < n; ++i)
        value(Obj::borrow(is_list ? PyList_GetItem(p, i) : PyTuple_GetItem(p, i)), depth + 1);
      return;
    }
    // This test has to come before the one for integers, which a bool would pass as well. Flags
    // have letters of their own, so True and 1 stay different.
    if (PyBool_Check(p)) return tag(p == Py_True ? 'T' : 'F', 0);
    if (p == Py_None) return tag('N', 0);
    if (PyLong_Check(p)) {
      const double x = PyLong_AsDouble(p);
      if (x == -1.0 && PyErr_Occurred()) {  // beyond a float: kept whole
        PyErr_Clear();
        return text('i', builtin("str")(d).as<std::string>());
      }
      // An integer joins the floats here: 3, 3.0 and the text "3" all write the same bytes.
      return number(x);
    }
    if (PyFloat_Check(p)) return number(PyFloat_AsDouble(p));
    if (PyUnicode_Check(p)) {
      Obj stripped = d.attr("strip")();
      if (auto x = number_text(stripped)) return number(*x);
      return text('s', stripped.as<std::string>());
    }
    text('o', builtin("str")(d).as<std::string>());  // as JSON with default=str writes it
  }

  // What is still in the buffer has to be fed in first, or the end of the value would be missing
  // from the digest.
  Obj hexdigest() {
    flush();
    return sha_.attr("hexdigest")();
  }

 private:
  // Keys are sorted and written as text, so a key that is not a string goes by its repr.
  static std::string key_text(const Obj& k) { return PyUnicode_Check(k.get()) ? k.as<std::string>() : builtin("repr")(k).as<std::string>(); }

  // n is written as it lies in memory, so the digest depends on the machine's word size and byte
  // order.
  void tag(char kind, size_t n) {
    buf_ += kind;
    buf_.append(reinterpret_cast<const char*>(&n), sizeof n);
    if (buf_.size() > kPiece) flush();
  }
  // With the length in front, the texts "ab", "c" and the texts "a", "bc" give different bytes.
  void text(char kind, const std::string& s) {
    tag(kind, s.size());
    buf_ += s;
    if (buf_.size() > kPiece) flush();
  }
  void number(double x) {
    // NaNs can differ in their bits, and the bytes are what is hashed, so all are brought to one
    // pattern.
    if (std::isnan(x)) x = std::numeric_limits<double>::quiet_NaN();  // every NaN is one value
    buf_ += 'f';
    buf_.append(reinterpret_cast<const char*>(&x), sizeof x);
    if (buf_.size() > kPiece) flush();
  }
  void flush() {
    if (buf_.empty()) return;
    sha_.attr("update")(Obj::steal(PyBytes_FromStringAndSize(buf_.data(), static_cast<Py_ssize_t>(buf_.size()))));
    buf_.clear();
  }

  // The buffer is passed on once it exceeds 65536 bytes. That is a threshold, not a limit: a long
  // text is appended whole before the size is looked at.
  static constexpr size_t kPiece = size_t(1) << 16;
  Obj sha_;
  std::string buf_;
};

}  // namespace

void add_tables(Module& m) {
  // The panel classes are looked up while the tables are being made, so a wrong name in kSteps
  // fails here at once and not when the step is opened.
  Obj panels = import("kelmora.gui.panels");
  Obj steps = list();
  for (const Step& s : kSteps) {
    // Readers unpack exactly four items in this order: key, label, icon name, panel class.
    append(steps, tuple({str(s.key), str(s.label), str(s.key), panels.attr(s.panel)}));
  }
  m.add_obj("STEPS", steps);
  // _remember drops the oldest snapshots beyond this number: the 61st pushes out the first.
  m.add("UNDO_DEPTH", 60LL);
  m.add_obj("KEY_WORDS", tuple({str(N_("Ctrl")), str(N_("Shift"))}));
  m.def(
      "keys", "text",
      [](Args& a) -> Obj {
        Obj text = a["text"];
        // Each key word is replaced wherever it occurs, so "Ctrl+Shift+S" has both of its words
        // changed and the rest kept.
        for (const Obj& word : to_vector(a.module().attr("KEY_WORDS")))
          text = text.attr("replace")(word, gui::tr(word));
        return text;
      },
      "A shortcut text written with the English key names, with the key names of the\n"
      "interface language.");

  // The card becomes a list of (heading, rows) pairs, each row a (keys, text) pair, all still in
  // English.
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
  // Change tracking compares these digests instead of whole projects, so an edit from 2 to "2.0"
  // counts as no change.
  m.def(
      "_key", "d",
      [](Args& a) -> Obj {
        KeyDigest key;
        key.value(a["d"]);
        return key.hexdigest();
      },
      "The comparison key of a project or a part of one: a SHA-256 digest of _norm(d), its\n"
      "tables in the order of their sorted keys, taken as it is walked (no copy of d, nor its\n"
      "text); values of other kinds are taken as their text.");
  m.def(
      "_filetypes", "",
      [](Args&) -> Obj {
        // The labels are translated at each call, so they follow a change of language.
        return list({tuple({str(gui::tr("Kelmora project")), str("*.kelmora")}),
                     tuple({str(gui::tr("All files")), str("*.*")})});
      },
      "The file types of the project open and save dialogs, labels in the interface language.");
}

}  // namespace kx::app
