// The style table: every themed style of the drawn look as data, walked in order by
// `run_table`. A section makes its elements and then sets its styles, once for each of its
// passes (a name prefix and the surface colour the pictures sit on).
//
// Colours and option values are small functions of the installation's set-up (`Look`),
// so the table reads the palette of the installation that is running and nothing else.
#include <atomic>
#include <thread>

#include "kx_threads.hpp"
#include "styles.hpp"

namespace kx::skin {

using namespace kx::py;

namespace {

// Tk draws a stretched middle piece by piece, each piece a drawing request of its own (and one
// of no height after each column): the fields and cards, which fill most of every panel, get
// middles as wide as a field or card mostly is, so that a step's panel takes some 2,500
// requests fewer when it is shown; the other elements keep 32 (more costs memory and time at
// the start for little).
constexpr Middle kFieldMiddle{256, 32}, kCardMiddle{256, 64};

#define C(expr) [](const Look& L [[maybe_unused]]) -> std::string { return expr; }
#define V(expr) [](const Look& L [[maybe_unused]]) -> Obj { return cast(expr); }

// A state map value: (state, value) pairs in their order.
Obj states(std::initializer_list<std::pair<const char*, std::string>> entries) {
  Obj l = list();
  for (const auto& [state, value] : entries) append(l, tuple({str(state), str(value)}));
  return l;
}

Light lit(const Look& L) { return L.lit; }
using Lights = Light (*)(const Look&);

// Picture recipes, in the argument order of the drawing routines they call.
Pic glass(const char* state, Col colour, Col surface, Col outline = nullptr, double width = 1.0,
          Lights light = nullptr, double r = 8.0, double n = 24.0, double inset = 1.5) {
  Pic p{state, Draw::Glass, colour, surface, outline, width, r, n};
  p.inset = inset;
  p.light = light;
  return p;
}
Pic tile(const char* state, Col colour, Col surface, Col outline = nullptr, double width = 1.0,
         double r = 8.0) {
  return Pic{state, Draw::Tile, colour, surface, outline, width, r, 24.0};
}
Pic rr(const char* state, double w, double h, double r, Col colour, Col surface, Col outline = nullptr,
       double inset = 0.0) {
  Pic p{state, Draw::Rr, colour, surface, outline, 1.0, r, w, h};
  p.inset = inset;
  return p;
}
Pic switch_(const char* state, double w, double h, bool on, Col track, Col knob, Col surface,
            Col ring, double gap) {
  Pic p{state, Draw::Switch, track, surface, ring, 1.0, 0.0, w, h};
  p.on = on;
  p.knob = knob;
  p.gap = gap;
  return p;
}
Pic radio(const char* state, double s, bool on, Col accent, Col ring, Col fill, Col surface,
          double gap) {
  Pic p{state, Draw::Radio, accent, surface, ring, 1.0, 0.0, s};
  p.on = on;
  p.knob = fill;
  p.gap = gap;
  return p;
}
Pic chevron(const char* state, double w, double h, Col colour, Col surface) {
  return Pic{state, Draw::Chevron, colour, surface, nullptr, 1.0, 0.0, w, h};
}

// The layouts of the push buttons and of the entry fields, around the element `el`.
#define BUTTON_TREE(el) \
  "@" el " -sticky nswe -children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}"
#define ENTRY_TREE(el) \
  "@" el " -sticky nswe -children {Entry.padding -sticky nswe -children {Entry.textarea -sticky nswe}}"

// The hover button families: name, surface, kinds, corner radius, pressed fill ("": the
// pale accent).
struct Hover {
  const char* name;
  Col surface;
  std::vector<const char*> kinds;
  double r;
  Col pressed;
};
const std::vector<Hover>& hover_table() {
  static const std::vector<Hover> t = {
      {"Glass", C(L.role("platter")), {"TButton", "TMenubutton"}, 7,
       C(L.dark ? L.mix(L.soft, L.role("platter"), 0.2) : L.soft)},
      {"Bar", C(L.chrome), {"TButton", "TMenubutton"}, 7, nullptr},
      {"Quick", C(L.chrome), {"TButton"}, 7, nullptr},
      {"NavFold", C(L.nav), {"TButton"}, 7, nullptr},
      {"PanelFold", C(L.panel), {"TButton"}, 7, nullptr},
      {"ViewBar", C(L.panel), {"TButton", "TMenubutton"}, 6, nullptr},
      {"Tool", C(L.bg), {"TButton"}, 7, nullptr},
      {"StatusButton", C(L.chrome), {"TButton"}, 5, nullptr},
  };
  return t;
}

void hover_families(Look& L) {
  for (const Hover& h : hover_table())
    hover_buttons(L, h.name, h.surface(L), h.kinds, h.r, h.pressed ? h.pressed(L) : "");
}


std::vector<Section> make_table() {
  std::vector<Section> t;

  // Push buttons on panels, on the window background and in the navigator.
  t.push_back({
      .passes = {{"", C(L.panel)}, {"Bg.", C(L.bg)}, {"Nav.", C(L.nav)}},
      .elements = {{"{p}button",
                    {glass("disabled", C(L.mix(L.fill, L.s, 0.5)), C(L.s)),
                     glass("pressed", C(L.soft), C(L.s), C(L.contrast ? L.acc : ""), 1.0,
                           [](const Look&) { return Light{.lift = 0.0, .rim = 0.0}; }),
                     glass("focus active", C(L.fill_hi), C(L.s), C(L.acc), 1.5, lit),
                     glass("active", C(L.fill_hi), C(L.s), C(L.hair), 1.0, lit),
                     glass("focus", C(L.fill), C(L.s), C(L.acc), 1.5, lit),
                     glass("", C(L.fill), C(L.s), C(L.hair), 1.0, lit)},
                    V(L.gb), nullptr, "nsew", true}},
      .styles = {{"{p}TButton", BUTTON_TREE("{p}button"),
                  {{"background", V(L.s)},
                   {"padding", V(L.pre == "Nav." ? L.pad({7, 4}) : L.pad({10, 5}))},
                   {"relief", V("flat")},
                   {"borderwidth", V(0)},
                   {"anchor", V("center")}},
                  {{"background", V(list())},
                   {"foreground", V(states({{"disabled", L.role("muted")}, {"pressed", L.acc}}))}}}},
  });

  // The primary (accent) and tinted buttons, on panels.
  Lights shine = [](const Look&) {
    return Light{.shadow = 0.3, .lift = 0.16, .rim = 0.45, .sheen = 0.26, .glow_accent = true};
  };
  Lights tint = [](const Look&) { return Light{.lift = 0.06, .rim = 0.5}; };
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"primary",
                    {glass("disabled", C(L.mix(L.acc, L.panel, 0.55)), C(L.panel)),
                     glass("pressed", C(L.role("accent_active")), C(L.panel), nullptr, 1.0,
                           [](const Look&) { return Light{.lift = 0.06, .rim = 0.2}; }),
                     glass("active", C(L.dark ? L.role("accent_active") : L.mix(L.acc, "#FFFFFF", 0.12)),
                           C(L.panel), nullptr, 1.0, shine),
                     glass("", C(L.acc), C(L.panel), nullptr, 1.0, shine)},
                    V(L.gb), nullptr, "nsew", true},
                   {"tinted",
                    {glass("disabled", C(L.mix(L.soft, L.panel, 0.5)), C(L.panel)),
                     glass("pressed", C(L.mix(L.soft, L.acc, 0.25)), C(L.panel)),
                     glass("active", C(L.mix(L.soft, L.acc, 0.12)), C(L.panel), nullptr, 1.0, tint),
                     glass("", C(L.soft), C(L.panel), nullptr, 1.0, tint)},
                    V(L.gb), nullptr, "nsew", true}},
      .styles = {{"Primary.TButton", BUTTON_TREE("primary"),
                  {{"background", V(L.panel)},
                   {"foreground", V(L.role("on_accent"))},
                   {"padding", V(L.pad({16, 6}))},
                   {"font", V(L.font(0, "bold"))}},
                  {{"background", V(list())}, {"foreground", V(states({{"disabled", L.panel}}))}}},
                 {"Tinted.TButton", BUTTON_TREE("tinted"),
                  {{"background", V(L.panel)}, {"foreground", V(L.acc)}, {"padding", V(L.pad({12, 5}))}},
                  {{"background", V(list())}, {"foreground", V(states({{"disabled", L.role("muted")}}))}}}},
  });

  // The platter: a raised glass frame for the toolbar's command groups, in its own colour,
  // which other windows read from the palette.
  t.push_back({
      .passes = {{"", C(L.chrome)}},
      .elements = {{"platter",
                    {glass("", C(L.role("platter")), C(L.chrome), C(L.contrast ? L.edge : L.plat_line), 1.0,
                           [](const Look& L) {
                             return L.dark ? Light{.shadow = 0.42, .lift = 0.04, .rim = 0.1, .spread = 1.3}
                                           : Light{.shadow = 0.08, .lift = 0.0, .rim = 0.0, .spread = 1.3};
                           },
                           13.0, 44.0, 2.0)},
                    V(L.px(15) + 1),
                    V(L.pad({6, 5})), "nsew", true}},
      .styles = {{"Platter.TFrame", "@platter -sticky nswe", {{"background", V(L.role("platter"))}}}},
      .prepare =
          [](Look& L) {
            L.plat = L.mix(L.chrome, "#FFFFFF", L.dark ? 0.07 : 0.85);
            L.P.set_item("platter", L.contrast ? L.chrome : L.plat);
            L.plat_line = L.dark ? L.mix(L.plat, "#FFFFFF", 0.09) : L.mix(L.line, L.role("ink"), 0.06);
          },
  });

  // The hover button families (borderless buttons of the toolbar, navigator, panels, view
  // bar, tools and status bar), then the labels of the platter's and the bar's buttons.
  t.push_back({.prepare = hover_families});
  auto glass_label = std::vector<Option>{{"padding", V(L.pad({5, 2, 5, 1}))},
                                         {"foreground", V(L.role("muted"))},
                                         {"font", V(L.font(1, nullptr))},
                                         {"anchor", V("center")},
                                         {"justify", V("center")},
                                         {"width", V(-4)}};
  // Ttk takes a map's first state that matches: a button under the pointer when it is
  // disabled (Solve pressed, then made to wait for the run) stays "active" too, and drew in
  // the ink of a command that can be pressed. Disabled comes first.
  auto hover_ink = std::vector<Option>{
      {"foreground", V(states({{"disabled", L.line}, {"pressed", L.acc}, {"active", L.role("ink")}}))}};
  t.push_back({
      .passes = {{"", C(L.role("platter"))}},
      .styles = {{"Glass.TButton", nullptr, glass_label, hover_ink},
                 {"Glass.TMenubutton", nullptr, glass_label, hover_ink},
                 {"Glass.TMenubutton", nullptr, {{"arrowsize", V(0)}}},
                 {"Bar.TButton", nullptr, {}, hover_ink},
                 {"Bar.TMenubutton", nullptr, {}, hover_ink}},
  });

  // Entry fields: the panel's field element (also the frame of the drop-down fields), the
  // invalid field and the pill-shaped search and command fields.
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"field",
                    {tile("disabled", C(L.mix(L.role("field"), L.panel, 0.5)), C(L.panel)),
                     tile("invalid", C(L.role("invalid")), C(L.panel), C(L.role("bad")), 1.2),
                     tile("focus", C(L.role("field_focus")), C(L.panel), C(L.acc), 1.6),
                     tile("", C(L.role("field")), C(L.panel), C(L.edge))},
                    V(L.px(8) + 1),
                    V(L.pad({6, 3})),
                    "nsew",
                    false,
                    kFieldMiddle},
                   {"invalidfield",
                    {tile("focus", C(L.role("invalid")), C(L.panel), C(L.role("bad")), 1.6),
                     tile("", C(L.role("invalid")), C(L.panel), C(L.role("bad")), 1.0)},
                    V(L.brd),
                    V(L.pad({6, 3})),
                    "nsew",
                    false,
                    kFieldMiddle},
                   {"pill",
                    {tile("focus", C(L.role("field_focus")), C(L.nav), C(L.acc), 1.6, 12.0),
                     tile("", C(L.role("search")), C(L.nav), C(L.edge), 1.0, 12.0)},
                    V(L.px(12) + 1),
                    V(L.pad({10, 4}))},
                   {"cpill",
                    {tile("focus", C(L.role("field_focus")), C(L.chrome), C(L.acc), 1.6, 12.0),
                     tile("", C(L.contrast ? L.panel : L.mix(L.chrome, L.role("ink"), 0.06)), C(L.chrome), C(L.edge),
                          1.0, 12.0)},
                    V(L.px(12) + 1),
                    V(L.pad({10, 4}))}},
      .styles = {{"TEntry", ENTRY_TREE("field"),
                  {{"padding", V(L.pad({2, 1}))},
                   {"background", V(L.panel)},
                   {"fieldbackground", V(L.role("field"))}},
                  {{"fieldbackground", V(states({{"focus", L.role("field_focus")}}))}}},
                 {"Invalid.TEntry", ENTRY_TREE("invalidfield"),
                  {{"fieldbackground", V(L.role("invalid"))}, {"background", V(L.panel)}},
                  {{"fieldbackground", V(list())}}},
                 {"Search.TEntry", ENTRY_TREE("pill"),
                  {{"background", V(L.nav)},
                   {"fieldbackground", V(L.role("search"))},
                   {"padding", V(L.pad({2, 1}))}},
                  {{"fieldbackground", V(states({{"focus", L.role("field_focus")}}))}}},
                 {"Command.TEntry", ENTRY_TREE("cpill"),
                  {{"background", V(L.chrome)},
                   {"fieldbackground", V(L.mix(L.chrome, L.role("ink"), 0.06))},
                   {"padding", V(L.pad({2, 1}))}},
                  {{"fieldbackground", V(states({{"focus", L.role("field_focus")}}))}}}},
  });

  // Drop-down fields and menu buttons: the field element with a drawn chevron. The chevron
  // sits on the colour of the field picture of the same state, so that no square of
  // another colour shows round it when the field is focused, invalid or disabled.
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"chevron",
                    {chevron("disabled", 20, 20, C(L.line), C(L.mix(L.role("field"), L.panel, 0.5))),
                     chevron("invalid", 20, 20, C(L.role("muted")), C(L.role("invalid"))),
                     chevron("focus", 20, 20, C(L.role("muted")), C(L.role("field_focus"))),
                     chevron("", 20, 20, C(L.role("muted")), C(L.role("field")))},
                    V(0),
                    V(0)}},
      .styles = {{"TCombobox",
                  "@field -sticky nswe -children {@chevron -side right -sticky ns Combobox.padding -expand 1 "
                  "-sticky nswe -children {Combobox.textarea -sticky nswe}}",
                  {{"padding", V(L.pad({2, 1}))},
                   {"background", V(L.panel)},
                   {"fieldbackground", V(L.role("field"))},
                   {"arrowsize", V(L.px(12))}},
                  {{"fieldbackground", V(states({{"readonly", L.role("field")}, {"focus", L.role("field_focus")}}))},
                   {"selectbackground", V(states({{"readonly", L.role("field")}}))},
                   {"selectforeground", V(states({{"readonly", L.role("ink")}}))},
                   {"background", V(list())}}}},
  });
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .styles = {{"TSpinbox",
                  "@field -sticky nswe -children {null -side right -sticky ns -children {Spinbox.uparrow -side top "
                  "-sticky e Spinbox.downarrow -side bottom -sticky e} Spinbox.padding -sticky nswe -children "
                  "{Spinbox.textarea -sticky nswe}}",
                  {{"padding", V(L.pad({2, 1}))},
                   {"background", V(L.panel)},
                   {"fieldbackground", V(L.role("field"))},
                   {"arrowcolor", V(L.role("muted"))},
                   {"arrowsize", V(L.px(10))}}}},
      .tk_errors_dropped = true,
  });
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .styles = {{"TMenubutton",
                  "@field -sticky nswe -children {@chevron -side right -sticky ns Menubutton.padding -expand 1 "
                  "-sticky nswe -children {Menubutton.label -sticky w}}",
                  {{"background", V(L.panel)}, {"padding", V(L.pad({2, 1}))}, {"relief", V("flat")}},
                  {{"background", V(list())}}}},
  });

  // Cards: the label frame's card and the navigator's and inspector's card frames.
  Lights frame_card = [](const Look& L) {
    return L.dark ? Light{.shadow = 0.5, .lift = 0.0, .rim = 0.06, .spread = 1.6}
                  : Light{.shadow = 0.09, .lift = 0.0, .rim = 0.0, .spread = 1.6};
  };
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"card",
                    {glass("", C(L.panel), C(L.panel), C(L.line), 1.0,
                           [](const Look& L) {
                             return L.dark ? Light{.shadow = 0.0, .lift = 0.0, .rim = 0.08}
                                           : Light{.shadow = 0.06, .lift = 0.0, .rim = 0.0};
                           },
                           12.0, 44.0, 2.0)},
                    V(L.px(14) + 1),
                    nullptr,
                    "nsew",
                    false,
                    kCardMiddle},
                   {"navcard",
                    {glass("", C(L.nav), C(L.bg), C(L.contrast ? L.edge : L.line), 1.0, frame_card, 14.0, 48.0, 4.0)},
                    V(L.px(18) + 1),
                    V(L.px(9)),
                    "nsew",
                    false,
                    kCardMiddle},
                   {"panelcard",
                    {glass("", C(L.panel), C(L.bg), C(L.contrast ? L.edge : L.line), 1.0, frame_card, 14.0, 48.0,
                           4.0)},
                    V(L.px(18) + 1),
                    V(L.px(9)),
                    "nsew",
                    false,
                    kCardMiddle}},
      .styles = {{"NavCard.TFrame", "@navcard -sticky nswe", {{"background", V(L.nav)}}},
                 {"PanelCard.TFrame", "@panelcard -sticky nswe", {{"background", V(L.panel)}}},
                 {"TLabelframe", "@card -sticky nswe",
                  {{"background", V(L.panel)},
                   {"padding", V(L.pad({12, 8}))},
                   {"labelmargins", V(L.pad({2, 0, 0, 6}))}}},
                 {"TLabelframe.Label", nullptr,
                  {{"background", V(L.panel)},
                   {"foreground", V(L.role("muted"))},
                   {"font", V(L.font(1, "bold"))}}}},
  });

  // Check buttons as switches and radio buttons as round marks, on each surface; each
  // indicator ends in a gap of the surface colour before its label.
  Col white = C("#FFFFFF");
  Col knob_dim = C(L.mix("#FFFFFF", L.s, 0.3));
  Col surf = C(L.s);
  std::vector<Option> indicator_options{{"background", V(L.s)},
                                        {"focuscolor", V(L.s)},
                                        {"compound", V("left")},
                                        {"padding", V(L.pad({0, 2, 4, 2}))}};
  std::vector<Option> indicator_map{
      {"background", V(list())}, {"indicatorbackground", V(list())}, {"indicatorforeground", V(list())}};
  t.push_back({
      .passes = {{"", C(L.panel)}, {"Bg.", C(L.bg)}, {"Nav.", C(L.nav)}},
      .elements =
          {{"{p}switch",
            {switch_("disabled selected", 34, 20, true, C(L.mix(L.acc, L.s, 0.5)), knob_dim, surf, nullptr, 8),
             switch_("disabled", 34, 20, false, C(L.mix(L.role("switch_off"), L.s, 0.5)), knob_dim, surf, nullptr, 8),
             switch_("selected", 34, 20, true, C(L.role("switch_on")), white, surf, C(L.edge), 8),
             switch_("", 34, 20, false, C(L.role("switch_off")), white, surf, C(L.edge), 8)},
            V(0),
            nullptr,
            ""},
           {"{p}radio",
            {radio("disabled selected", 17, true, C(L.mix(L.acc, L.s, 0.5)), C(L.line), C(L.panel), surf, 8),
             radio("disabled", 17, false, C(L.acc), C(L.mix(L.line, L.s, 0.5)), surf, surf, 8),
             radio("selected", 17, true, C(L.acc), C(L.line), C(L.panel), surf, 8),
             radio("", 17, false, C(L.acc), C(L.contrast ? L.role("muted") : L.mix(L.role("muted"), L.s, 0.35)),
                   C(L.contrast ? L.panel : L.role("field")), surf, 8)},
            V(0),
            nullptr,
            ""}},
      .styles = {{"{p}TCheckbutton",
                  "Checkbutton.padding -sticky nswe -children {@{p}switch -side left -sticky {} Checkbutton.focus "
                  "-side left -sticky w -children {Checkbutton.label -sticky nswe}}",
                  indicator_options, indicator_map},
                 {"{p}TRadiobutton",
                  "Radiobutton.padding -sticky nswe -children {@{p}radio -side left -sticky {} Radiobutton.focus "
                  "-side left -sticky w -children {Radiobutton.label -sticky nswe}}",
                  indicator_options, indicator_map}},
  });
  t.push_back({.passes = {{"", C(L.panel)}}, .styles = {{"TCheckbutton", nullptr, {{"indicatormargin", V(L.px(6))}}}}});

  // The segmented control (a track holding radio-button segments) and the sketch tools.
  Col seg = C(L.role("segment_track"));
  t.push_back({
      .passes = {{"", C(L.nav)}},
      .elements = {{"segtrack", {rr("", 30, 30, 10, seg, C(L.nav))}, V(L.px(10) + 1), V(L.px(3))},
                   {"segment",
                    {glass("selected", C(L.role("segment_on")), seg, C(L.contrast ? L.edge : L.hair), 1.0,
                           [](const Look& L) {
                             return L.dark ? Light{.shadow = 0.4, .lift = 0.06, .rim = 0.16}
                                           : Light{.shadow = 0.13, .lift = 0.0, .rim = 0.0};
                           },
                           8.0, 30.0, 1.0),
                     rr("active", 30, 30, 8, C(L.mix(L.role("segment_track"), L.role("segment_on"), 0.45)), seg,
                        nullptr, 1.0),
                     rr("", 30, 30, 8, seg, seg, nullptr, 1.0)},
                    V(L.px(9) + 1)},
                   {"sktool",
                    {tile("selected", C(L.soft), C(L.panel)), tile("active", C(L.sel()), C(L.panel)),
                     tile("", C(L.panel), C(L.panel))},
                    V(L.brd)}},
      .styles = {{"Segmented.TFrame", "@segtrack -sticky nswe", {{"background", V(L.nav)}}},
                 {"Segment.TRadiobutton",
                  "@segment -sticky nswe -children {Radiobutton.padding -sticky nswe -children {Radiobutton.label "
                  "-sticky nswe}}",
                  {{"background", V(L.role("segment_track"))}, {"padding", V(L.pad({6, 4}))}, {"anchor", V("center")}},
                  {{"background", V(list())},
                   {"foreground", V(states({{"selected", L.role("ink")}, {"disabled", L.line}}))}}},
                 {"SketchTool.TRadiobutton",
                  "@sktool -sticky nswe -children {Radiobutton.padding -sticky nswe -children {Radiobutton.label "
                  "-sticky nswe}}",
                  {{"background", V(L.panel)}},
                  {{"background", V(list())}, {"relief", V(list())}}}},
  });

  // Scroll bars: a slim thumb on a trough of the surface colour, without arrows. The
  // elements end in ".thumb" and ".trough", the names by which the scroll bar finds them.
  auto thumb = [](double w, double h) {
    return std::vector<Pic>{rr("pressed", w, h, 4, C(L.role("muted")), C(L.s), nullptr, 2.0),
                            rr("active", w, h, 4, C(L.mix(L.role("muted"), L.s, 0.25)), C(L.s), nullptr, 2.0),
                            rr("", w, h, 4, C(L.mix(L.role("muted"), L.s, 0.5)), C(L.s), nullptr, 2.0)};
  };
  std::vector<Option> scroll_options{
      {"background", V(L.s)}, {"troughcolor", V(L.s)}, {"width", V(L.px(10))}, {"arrowsize", V(0)}};
  std::vector<Option> scroll_map{{"background", V(list())}};
  t.push_back({
      .passes = {{"", C(L.panel)}, {"Nav.", C(L.nav)}},
      .elements = {{"{p}Vertical.thumb", thumb(10, 30), V(L.pad({4, 6, 4, 6})), V(0)},
                   {"{p}Vertical.trough", {rr("", 10, 30, 0, surf, surf)}, V(1), V(0)},
                   {"{p}Horizontal.thumb", thumb(30, 10), V(L.pad({6, 4, 6, 4})), V(0)},
                   {"{p}Horizontal.trough", {rr("", 30, 10, 0, surf, surf)}, V(1), V(0)}},
      .styles = {{"{p}Vertical.TScrollbar",
                  "@{p}Vertical.trough -sticky nswe -children {@{p}Vertical.thumb -expand 1 -sticky nswe}",
                  scroll_options, scroll_map},
                 {"{p}Horizontal.TScrollbar",
                  "@{p}Horizontal.trough -sticky nswe -children {@{p}Horizontal.thumb -expand 1 -sticky nswe}",
                  scroll_options, scroll_map}},
  });

  // Notebook tabs: glass tiles on the window background; then, where Tk takes it, a flat
  // client area of the panel colour.
  t.push_back({
      .passes = {{"", C(L.bg)}},
      .elements = {{"tab",
                    {glass("selected", C(L.dark ? L.sel() : L.panel), C(L.bg), C(L.hair), 1.0, lit, 8, 30, 1.5),
                     glass("active", C(L.mix(L.bg, L.sel(), 0.5)), C(L.bg), nullptr, 1.0, nullptr, 8, 30, 1.5),
                     glass("", C(L.bg), C(L.bg), nullptr, 1.0, nullptr, 8, 30, 1.5)},
                    V(L.gb),
                    V(0)}},
      .styles = {{"TNotebook.Tab",
                  "@tab -sticky nswe -children {Notebook.padding -side top -sticky nswe -children {Notebook.label "
                  "-side top -sticky {}}}",
                  {{"background", V(L.bg)}, {"padding", V(L.pad({12, 4}))}, {"borderwidth", V(0)}},
                  {{"background", V(list())}, {"expand", V(list())}}},
                 {"TNotebook", nullptr,
                  {{"background", V(L.bg)}, {"borderwidth", V(0)}, {"tabmargins", V(L.pad({6, 4, 6, 0}))}}}},
  });
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"client", {rr("", 20, 20, 0, C(L.panel), C(L.panel))}, V(1), V(0)}},
      .styles = {{"TNotebook", "@client -sticky nswe"}},
      .tk_errors_dropped = true,
  });

  // The horizontal progress bar and scale. The scale's elements end in ".trough" and
  // ".slider", the names by which the scale finds them, and the knob is the trough's
  // sibling, so that it moves along the trough and takes presses.
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"ptrough", {rr("", 30, 8, 4, C(L.role("switch_off")), C(L.panel))}, V(L.pad({5, 3, 5, 3})), V(0)},
                   {"pbar", {rr("", 30, 8, 4, C(L.acc), C(L.role("switch_off")))}, V(L.pad({5, 3, 5, 3})), V(0)},
                   {"Horizontal.Scale.trough", {rr("", 30, 6, 3, C(L.role("switch_off")), C(L.panel))},
                    V(L.pad({4, 2, 4, 2})), V(0)},
                   {"Horizontal.Scale.slider",
                    {switch_("pressed", 18, 18, false, C(L.panel), C(L.mix("#FFFFFF", L.soft, 0.5)), C(L.panel),
                             nullptr, 0),
                     switch_("", 18, 18, false, C(L.panel), white, C(L.panel), C(L.contrast ? L.edge : L.line), 0)},
                    V(0),
                    V(0),
                    ""}},
      .styles = {{"Horizontal.TProgressbar", "@ptrough -sticky nswe -children {@pbar -side left -sticky ns}",
                  {{"thickness", V(L.px(8))}, {"background", V(L.panel)}}},
                 {"Horizontal.TScale",
                  "Horizontal.Scale.focus -sticky nswe -children {@Horizontal.Scale.trough -sticky ew "
                  "@Horizontal.Scale.slider -side left -sticky {}}",
                  {{"background", V(L.panel)}, {"sliderlength", V(L.px(18))}}}},
  });

  // Tree views: flat headings and a rounded field round the rows.
  t.push_back({
      .passes = {{"", C(L.panel)}},
      .elements = {{"treefield", {rr("", 30, 30, 10, C(L.panel), C(L.panel), C(L.line))}, V(L.px(10) + 1),
                    V(L.px(4))}},
      .styles = {{"Treeview.Heading", nullptr,
                  {{"background", V(L.panel)},
                   {"foreground", V(L.role("muted"))},
                   {"relief", V("flat")},
                   {"borderwidth", V(0)},
                   {"font", V(L.font(1, "bold"))},
                   {"padding", V(L.pad({6, 3}))}},
                  {{"background", V(states({{"active", L.role("fill")}}))}, {"relief", V(list())}}},
                 {"Treeview",
                  "@treefield -sticky nswe -children {Treeview.padding -sticky nswe -children {Treeview.treearea "
                  "-sticky nswe}}"}},
  });
  return t;
}

}  // namespace

const std::vector<Section>& style_table() {
  static const std::vector<Section> t = make_table();
  return t;
}

namespace {

// Draws ahead, on several threads, every picture of the table's elements that the palette
// allows, in the order the table will ask for them. Reading stops at the first error: the
// table meets it again in its own place, so what is made before it stays the same.
void draw_ahead(Look& L) {
  std::vector<Job> jobs;
  try {
    Look dry = L;
    for (const Section& sec : style_table()) {
      if (sec.prepare == hover_families) continue;
      if (sec.prepare) sec.prepare(dry);
      for (const Pass& p : sec.passes) {
        dry.pre = p.pre;
        dry.s = p.surface(dry);
        for (const Element& e : sec.elements)
          for (const Pic& pic : e.pics) jobs.push_back(resolve(dry, pic));
      }
    }
  } catch (const error_already_set&) {
    PyErr_Clear();
  } catch (const std::exception&) {
  }
  L.ready.resize(jobs.size());
  NoGil unlocked;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < jobs.size();) {
      try {
        L.ready[i] = jobs[i]();
      } catch (...) {  // drawn again in its place, where the error is raised
      }
    }
  };
  kx::run_parts(static_cast<size_t>(kx::work_threads(jobs.size(), 1)), [&](size_t) { work(); });
}

}  // namespace

void run_table(Look& L) {
  draw_ahead(L);
  Obj tcl_error = kx::py::import("tkinter").attr("TclError");
  for (const Section& sec : style_table()) {
    if (sec.prepare) sec.prepare(L);
    try {
      for (const Pass& p : sec.passes) {
        L.pre = p.pre;
        L.s = p.surface(L);
        for (const Element& e : sec.elements) make_element(L, e);
        for (const Style& s : sec.styles) make_style(L, s);
      }
    } catch (const error_already_set&) {
      if (!sec.tk_errors_dropped || !clear_error_if(tcl_error)) throw;
    }
  }
}

}  // namespace kx::skin
