// The tutorial window: a small window that stays beside the main one and walks through a
// tutorial's steps. "Do this step for me" copies the parts of the finished example that the
// step names into the open project and starts the main window's command for the step; a step
// that meshes or solves is said done only once its mesh or result is there, and a failure is
// said with its reason. It drives the main window only through its App methods, and keeps
// nothing after it closes. The lengths a step gives are shown in the display units, as the
// fields take them.
#include <optional>
#include <regex>

#include "kx_parity.hpp"
#include "tutorials.hpp"
#include "wrap.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::tutorials {
namespace {

Obj deepcopy(const Obj& x) { return import("copy").attr("deepcopy")(x); }

Obj label(const Obj& parent, const char* style, bool wrap) {
  Obj kw = dict();
  kw.set_item("text", "");
  kw.set_item("style", style);
  if (wrap) {
    kw.set_item("wraplength", gui::px(380));
    kw.set_item("justify", "left");
  }
  return gui::ttk().attr("Label")(parent, starstar(kw));
}

Obj step_of(const Obj& self) { return self.attr("tut")["steps"][self.attr("i")]; }

// The step's text with each length it gives ("{10 mm}", "{0.5 m}", kept whole by the
// translations) written in the display length unit, as the fields beside the text take it.
std::string with_display_lengths(const std::string& text) {
  static const std::regex token(R"(\{(-?[0-9]+(?:\.[0-9]+)?) (mm|m)\})");
  Obj units = gui::widgets().attr("units")(), num_text = gui::widgets().attr("num_text");
  const std::string unit = units.attr("unit")("length").as<std::string>();
  std::string out;
  auto at = text.cbegin();
  for (std::sregex_iterator m(text.begin(), text.end(), token), end; m != end; ++m) {
    out.append(at, (*m)[0].first);
    const double si = parity::parse_float((*m)[1].str()).value_or(0.0) * ((*m)[2].str() == "mm" ? 0.001 : 1.0);
    out += num_text(units.attr("from_si")(si, "length")).as<std::string>() + " " + unit;
    at = (*m)[0].second;
  }
  out.append(at, text.cend());
  return out;
}

// ---- the outcome of a step's mesh or solve ------------------------------------------------
// Read from what the main window keeps of its runs: the meshing flag and the solver process
// (a run has ended once neither is there and no box waits for an answer), the mesh and the
// result (a step meshed when a new mesh is there; solved when a new, current, finished result
// is), and the Messages log, whose last error since the start is the reason of a failure.
// This is the one place that reads them.

struct RunStart {
  Obj mesh, result, log_end;
};

RunStart run_start(const gui::AppRef& app) {
  Obj log = app.msg_or(none());
  Obj end = none();
  if (!log.is_none()) gui::tcl_guard([&] { end = log.attr("index")("end-1c"); });
  return {app.mesh_or(none()), app.result_or(none()), end};
}

// The last error the Messages log has written since the run started, or None.
Obj logged_error(const gui::AppRef& app, const RunStart& start) {
  Obj log = app.msg_or(none()), said = none();
  if (log.is_none() || start.log_end.is_none()) return said;
  gui::tcl_guard([&] {
    Obj range = log.attr("tag_prevrange")("err", "end");
    if (range.len() < 2 || !log.attr("compare")(range[0], ">=", start.log_end).truthy()) return;
    Obj text = log.attr("get")(range[0], range[1]).attr("strip")();
    if (text.truthy()) said = text;
  });
  return said;
}

// {"done": whether the run has ended, "meshed" or "solved": whether it gave what the step
// needs, "reason": why not (None while running or when it did)}.
Obj run_outcome(const gui::AppRef& app, bool solve, const RunStart& start) {
  Obj out = dict();
  const char* key = solve ? "solved" : "meshed";
  Obj proc = app.proc_or(none());
  bool running = app.meshing_or(false_()).truthy() || !proc.is_none();
  // A box of the run (a question before the solve, the error itself) waits for the user: Tk's
  // own message box too, which has no Python object.
  running = running || !gui::grab_holder(app.root()).empty();
  out.set_item("done", boolean(!running));
  out.set_item(key, false_());
  out.set_item("reason", none());
  if (running) return out;
  bool ok;
  if (solve) {
    Obj r = app.result_or(none());
    const bool stopped = equals(app.solve_status_or(none()), gui::tr("Stopped.").c_str());
    ok = !r.is_none() && !r.is(start.result) && !stopped && !(app.has_result_stale() && app.result_stale().truthy());
  } else {
    Obj m = app.mesh_or(none());
    ok = !m.is_none() && !m.is(start.mesh);
  }
  out.set_item(key, boolean(ok));
  if (ok) return out;
  Obj reason = logged_error(app, start);
  if (reason.is_none()) {
    // Refused before it ran: what the project's checks find, as the box said it.
    Obj mesh = app.mesh_or(none());
    Obj problems = list();
    for (const Obj& pair : to_vector(import("kelmora.gui.project").attr("check_steps")(
             app.project(), mesh.is_none() ? none() : mesh.attr_or("sets", none())))) {
      const bool counts = solve || equals(pair[0], "geometry") || equals(pair[0], "mesh");
      if (counts) append(problems, pair[1]);
    }
    if (problems.truthy()) reason = str("\n").attr("join")(problems);
  }
  if (reason.is_none()) reason = str(solve ? gui::tr("No result was made.") : gui::tr("No mesh was made."));
  out.set_item("reason", reason);
  return out;
}

// Says the outcome of a run once it has ended: done, or what went wrong with Next no longer
// offered as the way on.
void say_outcome(const Obj& self, bool solve, const Obj& out) {
  Obj done = self.attr("done"), next = self.attr("next");
  next.attr("state")(list({str("!disabled")}));
  if (out[solve ? "solved" : "meshed"].truthy()) {
    done.attr("configure")("style"_a = "Ok.TLabel");
    gui::set_wrapped(done, gui::tr("Done. Read what changed, then press Next."));
  } else {
    done.attr("configure")("style"_a = "Bad.TLabel");
    next.attr("configure")("style"_a = "TButton");
    gui::set_wrapped(done, gui::tr("This step did not work: {reason}", "reason"_a = out["reason"]));
  }
  self.attr("_fit")();
}

// Waits for the outcome of the run the step started (a look now, then one every 200 ms, until it
// has ended or the window shows another step or closes), then says it.
void watch(const Obj& self, bool solve, const RunStart& start, long long turn) {
  auto look = [self, solve, start, turn]() -> bool {
    if (!self.attr("winfo_exists")().truthy() || self.attr("_turn").as<long long>() != turn) return false;
    Obj out = run_outcome(gui::AppRef::of(self), solve, start);
    if (!out["done"].truthy()) return true;
    say_outcome(self, solve, out);
    return false;
  };
  gui::every(self, 200, look, "tutorial_watch", true);
}

void init(const Obj& self, const gui::AppRef& app, const Obj& index) {
  self.setattr("app", app);
  Obj tut = import("kelmora.gui.tutorials").attr("TUTORIALS")[index];
  self.setattr("tut", tut);
  self.setattr("final", tut["template"]());
  self.setattr("i", 0);
  self.attr("title")(format(gui::tr("Tutorial: {name}"), "name"_a = gui::tr(tut["title"])));
  Obj root = app.root();
  self.attr("transient")(root);
  self.attr("attributes")("-topmost", true);
  self.attr("configure")("background"_a = gui::color_obj("panel"));

  Obj ttk = gui::ttk();
  Obj body = ttk.attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = 14);
  body.attr("pack")("fill"_a = "both", "expand"_a = true);
  Obj counter = label(body, "Muted.TLabel", false);
  counter.attr("pack")("anchor"_a = "w");
  Obj heading = label(body, "Heading.TLabel", true);
  heading.attr("pack")("anchor"_a = "w", "pady"_a = tuple({integer(2), integer(6)}));
  Obj text = label(body, "Panel.TLabel", true);
  text.attr("pack")("anchor"_a = "w", "fill"_a = "x");
  Obj done = label(body, "Ok.TLabel", true);
  done.attr("pack")("anchor"_a = "w", "pady"_a = tuple({integer(6), integer(0)}));
  Obj row = ttk.attr("Frame")(body, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(12), integer(0)}));
  Obj go = self.attr("go");
  Obj back = ttk.attr("Button")(row, "text"_a = gui::tr("Back"),
                                "command"_a = gui::callable([go](const std::vector<Obj>&) { return go(-1); }));
  back.attr("pack")("side"_a = "left");
  Obj do_btn = ttk.attr("Button")(row, "text"_a = gui::tr("Do this step for me"), "command"_a = self.attr("do_step"));
  do_btn.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(6), integer(0)}));
  Obj next = ttk.attr("Button")(row, "text"_a = gui::tr("Next"), "style"_a = "Primary.TButton",
                                "command"_a = gui::callable([go](const std::vector<Obj>&) { return go(1); }));
  next.attr("pack")("side"_a = "right");
  self.setattr("counter", counter);
  self.setattr("heading", heading);
  self.setattr("text", text);
  self.setattr("done", done);
  self.setattr("back", back);
  self.setattr("do_btn", do_btn);
  self.setattr("next", next);
  self.setattr("_placed", false);
  self.setattr("_fitting", false);
  self.setattr("_turn", 0);  // counts the steps shown: a run's outcome is said on its own step only
  self.attr("show")();
}

void show(const Obj& self) {
  Obj st = step_of(self);
  long long i = self.attr("i").as<long long>();
  long long n = self.attr("tut")["steps"].len();
  self.attr("counter").attr("configure")("text"_a = format(gui::tr("Step {i} of {n}"), "i"_a = i + 1, "n"_a = n));
  // A number and its unit stay on one line.
  gui::set_wrapped(self.attr("heading"), look::bind_units(gui::tr(st["title"]).as<std::string>()));
  gui::set_wrapped(self.attr("text"), look::bind_units(with_display_lengths(gui::tr(st["text"]).as<std::string>())));
  self.setattr("_turn", self.attr("_turn").as<long long>() + 1);
  self.attr("done").attr("configure")("text"_a = "", "style"_a = "Ok.TLabel");
  self.attr("next").attr("configure")("style"_a = "Primary.TButton");
  self.attr("next").attr("state")(list({str("!disabled")}));
  self.attr("back").attr("state")(list({str(i == 0 ? "disabled" : "!disabled")}));
  self.attr("next").attr("configure")("text"_a = (i == n - 1 ? gui::tr("Finish") : gui::tr("Next")));
  self.attr("_fit")();
  if (flag(st, "new")) return;  // the main window keeps its step until the project is started
  gui::AppRef app = gui::AppRef::of(self);
  gui::tcl_guard([&] { app.show_step(st["step"]); });
}

void go(const Obj& self, long long d) {
  long long i = self.attr("i").as<long long>();
  if (i + d >= self.attr("tut")["steps"].len()) {
    self.attr("destroy")();
    return;
  }
  self.setattr("i", std::max(0LL, i + d));
  self.attr("show")();
}

// The horizontal extent of what is mapped of the app's attribute name, or nothing.
std::optional<std::pair<long long, long long>> mapped_span(const Obj& app, const char* name) {
  Obj w = app.attr_or(name, none());
  if (w.is_none() || !w.attr("winfo_ismapped")().truthy()) return std::nullopt;
  const long long left = w.attr("winfo_rootx")().as<long long>();
  return std::make_pair(left, left + w.attr("winfo_width")().as<long long>());
}

// ---- the room over the view -----------------------------------------------------------
// Where the main window leaves no room beside it, the view gives up a band at its foot for as
// long as the tutorial window is open, and the tutorial window stands in that band, between
// the side panels: the plot, its axes and colour bar, the part and the drawing sheet all keep
// to the view above it. The band grows with the longest step shown, up to half of the view's
// room (it never shrinks, so the view does not jump from step to step), follows the view when
// it changes size (the messages panel shown or hidden) and goes with the tutorial window.

long long band_margin() { return gui::px(6); }

// The band's lower edge on the screen (the screen's when the main window runs past it), less
// the margin the window keeps from it.
long long band_bottom(const Obj& band) {
  const long long edge = band.attr("winfo_rooty")().as<long long>() + band.attr("winfo_height")().as<long long>();
  return std::min(edge, band.attr("winfo_screenheight")().as<long long>()) - band_margin();
}

// At least the height of the window (h), its margins and what of the band is off the screen,
// but grown to at most half of the view's room, so that the view keeps enough to show the part
// or the plot (a taller step stands up over the view's foot); true when it grew.
bool band_holds(const Obj& band, long long h) {
  const long long edge = band.attr("winfo_rooty")().as<long long>() + band.attr("winfo_height")().as<long long>();
  const long long off = std::max(0LL, edge - band.attr("winfo_screenheight")().as<long long>());
  long long want = h + 2 * band_margin() + (band.attr("winfo_ismapped")().truthy() ? off : 0);
  // The view's room: the band and what fills the rest (the messages below it apart).
  long long room = band.attr("winfo_height")().as<long long>();
  Obj parent = band.attr("nametowidget")(band.attr("winfo_parent")());
  for (const Obj& w : to_vector(parent.attr("pack_slaves")()))
    if (w.str() != band.str() && builtin("int")(w.attr("pack_info")()["expand"]).as<long long>() != 0)
      room += w.attr("winfo_height")().as<long long>();
  if (room > 1) want = std::min(want, room / 2);
  if (band.attr("cget")("height").as<long long>() >= want) return false;
  band.attr("configure")("height"_a = want);
  return true;
}

// The geometry's position part ("+x+y"), as the window manager reports it back.
std::string position_of(const Obj& win) {
  const std::string g = win.attr("geometry")().as<std::string>();
  const auto at = g.find_first_of("+-");
  return at == std::string::npos ? std::string() : g.substr(at);
}

void place(const Obj& self, long long x, long long y) {
  gui::move_to(self, gui::at_least_0(x), gui::at_least_0(y));
  self.setattr("_at_x", gui::at_least_0(x));
  self.setattr("_at", str("+" + std::to_string(gui::at_least_0(x)) + "+" + std::to_string(gui::at_least_0(y))));
}

Obj reserve_band(const Obj& self, long long h) {
  Obj body = gui::AppRef::of(self).stage_body();
  Obj band = gui::ttk().attr("Frame")(body, "style"_a = "Panel.TFrame", "height"_a = 1);
  band_holds(band, h);
  Obj kw = dict();
  kw.set_item("side", "bottom");
  kw.set_item("fill", "x");
  Obj packed = body.attr("pack_slaves")();
  if (packed.truthy()) kw.set_item("before", packed[0]);  // taken from the view, whatever it shows
  band.attr("pack")(starstar(kw));
  self.setattr("_band", band);
  const std::string me = self.str();
  gui::bind(self, "<Destroy>", gui::callable([band, me](const std::vector<Obj>& e) -> Obj {
              if (e.at(0).attr("widget").str() == me)
                gui::tcl_guard([&] { band.attr("destroy")(); });
              return none();
            }, "tutorial_band_goes"));
  // The placement's own updates configure the band too: those are left to the placement.
  gui::bind(band, "<Configure>", gui::callable([self](const std::vector<Obj>&) -> Obj {
              gui::tcl_guard([&] {
                if (self.attr("winfo_exists")().truthy() && !self.attr("_fitting").truthy()) self.attr("_fit")();
              });
              return none();
            }, "tutorial_band_moved"));
  return band;
}

void fit_now(const Obj& self) {
  self.attr("update_idletasks")();
  gui::Rect root = gui::screen_rect(gui::AppRef::of(self).root());
  long long bottom = root.y + root.h - 40;
  long long w = self.attr("winfo_reqwidth")().as<long long>(), h = self.attr("winfo_reqheight")().as<long long>();
  long long x, y;
  Obj band = self.attr_or("_band", none());
  if (!self.attr("_placed").truthy()) {
    const long long gap = 24, right = root.x + root.w;
    const long long screen_w = self.attr("winfo_screenwidth")().as<long long>();
    if (right + gap + w <= screen_w) {
      x = right + gap;  // beside the main window, where the screen has room: it covers nothing
    } else if (root.x - gap - w >= 0) {
      x = root.x - gap - w;
    } else {
      // In the band the view gives up at its foot, between the side panels rather than over
      // them: the steps ask to fill in the inspector's fields and to pick in the outline.
      // Beside the inspector when the view leaves the room, and narrowed to the view's width
      // when it does not.
      Obj app = self.attr("app");
      long long lo = root.x, hi = right;
      if (auto view = mapped_span(app, "stage")) lo = std::max(lo, view->first), hi = std::min(hi, view->second);
      if (auto insp = mapped_span(app, "inspector"); insp && insp->first > lo) hi = std::min(hi, insp->first);
      const long long room = hi - lo - 2 * band_margin();
      // The texts wrapped to the room a long step's text takes (the body's padding beside
      // them), whatever the first step's length; the buttons' row, if still wider, split:
      // "Do this step for me" on a row of its own above Back and Next.
      const long long pad = 2 * 14 + 4;
      const bool narrowed = gui::px(380) + pad > room;
      if (narrowed) {
        const long long wrap = std::max(gui::px(220), room - pad);
        for (const char* name : {"heading", "text", "done"}) gui::set_wrap_length(self.attr(name), wrap);
      }
      Obj do_btn = self.attr("do_btn");
      if (do_btn.attr("nametowidget")(do_btn.attr("winfo_parent")()).attr("winfo_reqwidth")().as<long long>() + pad > room)
        do_btn.attr("pack_configure")("side"_a = "top", "anchor"_a = "w", "padx"_a = 0,
                                      "pady"_a = tuple({integer(0), integer(6)}), "before"_a = self.attr("back"));
      self.attr("update_idletasks")();
      w = self.attr("winfo_reqwidth")().as<long long>();
      h = self.attr("winfo_reqheight")().as<long long>();
      // Narrowed, at the view's left, so that a longer step's text still fits; else as far
      // from the inspector as the widest step's text needs.
      x = narrowed ? lo + band_margin() : std::max(lo, hi - std::max(w, gui::px(380) + pad) - gap);
      self.setattr("_band_span", tuple({integer(lo), integer(hi)}));
      band = reserve_band(self, h);
      self.attr("update_idletasks")();
      if (band_holds(band, h)) self.attr("update_idletasks")();  // now that it is on the screen
      bottom = band_bottom(band);
    }
    y = bottom - h;
    self.setattr("_placed", true);
  } else if (!band.is_none() && band.attr("winfo_exists")().truthy()) {
    if (band_holds(band, h)) self.attr("update_idletasks")();
    bottom = band_bottom(band);
    const std::string at = position_of(self);
    x = self.attr("winfo_rootx")().as<long long>();
    y = self.attr("winfo_rooty")().as<long long>();
    if (at == self.attr_or("_at", str("")).as<std::string>()) {
      // Where it was put: it keeps to the band, wherever the band now is, and short of the
      // inspector however wide the step.
      x = self.attr("_at_x").as<long long>();
      Obj span = self.attr_or("_band_span", none());
      if (!span.is_none()) x = std::max(span[0].as<long long>(), std::min(x, span[1].as<long long>() - w - band_margin()));
      y = bottom - h;
    } else {
      y = std::min(y, bottom - h);  // moved by the user: lifted only, like any placement
    }
  } else {
    x = self.attr("winfo_rootx")().as<long long>();
    y = std::min(self.attr("winfo_rooty")().as<long long>(), bottom - h);
  }
  place(self, x, y);
}

void fit(const Obj& self) {
  self.setattr("_fitting", true);
  try {
    fit_now(self);
  } catch (...) {
    quietly([&] { self.setattr("_fitting", false); });
    throw;
  }
  self.setattr("_fitting", false);
}

void do_step(const Obj& self) {
  Obj st = step_of(self);
  gui::AppRef app = gui::AppRef::of(self);
  // Every step edits the project: while a mesh or a solve runs, nothing changes, so the
  // project never drifts from the work under way.
  if (app.busy().truthy()) return;
  if (flag(st, "new")) {
    if (!app.confirm_discard().truthy()) {
      // The open project stays (its save question answered, the save then cancelled): the
      // steps after this one would edit it, so the tutorial stays here until it has begun.
      Obj done = self.attr("done"), next = self.attr("next");
      done.attr("configure")("style"_a = "Bad.TLabel");
      gui::set_wrapped(done, gui::tr("This tutorial did not begin: the open project was kept."));
      next.attr("configure")("style"_a = "TButton");
      next.attr("state")(list({str("disabled")}));
      self.attr("_fit")();
      return;
    }
    Obj pair = st["new"];
    app.load_project(import("kelmora.gui.project").attr("new_project")(pair[0], pair[1]), none());
    self.attr("next").attr("state")(list({str("!disabled")}));
  }
  Obj p = app.project();
  gui::PanelRef panel = app.panel();
  if (!panel.is_none()) gui::tcl_guard([&] { panel.save(); });
  Obj final_ = self.attr("final");
  // The project is named in the window's language, as the worked example's title reads there.
  for (const Obj& key : to_vector(get(st, "copy", list())))
    p.set_item(key, equals(key, "name") ? gui::tr(final_[key]) : deepcopy(final_[key]));
  if (st.contains("features")) {
    Obj feats = final_["geometry"]["features"];
    Obj first = feats[builtin("slice")(none(), st["features"])];
    p["geometry"].set_item("features", deepcopy(first));
  }
  if (flag(st, "no_tunnel")) {
    Obj t = builtin("dict")(p["geometry"]["tunnel"]);
    t.set_item("on", false);
    p["geometry"].set_item("tunnel", t);
  }
  if (st.contains("view")) app.view_state().attr("update")(deepcopy(st["view"]));
  app.changed();
  Obj done = self.attr("done");
  done.attr("configure")("style"_a = "Ok.TLabel");
  self.attr("next").attr("configure")("style"_a = "Primary.TButton");

  Obj key = st["step"];
  const bool mesh = flag(st, "mesh"), solve = flag(st, "solve");
  if (mesh || solve) {
    // Done only once the run has given its mesh or result: until then the step is under way
    // and Next waits.
    gui::set_wrapped(done, solve ? gui::tr("Solving ...") : gui::tr("Meshing ..."));
    self.attr("next").attr("state")(list({str("disabled")}));
    self.attr("_fit")();
    const RunStart start = run_start(app);
    app.show_step(key, "save"_a = false);
    if (mesh) {
      // The callback holds the main window and the step key only, not this window.
      Obj show_step = app.show_step_method();
      app.generate_mesh("then"_a = gui::callable([show_step, key](const std::vector<Obj>&) {
        return show_step(key);
      }));
    } else {
      app.solve();
    }
    watch(self, solve, start, self.attr("_turn").as<long long>());
    return;
  }
  gui::set_wrapped(done, gui::tr("Done. Read what changed, then press Next."));
  self.attr("_fit")();
  app.show_step(key, "save"_a = false);
  gui::WorkspaceRef ws = app.panel().ws_or(none());
  if (flag(st, "open_drawing") && !ws.is_none()) ws.tab_changed("drawing");
}

}  // namespace

void add_window(Module& m) {
  Class c(m, "TutorialWindow", {gui::tk().attr("Toplevel")},
          "A small window that stays beside the main one and walks through the steps.");
  c.def("__init__", "self, app, index", [](Args& a) -> Obj {
    super(a).attr("__init__")(kx::gui::AppRef(a["app"]).root());
    init(a.self(), a["app"], a["index"]);
    return none();
  });
  c.def_void(
      "show", "self", show,
      "Shows step i and switches the main window to the step's workflow step.");
  c.def(
      "go", "self, d",
      [](Args& a) -> Obj {
        go(a.self(), a["d"].as<long long>());
        return none();
      },
      "Moves by d steps (-1 Back, 1 Next); Next on the last step closes the window.");
  c.def_void(
      "do_step", "self", do_step,
      "Carries out the current step on the open project; a mesh or a solve is said done once it\n"
      "has given its mesh or result, and a failure with its reason.");
  c.def_void(
      "_fit", "self", fit,
      "Places the window beside the main window where the screen has room, else in a band the\n"
      "view gives up at its foot, between the side panels; later only lifts it, or keeps it to\n"
      "that band.");
  c.finish();

  m.def(
      "open_tutorial", "app, index",
      [](Args& a) { return a.module().attr("TutorialWindow")(a["app"], a["index"]); },
      "Opens the tutorial at index in a new window and returns it.");
}

}  // namespace kx::tutorials
