// Fonts and widget styles: setup_style sizes and re-families the named Tk fonts, takes the
// "clam" theme, colours every ttk class and the program's named styles from the live
// palette, and hands the finished style to the drawn look's installer (set_look_installer). The styles are tables,
// walked by one loop; colours are palette roles read at each call.
#include <cstdio>

#include "kx_hook.hpp"
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

// Says which fields of a V are meaningful. Role and Text read a, RoleOr reads a and then b, Num
// and Rows read n[0], Pad2 reads the first two numbers, Pad4 all four, and Font reads font. The
// fields a kind does not use keep their defaults and are ignored. value() turns each kind into a
// Python object, so a new kind needs a case there: without one it would come out as None.
enum class K { Role, RoleOr, Text, Num, Pad2, Pad4, Font, Rows };
// Type roles relative to the call's base size. The tables name just the role, and font_tuple()
// works out the family, size and weight at each setup_style call.
enum class F { Heading, Bold, Small, Title };

// One option value of a table: a palette role (with a fallback role), a plain value, a
// padding, one of the call's font tuples, or a list row height factor.
struct V {
  // Has no default, unlike the other fields, so every V has to be built with its kind first, as
  // the helpers below do.
  K k;
  // Borrowed pointers, not copies: the tables live as long as the process, so these must point to
  // string literals or other storage that lasts as long.
  const char* a = nullptr;
  const char* b = nullptr;
  double n[4] = {0, 0, 0, 0};
  F font = F::Bold;
};
// Stores the role's name, not its colour. The colour is looked up in value() at each setup_style
// call, which is why tables built once still follow a change of palette.
V role(const char* r) { return {K::Role, r}; }
V role_or(const char* r, const char* fallback) { return {K::RoleOr, r, fallback}; }
V text(const char* s) { return {K::Text, s}; }
// As a "padding" value a single number applies to all four sides, as in the ViewBar buttons'
// num(2).
V num(double x) { return {K::Num, nullptr, nullptr, {x}}; }
// Ttk reads two numbers as left and top and repeats them for right and bottom: pad(8, 4) leaves 8
// at each side and 4 above and below.
V pad(double x, double y) { return {K::Pad2, nullptr, nullptr, {x, y}}; }
// Ttk's order is left, top, right, bottom. The bar's pad(5, 2, 5, 1) therefore has 2 above the
// label and 1 below it.
V pad(double l, double t, double r, double b) { return {K::Pad4, nullptr, nullptr, {l, t, r, b}}; }
// Set by name because font is the last member: a braced list would have to spell out a, b and n
// before it.
V font(F f) { V v{K::Font}; v.font = f; return v; }
// The factor is handed to look::row_height together with the font size and scale, so the height of
// a row follows the type instead of being a fixed number of pixels.
V rows(double k) { return {K::Rows, nullptr, nullptr, {k}}; }

// The colours derived from roles that some palettes may lack.
const V kChrome = role_or("chrome", "bg");
const V kNav = role_or("nav", "bg");
// This and kSearch read the same role but differ where a palette lacks "sel": a selection or hover
// falls back to the soft accent, while the search field falls back to the plain panel colour.
const V kSel = role_or("sel", "accent_soft");
const V kSearch = role_or("sel", "panel");

struct Opt {
  const char* name;
  V v;
};
// One call of the style's configure. A style may have several rows: ttk merges them, so a later
// row changes the options it names and leaves the earlier ones in place.
struct Configure {
  const char* style;
  std::vector<Opt> options;
};
struct StateValue {
  const char* state;
  V v;
};
// One call of the style's map for one option. Unlike configure rows, these don't merge: a second
// row with the same style and option would replace the whole state list of the first, so all
// states of a pair belong in one row.
struct Map {
  const char* style;
  const char* option;
  std::vector<StateValue> states;
};

// Shared by check and radio buttons so that the two look alike. Both border colours are given
// because the clam indicator draws its upper and lower edges separately.
const std::vector<Opt> kCheck = {{"background", role("panel")},          {"foreground", role("ink")},
                                 {"indicatorbackground", role("panel")}, {"indicatorforeground", role("ink")},
                                 {"upperbordercolor", role("muted")},    {"lowerbordercolor", role("muted")}};
// Copies kChrome, so it must stay below it: constants of one source file are initialised in the
// order they are defined, and above it the copy would be taken from a value not yet set.
const std::vector<Opt> kBar = {{"padding", pad(5, 2, 5, 1)}, {"background", kChrome},     {"foreground", role("muted")},
                               {"borderwidth", num(0)},      {"relief", text("flat")},    {"font", font(F::Small)},
                               {"anchor", text("center")},   {"justify", text("center")}};

// The root style and the plain widget classes, then the program's named styles.
const std::vector<Configure>& configure_table() {
  // Built at the first call and kept. Row order matters where a style comes twice: "Bar.TButton"
  // first takes the shared kBar options and then adds its width. An option a dotted style leaves
  // out is inherited by dropping the first part of the name: "Nav.Bad.TLabel" looks to
  // "Bad.TLabel", then "TLabel", then the root style ".". A negative width is a minimum in
  // characters, so num(-6) gives a button room for at least six and lets longer labels widen it.
  static const std::vector<Configure> t = {
      {".",
       {{"background", role("bg")}, {"foreground", role("ink")}, {"fieldbackground", role("panel")},
        {"bordercolor", role("line")}, {"lightcolor", role("panel")}, {"darkcolor", role("line")},
        {"troughcolor", role("bg")}, {"focuscolor", role("accent")}, {"selectbackground", role("accent")},
        {"selectforeground", role("on_accent")}, {"insertcolor", role("ink")}}},
      {"TFrame", {{"background", role("bg")}}},
      {"TLabel", {{"background", role("bg")}, {"foreground", role("ink")}}},
      {"TCheckbutton", kCheck},
      {"TRadiobutton", kCheck},
      {"TLabelframe", {{"background", role("panel")}, {"bordercolor", role("line")}}},
      {"TLabelframe.Label", {{"background", role("panel")}, {"foreground", role("muted")}, {"font", font(F::Bold)}}},
      {"TEntry", {{"fieldbackground", role("panel")}, {"foreground", role("ink")}}},
      {"TCombobox", {{"fieldbackground", role("panel")}, {"foreground", role("ink")}, {"arrowcolor", role("ink")}}},
      {"TButton", {{"padding", pad(8, 4)}, {"background", role("panel")}, {"foreground", role("ink")}}},
      {"TMenubutton", {{"background", role("panel")}, {"foreground", role("ink")}}},
      {"Treeview",
       {{"background", role("panel")}, {"fieldbackground", role("panel")}, {"foreground", role("ink")},
        {"rowheight", rows(2.4)}}},
      {"Treeview.Heading", {{"font", font(F::Bold)}, {"background", role("bg")}, {"foreground", role("ink")}}},
      {"TNotebook", {{"background", role("bg")}, {"borderwidth", num(0)}}},
      {"TNotebook.Tab", {{"padding", pad(12, 4)}, {"background", role("bg")}, {"foreground", role("ink")}}},
      {"Horizontal.TProgressbar", {{"background", role("accent")}, {"troughcolor", role("bg")}}},
      {"TScrollbar",
       {{"background", role("line")}, {"troughcolor", role("panel")}, {"arrowcolor", role("muted")},
        {"bordercolor", role("panel")}, {"lightcolor", role("line")}, {"darkcolor", role("line")},
        {"arrowsize", num(11)}}},
      {"TPanedwindow", {{"background", role("bg")}}},
      {"TSeparator", {{"background", role("line")}}},
      {"TScale", {{"background", role("panel")}, {"troughcolor", role("bg")}}},
      // Named styles.
      {"Panel.TFrame", {{"background", role("panel")}}},
      {"Panel.TLabel", {{"background", role("panel")}, {"foreground", role("ink")}}},
      {"Heading.TLabel", {{"background", role("panel")}, {"foreground", role("ink")}, {"font", font(F::Heading)}}},
      {"Sub.TLabel", {{"background", role("panel")}, {"foreground", role("ink")}, {"font", font(F::Bold)}}},
      {"Muted.TLabel", {{"background", role("panel")}, {"foreground", role("muted")}, {"font", font(F::Small)}}},
      {"Status.TLabel", {{"background", kChrome}, {"foreground", role("muted")}, {"font", font(F::Small)}}},
      {"Bad.TLabel", {{"background", role("panel")}, {"foreground", role("bad")}}},
      {"Ok.TLabel", {{"background", role("panel")}, {"foreground", role("ok")}}},
      {"Bg.TCheckbutton",
       {{"background", role("bg")}, {"foreground", role("ink")}, {"indicatorbackground", role("panel")}}},
      {"Tool.TButton",
       {{"padding", pad(6, 3)}, {"width", num(-6)}, {"background", role("bg")}, {"foreground", role("ink")},
        {"borderwidth", num(0)}, {"relief", text("flat")}, {"font", font(F::Small)}}},
      {"Top.TFrame", {{"background", role("bg")}}},
      {"Quick.TButton",
       {{"padding", pad(4, 3)}, {"background", role("bg")}, {"foreground", role("ink")}, {"borderwidth", num(0)},
        {"relief", text("flat")}}},
      {"StatusButton.TButton",
       {{"padding", pad(6, 0)}, {"background", role("bg")}, {"foreground", role("muted")}, {"borderwidth", num(0)},
        {"relief", text("flat")}, {"font", font(F::Small)}}},
      {"Chrome.TFrame", {{"background", kChrome}}},
      {"Chrome.TLabel", {{"background", kChrome}, {"foreground", role("ink")}}},
      {"Title.TLabel", {{"background", kChrome}, {"foreground", role("ink")}, {"font", font(F::Title)}}},
      {"Subtitle.TLabel", {{"background", kChrome}, {"foreground", role("muted")}, {"font", font(F::Small)}}},
      {"Bar.TButton", kBar},
      {"Bar.TMenubutton", kBar},
      {"Bar.TButton", {{"width", num(-4)}}},
      {"Bar.TMenubutton", {{"arrowsize", num(0)}, {"width", num(-4)}}},
      {"Chrome.TSeparator", {{"background", role("line")}}},
      {"Nav.TFrame", {{"background", kNav}}},
      {"Nav.TLabel", {{"background", kNav}, {"foreground", role("ink")}}},
      {"NavHead.TLabel", {{"background", kNav}, {"foreground", role("muted")}, {"font", font(F::Bold)}}},
      {"NavMuted.TLabel", {{"background", kNav}, {"foreground", role("muted")}, {"font", font(F::Small)}}},
      {"Nav.Bad.TLabel", {{"background", kNav}, {"foreground", role("bad")}, {"font", font(F::Small)}}},
      {"NavFold.TButton",
       {{"padding", pad(2, 2)}, {"background", kNav}, {"borderwidth", num(0)}, {"relief", text("flat")}}},
      {"PanelFold.TButton",
       {{"padding", pad(2, 2)}, {"background", role("panel")}, {"borderwidth", num(0)}, {"relief", text("flat")}}},
      {"Nav.TButton", {{"padding", pad(6, 2)}, {"background", kNav}, {"foreground", role("ink")}}},
      {"Segment.TRadiobutton",
       {{"padding", pad(6, 3)}, {"background", kNav}, {"foreground", role("muted")}, {"indicatorsize", num(0)},
        {"borderwidth", num(0)}, {"font", font(F::Small)}, {"anchor", text("center")}, {"justify", text("center")}}},
      {"Search.TEntry",
       {{"fieldbackground", kSearch}, {"foreground", role("ink")}, {"bordercolor", kNav}, {"lightcolor", kNav},
        {"darkcolor", kNav}, {"padding", pad(6, 3)}}},
      {"Nav.Treeview",
       {{"background", kNav}, {"fieldbackground", kNav}, {"foreground", role("ink")}, {"borderwidth", num(0)},
        {"rowheight", rows(2.7)}}},
      {"ViewBar.TFrame", {{"background", role("panel")}, {"relief", text("flat")}}},
      {"ViewBar.TButton",
       {{"padding", num(2)}, {"background", role("panel")}, {"borderwidth", num(0)}, {"relief", text("flat")}}},
      {"ViewBar.TMenubutton",
       {{"padding", num(2)}, {"background", role("panel")}, {"borderwidth", num(0)}, {"relief", text("flat")},
        {"arrowsize", num(0)}}},
      {"SketchTool.TRadiobutton",
       {{"padding", pad(8, 5)}, {"background", role("panel")}, {"foreground", role("ink")}, {"indicatorsize", num(0)},
        {"borderwidth", num(1)}, {"relief", text("flat")}, {"anchor", text("w")}}},
      {"Primary.TButton",
       {{"padding", pad(14, 6)}, {"background", role("accent")}, {"foreground", role("on_accent")},
        {"font", font(F::Bold)}}},
      {"Invalid.TEntry", {{"fieldbackground", role("invalid")}}},
  };
  return t;
}

// Ttk takes a map's first state that matches, and a widget disabled under the pointer stays
// "active" too: wherever a map says how a disabled widget looks, that comes first.
const std::vector<Map>& map_table() {
  // The order of states within a row decides the result. A pressed button normally has the pointer
  // over it and so is "active" as well: with "active" first, the bar buttons would never show
  // their pressed colour. When no state matches, the value from configure_table applies, so the
  // primary button's text is on_accent until the button is disabled and then takes the panel
  // colour.
  static const std::vector<Map> t = {
      {"TCheckbutton", "background", {{"active", role("panel")}}},
      {"TCheckbutton", "indicatorbackground", {{"pressed", role("accent_soft")}, {"disabled", role("bg")}}},
      {"TCheckbutton", "indicatorforeground", {{"disabled", role("muted")}, {"selected", role("accent")}}},
      {"TRadiobutton", "background", {{"active", role("panel")}}},
      {"TRadiobutton", "indicatorbackground", {{"pressed", role("accent_soft")}, {"disabled", role("bg")}}},
      {"TRadiobutton", "indicatorforeground", {{"disabled", role("muted")}, {"selected", role("accent")}}},
      {"TCombobox", "fieldbackground", {{"readonly", role("panel")}}},
      {"TCombobox", "foreground", {{"readonly", role("ink")}}},
      {"TCombobox", "selectbackground", {{"readonly", role("panel")}}},
      {"TCombobox", "selectforeground", {{"readonly", role("ink")}}},
      {"TButton", "background", {{"disabled", role("bg")}, {"active", role("accent_soft")}}},
      {"TButton", "foreground", {{"disabled", role("muted")}}},
      {"Treeview", "background", {{"selected", role("accent_soft")}}},
      {"Treeview", "foreground", {{"selected", role("ink")}}},
      {"TNotebook.Tab", "background", {{"selected", role("panel")}}},
      // Named styles.
      {"Tool.TButton", "background", {{"disabled", role("bg")}, {"active", role("accent_soft")}}},
      {"Tool.TButton", "foreground", {{"disabled", role("line")}}},
      {"Quick.TButton", "background",
       {{"disabled", role("bg")}, {"pressed", role("accent_soft")}, {"active", role("accent_soft")}}},
      {"StatusButton.TButton", "background", {{"active", role("accent_soft")}}},
      {"StatusButton.TButton", "foreground", {{"active", role("ink")}}},
      {"Bar.TButton", "background", {{"disabled", kChrome}, {"pressed", role("accent_soft")}, {"active", kSel}}},
      {"Bar.TButton", "foreground", {{"disabled", role("line")}, {"pressed", role("accent")}, {"active", role("ink")}}},
      {"Bar.TMenubutton", "background", {{"disabled", kChrome}, {"pressed", role("accent_soft")}, {"active", kSel}}},
      {"Bar.TMenubutton", "foreground",
       {{"disabled", role("line")}, {"pressed", role("accent")}, {"active", role("ink")}}},
      {"NavFold.TButton", "background", {{"pressed", kSel}, {"active", kSel}}},
      {"PanelFold.TButton", "background", {{"pressed", kSel}, {"active", kSel}}},
      {"Nav.TButton", "background", {{"active", kSel}}},
      {"Segment.TRadiobutton", "background", {{"selected", kSel}, {"active", role("panel")}}},
      {"Segment.TRadiobutton", "foreground", {{"selected", role("ink")}, {"disabled", role("line")}}},
      {"Nav.Treeview", "background", {{"selected", role("accent_soft")}}},
      {"Nav.Treeview", "foreground", {{"selected", role("ink")}}},
      {"ViewBar.TButton", "background", {{"active", role("accent_soft")}}},
      {"ViewBar.TMenubutton", "background", {{"active", role("accent_soft")}}},
      {"SketchTool.TRadiobutton", "background", {{"selected", role("accent_soft")}, {"active", role("bg")}}},
      {"SketchTool.TRadiobutton", "relief", {{"selected", text("sunken")}}},
      {"Primary.TButton", "background", {{"disabled", role("line")}, {"active", role("accent_active")}}},
      {"Primary.TButton", "foreground", {{"disabled", role("panel")}}},
  };
  return t;
}

// An entry of Tk's option database: the pattern selects widgets by class path, and the role gives
// the colour looked up in the palette at each setup_style call.
struct Options {
  const char* pattern;
  const char* role;
};
// The drop-down list of a ttk combobox is a plain Tk listbox, which ttk styles don't reach, so its
// colours go through the option database. Tk reads that database when a widget is created, so a
// list that already exists keeps its old colours.
const Options kComboList[] = {{"*TCombobox*Listbox.background", "panel"},
                              {"*TCombobox*Listbox.foreground", "ink"},
                              {"*TCombobox*Listbox.selectBackground", "accent"},
                              {"*TCombobox*Listbox.selectForeground", "on_accent"}};

// Tk's own named fonts. Widgets refer to them by name, so reconfiguring one also changes the
// widgets that already use it.
const char* const kNamedFonts[] = {"TkDefaultFont", "TkTextFont",    "TkMenuFont",
                                   "TkHeadingFont", "TkCaptionFont", "TkTooltipFont"};
// Grown with the interface as the others are, but kept in its own monospace family: the
// Python prompt and its output, the guides.
constexpr const char* kFixedFont = "TkFixedFont";

// What value() and font_tuple() need, gathered once per setup_style call so that every row of both
// tables is resolved against the same palette, family and size.
struct Context {
  Obj pal;
  Obj family;
  // In points and already multiplied by the interface scale, so it must not be scaled again.
  int size;
  // The "f" entry of the module's PX, read at each call and used here for row heights.
  double f;
  double scale;  // the interface scale that size carries
};

// With a base size of 10 this gives a bold heading of 15, bold text of 10, small text of 9 and a
// bold title of 11. Small text stops at 7: a base of 8 gives 7, and a lower base would still give
// 7. The sizes are positive, which Tk reads as points; a negative one would mean pixels.
Obj font_tuple(const Context& c, F which) {
  switch (which) {
    case F::Heading: return tuple({c.family, integer(c.size + 5), str("bold")});
    case F::Bold: return tuple({c.family, integer(c.size), str("bold")});
    case F::Small: return tuple({c.family, integer(std::max(c.size - 1, 7))});
    case F::Title: return tuple({c.family, integer(c.size + 1), str("bold")});
  }
  return none();
}

// Resolves one table entry for the current call; both the configure and the map loops go through
// it, so a role means the same colour in either.
Obj value(const Context& c, const V& v) {
  // Whole numbers become Python integers, so 5.0 reaches Tk as 5, while a fraction such as 2.5
  // stays a float.
  auto number = [](double x) { return x == static_cast<long long>(x) ? integer(static_cast<long long>(x)) : floating(x); };
  switch (v.k) {
    // Looked up without a test or a fallback: a role named this way must be in every palette. For
    // one that some palettes lack, use role_or.
    case K::Role: return c.pal[v.a];
    // The first role wins whenever the palette has it; otherwise the second is read without a
    // test, so the fallback itself must be a role that every palette defines.
    case K::RoleOr: return c.pal.contains(str(v.a)) ? c.pal[v.a] : c.pal[v.b];
    case K::Text: return str(v.a);
    case K::Num: return number(v.n[0]);
    case K::Pad2: return tuple({number(v.n[0]), number(v.n[1])});
    case K::Pad4: return tuple({number(v.n[0]), number(v.n[1]), number(v.n[2]), number(v.n[3])});
    case K::Font: return font_tuple(c, v.font);
    case K::Rows: return integer(look::row_height(c.size, v.n[0], c.f, c.scale));
  }
  return none();
}

// Runs body; a Tcl error inside it is cleared and returned (a null Obj when none).
Obj tcl_error_of(const std::function<void()>& body) {
  // Fetched before the try block, so a failure to import tkinter reaches the caller instead of
  // being examined as an error of body.
  Obj tcl_error = import("tkinter").attr("TclError");
  try {
    body();
    // A null Obj, not Python's None: the caller tests is_null() to tell success from an error.
    return Obj();
  } catch (const error_already_set&) {
    Obj err = take_error_if(tcl_error);
    // Not a Tcl error: it goes on to the caller, so a programming mistake in body isn't taken for
    // a Tk problem.
    if (err.is_null()) throw;
    return err.is_null() ? str("TclError") : err;
  }
}

// Must run before the styles are configured: setup_style reads the family back from TkDefaultFont
// afterwards and uses it in every font tuple.
void setup_fonts(const Obj& mod, const Obj& root, int size, const Obj& family) {
  Obj tkfont = import("tkinter.font");
  Obj original = mod.attr("_ORIGINAL_FAMILY");
  for (const char* name : kNamedFonts) {
    gui::tcl_guard([&] {
      Obj font = tkfont.attr("nametofont")(name, "root"_a = root);
      Obj actual = font.attr("actual")("family");
      // Recorded once per font, before its family is first changed. A later call would read the
      // family set here earlier: if a font starts as D and the first call sets X, the second call
      // reads X, but the stored D stays and can still be restored.
      if (!original.contains(str(name))) original.set_item(name, actual);
      // An empty family means the font's own original one, so a call with '' undoes an earlier
      // choice.
      Obj fam = family.truthy() ? family : original[name];
      font.attr("configure")("size"_a = size, "family"_a = fam);
    });
  }
  // The fixed-width font (the Python prompt, its output, the help texts) takes the size too,
  // and keeps its own family: the interface's family is no fixed-width one.
  gui::tcl_guard([&] { tkfont.attr("nametofont")(kFixedFont, "root"_a = root).attr("configure")("size"_a = size); });
}

}  // namespace

// Registers the functions and the module state they share. The state lives in module attributes,
// so it outlasts a single setup_style call and is common to all root windows.
void add_style(Module& m) {
  // Maps a named font to the family it had before setup_fonts first changed it.
  m.add("_ORIGINAL_FAMILY", dict());
  // The installer error texts already written to stderr.
  m.add("_INSTALL_ERRORS", builtin("set")());
  def_hook(m, "_LOOK_INSTALLER", "set_look_installer", "install",
      "Makes install(root, style, family, size) the step that puts the drawn look on the plain\n"
      "one at each setup_style (None: the plain look only); returns the one it replaces.");

  // Goes through the same look::base_size call as setup_style, so a caller that sizes its own text
  // gets the size the named fonts have at that scale.
  m.def(
      "base_size", "scale=1.0",
      [](Args& a) { return integer(look::base_size(to_float(a["scale"]), platform() == "darwin")); },
      "The base type size in points for an interface scale (10 at 100 %, 13 on macOS; at least 8).");

  // Meant to be called again after a change of palette, scale or family: it reads PAL and PX
  // afresh and overwrites the earlier settings. The order is theme, fonts, tables, layouts, and
  // last the drawn look, each building on the one before.
  m.def(
      "setup_style", "root, scale=1.0, family=''",
      [](Args& a) -> Obj {
        Obj mod = a.module(), root = a["root"];
        Obj style = import("tkinter.ttk").attr("Style")(root);
        // Comes before any configure or map call because ttk keeps style settings per theme: those
        // made first would stay with the old theme and be lost from view on the switch.
        if (style.attr("theme_names")().contains(str("clam"))) style.attr("theme_use")("clam");
        const double scale = to_float(a["scale"]);
        int size = look::base_size(scale, platform() == "darwin");
        setup_fonts(mod, root, size, a["family"]);
        // Read back from Tk instead of using the argument, which may be empty or name a family
        // that isn't installed; this is the family really in use.
        Obj family = import("tkinter.font").attr("nametofont")("TkDefaultFont", "root"_a = root).attr("actual")("family");
        Context c{mod.attr("PAL"), family, size, to_float(mod.attr("PX")["f"]), scale};

        for (const Configure& row : configure_table()) {
          Obj kw = dict();
          // Each option is passed as a keyword argument, so the names in the tables must be the
          // ones ttk knows.
          for (const Opt& o : row.options) kw.set_item(o.name, value(c, o.v));
          style.attr("configure")(row.style, starstar(kw));
        }
        for (const Map& row : map_table()) {
          Obj pairs = list();
          // The pairs keep the table's order, since ttk takes the first that matches.
          for (const StateValue& s : row.states) append(pairs, tuple({str(s.state), value(c, s.v)}));
          Obj kw = dict();
          kw.set_item(row.option, pairs);
          style.attr("map")(row.style, starstar(kw));
        }

        // Layouts: the bar's menu button without its arrow, segments and sketch tools as
        // tool buttons, the navigator's tree without field or padding.
        auto el = [](const char* name, Obj children = Obj()) {
          // Builds one (element, options) pair of a ttk layout. "nswe" lets the element fill the
          // space its parent gives it, and "children" is left out for a leaf such as the label.
          Obj opts = dict();
          opts.set_item("sticky", "nswe");
          if (!children.is_null()) opts.set_item("children", children);
          return tuple({str(name), opts});
        };
        // Nested from the outside in: border, focus ring, padding, label. The indicator element,
        // which draws the arrow, is simply not listed.
        Obj bar = list({el("Menubutton.border",
                            list({el("Menubutton.focus",
                                     list({el("Menubutton.padding", list({el("Menubutton.label")}))}))}))});
        gui::tcl_guard([&] { style.attr("layout")("Bar.TMenubutton", bar); });
        // The tool button layout has no indicator, so a radio button with it looks like a push
        // button and shows its choice through the "selected" colours of the map table.
        gui::tcl_guard([&] { style.attr("layout")("Segment.TRadiobutton", style.attr("layout")("Toolbutton")); });
        style.attr("layout")("Nav.Treeview", list({el("Treeview.treearea")}));
        Obj tool = style.attr("layout")("Toolbutton");
        // A theme without a tool button layout gives an empty one; the ordinary button's layout
        // then stands in, again without an indicator.
        if (!tool.truthy()) tool = style.attr("layout")("TButton");
        style.attr("layout")("SketchTool.TRadiobutton", tool);

        for (const Options& o : kComboList) root.attr("option_add")(o.pattern, c.pal[o.role]);
        // The root window is a plain Tk widget and takes no ttk style, so it would otherwise show
        // its default colour wherever no child covers it.
        root.attr("configure")("background"_a = c.pal["bg"]);

        // The drawn look's installer: the module that draws it (above this one) hands it in
        // when it loads; without one the plain look stays.
        Obj fn = hooked(mod, "_LOOK_INSTALLER");
        // Runs last so that the installer finds the finished plain style and can draw over it. The
        // error stays null both when no installer is set and when it succeeds; an exception other
        // than a Tcl error leaves setup_style here.
        Obj error = fn.is_none() ? Obj() : tcl_error_of([&] { fn(root, style, family, size); });
        if (!error.is_null()) {
          // Ignored, as the plain look stays usable; told once so that it is not silent.
          Obj text = builtin("str")(error);
          // Compared by message text: a theme switched five times with the same failure writes one
          // line, while a different failure is still reported.
          Obj shown = mod.attr("_INSTALL_ERRORS");
          if (!shown.contains(text)) {
            shown.attr("add")(text);
            import("sys").attr("stderr").attr("write")(
                add(add(str("kelmora: the drawn look was not installed completely (Tk error: "), text), str(")\n")));
          }
        }
        // Returned after a Tcl error in the installer too, since the plain style above is already
        // complete.
        return style;
      },
      "Sizes the named fonts, colours every ttk style from PAL and installs the drawn look;\n"
      "returns the ttk.Style of root.");

  // Plain Text widgets are outside the ttk styles, so setup_style doesn't recolour them: call this
  // for each one, and again after the palette changes.
  m.def(
      "style_text", "widget",
      [](Args& a) -> Obj {
        Obj pal = a.module().attr("PAL");
        // The insertion cursor takes the ink colour along with the text; left at Tk's default it
        // could vanish against a dark panel.
        a["widget"].attr("configure")("background"_a = pal["panel"], "foreground"_a = pal["ink"],
                                      "insertbackground"_a = pal["ink"], "selectbackground"_a = pal["accent"],
                                      "selectforeground"_a = pal["on_accent"]);
        return none();
      },
      "Gives a plain Tk Text widget the theme's colours.");
}

}  // namespace kx::widgets
