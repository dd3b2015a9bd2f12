// The mouse tools and the edits they make: starting and leaving a tool, the letters of new
// sections and details, the live previews and clicks of the section and dimension tools,
// placing dimensions, selecting, moving and deleting them, detail outlines and their
// enlargement. Every change ends in _commit (or, for a dimension drag, the same steps).
#include "drafting.hpp"

#include <cmath>

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::drafting {

namespace {

bool set(const Obj& self, const char* field) { return !self.attr(field).is_none(); }

Obj fl_list(double x, double y) { return list({floating(x), floating(y)}); }

void xy(const Obj& p, double out[2]) {
  out[0] = fl(p[0]);
  out[1] = fl(p[1]);
}

// Sheet point = origin + scale * view point: with the origin at x = 100 and a scale of 0.5, view x
// = 40 lies at sheet x = 120.
void to_paper(const Obj& placed, const double p[2], double out[2]) {
  double f = fl(placed["scale"]);
  out[0] = fl(placed["origin"][0]) + f * p[0];
  out[1] = fl(placed["origin"][1]) + f * p[1];
}

// The inverse of to_paper: sheet x = 120 with origin 100 and scale 0.5 gives (120 - 100) / 0.5 =
// 40. The scale must not be zero.
void to_view(const Obj& placed, const Obj& q, double out[2]) {
  double f = fl(placed["scale"]);
  out[0] = (fl(q[0]) - fl(placed["origin"][0])) / f;
  out[1] = (fl(q[1]) - fl(placed["origin"][1])) / f;
}

}  // namespace

// Builds a linear dimension entry from two points in view coordinates and a pointer position on
// the sheet. Direction and offset are worked out on the paper, where q lies, but p1 and p2 are
// stored in view coordinates, so they do not depend on where the view is placed or at what scale.
Obj linear_from(const Obj& view, const Obj& placed, const Obj& a, const Obj& b, const Obj& q) {
  double va[2], vb[2], pa[2], pb[2], qq[2];
  xy(a, va);
  xy(b, vb);
  xy(q, qq);
  to_paper(placed, va, pa);
  to_paper(placed, vb, pb);
  Linear l = linear_through(pa, pb, qq);
  Obj d = dict();
  d.set_item("view", view);
  d.set_item("kind", "linear");
  d.set_item("p1", fl_list(va[0], va[1]));
  d.set_item("p2", fl_list(vb[0], vb[1]));
  d.set_item("dir", l.dir);
  d.set_item("offset", floating(l.offset));
  return d;
}

namespace {

// The angle in degrees, from -180 to 180, of the pointer as seen from a centre given in view
// coordinates. The centre is taken to the paper first because q is a sheet point; a pointer 10 mm
// from it along positive y gives 90.
double angle_to(const Obj& placed, const Obj& centre, const Obj& q) {
  double c[2], cc[2];
  xy(centre, c);
  to_paper(placed, c, cc);
  return std::atan2(fl(q[1]) - cc[1], fl(q[0]) - cc[0]) * 180.0 / M_PI;
}

// An empty sheet of the same size as the one on screen, so previews can be built in the same
// coordinates without touching the real sheet.
Obj scratch(const Obj& self) { return D().attr("Sheet")(self.attr("sheet").attr("size")); }

// Returns the list stored under key, for appending. A missing entry, or one that is not a list, is
// replaced by a new list put into spec itself; without that step the appended entry would be lost.
Obj list_of(const Obj& spec, const char* key) {
  Obj l = get(spec, key, none());
  if (!PyList_Check(l.get())) {
    l = list();
    spec.set_item(key, l);
  }
  return l;
}

// The dimension list of the sheet on screen is the settings' own: only then do the sheet's
// dimension indexes name the settings' entries.
bool dims_current(const Obj& self) {
  // A missing dims entry counts as an empty list, so a sheet laid out with no dimensions still
  // compares equal. The comparison is by value, and without a _shown_dims the answer is false.
  Obj dims = get(self.attr("spec"), "dims", none());
  if (dims.is_none()) dims = list();
  Obj shown = self.attr("_shown_dims");
  return !shown.is_none() && shown == dims;
}

// All letters taken: a new section or detail is refused with a message.
bool letters_full(const Obj& self) {
  // Callers ask this before they take a letter from _next_label, which gives an answer even when
  // no letter is free.
  Obj used = self.attr("_used_letters")();
  for (const Obj& ch : to_vector(module().attr("LETTERS")))
    if (!used.contains(ch)) return false;
  set_status(self, gui::tr("Every letter is in use: remove a section or a detail view first."));
  return true;
}

Obj placed_of(const Obj& self, const Obj& name) {
  Obj views = self.attr("sheet").attr("views");
  return views.contains(name) ? views[name] : none();
}

void cursor(const Obj& self, const char* shape) {
  gui::tcl_guard([&] { widget_of(self).attr("configure")("cursor"_a = shape); });
}

// Where a cut through the placed view v at sheet point q lies (view coordinates: x for an
// upright cut, y for a horizontal one): on the centre line of a circle of the view when the
// pointer is within max(8 px, 4 mm) of it, the nearest such; else where the pointer is.
double cut_at(const Obj& self, const Obj& v, const Obj& q, bool horizontal) {
  double p[2];
  to_view(v, q, p);
  const int k = horizontal ? 1 : 0;
  const double f = fl(v["scale"]);
  // The limit is in mm on the paper: at 0.25 mm per pixel, 8 px are only 2 mm and the 4 mm floor
  // applies; at 1 mm per pixel it is 8 mm.
  double best = std::max(8 * fl(self.attr("_mm_per_pixel")()), 4.0), at = p[k];
  for (const Obj& circle : to_vector(v["projection"].attr("circles"))) {
    // The distance is found in view coordinates and multiplied by the scale, to compare it with
    // the limit in paper mm.
    const double c = fl(circle[0][k]), d = std::fabs(c - p[k]) * f;
    // best shrinks with each hit, so the nearest centre wins; of two equally near the first stays,
    // and one exactly at the limit does not attract the cut.
    if (d < best) best = d, at = c;
  }
  return at;
}

}  // namespace

// Pointer positions q are sheet coordinates, while the points kept in the settings are view
// coordinates. Between events the state is on self: tool, the clicks so far, _shape for an outline
// being drawn, _dimdrag for a dimension being dragged and _sel for the selected index.
void add_tools(Class& c) {
  // ---- starting and leaving tools, labels ----
  c.def(
      "_used_letters", "self",
      [](Args& a) -> Obj {
        Obj spec = a.self().attr("spec"), out = builtin("set")();
        // A key that is there but holds None is treated like an empty list. An entry without a
        // label adds None to the set, which takes no letter away.
        for (const char* key : {"sections", "details"})
          for (const Obj& e : to_vector(get(spec, key, list()).truthy() ? get(spec, key, list()) : list()))
            out.attr("add")(get(e, "label", none()));
        return out;
      },
      "The labels of the sections and detail views.");
  c.def(
      "_next_label", "self",
      [](Args& a) -> Obj {
        Obj used = a.self().attr("_used_letters")();
        for (const Obj& ch : to_vector(module().attr("LETTERS")))
          if (!used.contains(ch)) return ch;
        // This fallback may repeat a label in use. It can show up in a preview, but click and
        // _detail_release refuse through letters_full before they store an entry.
        return str("Z");
      },
      "The first letter no section or detail uses (\"Z\" when all are used).");
  c.def(
      "_begin", "self, tool, text",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("sheet").is_none()) return false_();
        // The old tool is left before the new one is set, since cancel_tool resets the tool, the
        // clicks, the cursor and the pressed command. It is quiet because the new hint takes over
        // the status line.
        self.attr("cancel_tool")("quiet"_a = true_());
        self.attr("select_dim")(none());
        self.setattr("tool", a["tool"]);
        self.setattr("clicks", list());
        // Cleared here so that a radius chosen with Shift for an earlier dimension does not carry
        // over to the next one.
        self.setattr("_radius", false_());
        set_status(self, a["text"].as<std::string>() + "  " + gui::tr("(Esc or a right click to stop.)"));
        gui::tcl_guard([&] {
          widget_of(self).attr("configure")("cursor"_a = "crosshair");
          // Tk sends key presses to the widget that has the focus, so the canvas takes it when a
          // tool starts.
          widget_of(self).attr("focus_set")();
        });
        self.attr("_press_tool")(a["tool"]);
        return true_();
      },
      "Starts a tool with its hint; false before the first layout.");
  c.def(
      "_press_tool", "self, name",
      [](Args& a) -> Obj {
        Obj bar = a.self().attr("ws").attr_or("bar", none());
        // A workspace without a bar, or a bar that has no press method, is left alone; the tool
        // works without the button.
        if (!bar.is_none() && bar.hasattr("press")) gui::tcl_guard([&] { bar.attr("press")(a["name"]); });
        return none();
      },
      "Shows the command of that name pressed in the command bar (None: none).");
  c.def(
      "start_section", "self",
      [](Args& a) -> Obj {
        a.self().attr("_begin")("section", gui::tr("Click a front, top or side view where it should be cut (a vertical "
                                                   "cut; hold Shift for a horizontal one)."));
        return none();
      },
      "Starts the section tool.");
  c.def(
      "start_dimension", "self",
      [](Args& a) -> Obj {
        a.self().attr("_begin")("dimension", gui::tr("Click two corners or ends in one view (or one circle, with Shift "
                                                     "for its radius), then where the dimension goes."));
        return none();
      },
      "Starts the dimension tool.");
  c.def(
      "start_detail", "self, shape",
      [](Args& a) -> Obj {
        Obj shape = a["shape"];
        std::string hint = equals(shape, "rect")
                               ? gui::tr("Detail view: drag across the region (hold Shift for a square).")
                           : equals(shape, "free")
                               ? gui::tr("Detail view: draw round the region with the button held; let go to close "
                                         "the outline.")
                               : gui::tr("Detail view: press at the middle of the region and drag out the circle.");
        // The shape becomes part of the tool's name, as in "detail_rect"; _detail_press later
        // looks the shape up in DETAIL_TOOLS by that name.
        a.self().attr("_begin")(str("detail_").attr("__add__")(builtin("str")(shape)), hint);
        return none();
      },
      "Starts the detail tool of that outline shape (\"circle\", \"rect\" or \"free\").");
  c.def(
      "cancel_tool", "self, quiet=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Read before the fields are reset, because it decides below whether there was anything to
        // leave and so whether a redraw is due.
        bool active = set(self, "tool") || set(self, "_sel");
        self.setattr("tool", none());
        self.setattr("_shape", none());
        self.setattr("_dimdrag", none());
        self.setattr("clicks", list());
        self.attr("_clear_ghost")();
        if (set(self, "_sel")) self.attr("select_dim")(none());
        cursor(self, "");
        self.attr("_press_tool")(none());
        // Quiet callers handle the display themselves: _begin writes its own hint and _commit lays
        // the sheet out again. Others get a redraw, which also takes away the click marks, and the
        // scale back in the status line.
        if (active && !a["quiet"].truthy()) {
          self.attr("draw")();
          self.attr("_status_scale")();
        }
        return none();
      },
      "Leaves the tool (and the dimension selection).");
  c.def(
      "_marker", "self, q, ring=True",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"];
        bool ring = a["ring"].truthy();
        Obj lines = self.attr("ax").attr("plot")(list({q[0]}), list({q[1]}), "marker"_a = "o", "mec"_a = kGhost,
                                                 "mew"_a = 2, "zorder"_a = 7, "ms"_a = ring ? 8 : 4,
                                                 "mfc"_a = ring ? "none" : kGhost);
        // The marker is drawn straight on the axes, so it has to be listed in _ghosts for
        // _clear_ghost to find it.
        for (const Obj& l : to_vector(lines)) append(self.attr("_ghosts"), l);
        return none();
      },
      "Marks a sheet point in the preview: a ring, or a dot.");
  // ---- section and dimension clicks ----
  c.def(
      "_tool_preview", "self, q, shift",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], tool = self.attr("tool"), tmp = scratch(self);
        if (equals(tool, "section")) {
          Obj name = self.attr("_view_at")(q);
          if (!name.is_none() && module().attr("CUTTABLE").contains(name)) {
            Obj v = placed_of(self, name);
            bool h = a["shift"].truthy();
            // Built in the same way as the entry in click, including the pull towards circle
            // centres, so the line shown is where the cut will be stored.
            Obj entry = dict();
            entry.set_item("label", self.attr("_next_label")());
            entry.set_item("view", name);
            entry.set_item("axis", h ? "h" : "v");
            entry.set_item("at", floating(cut_at(self, v, q, h)));
            D().attr("cutting_line")(tmp, v, entry);
          }
          // Away from a view that can be cut the scratch sheet is still empty, and drawing it just
          // removes the last preview.
          self.attr("_ghost")(tmp);
          return none();
        }
        if (!equals(tool, "dimension")) {
          self.attr("_clear_ghost")();
          self.attr("canvas").attr("draw_idle")();
          return none();
        }
        // Once the clicks settle what is measured, the whole dimension is shown following the
        // pointer. Until then _pending_dim gives None and the code below shows what the next click
        // would pick.
        Obj d = self.attr("_pending_dim")(q);
        if (!d.is_none()) {
          D().attr("manual_dimension")(tmp, d, placed_of(self, d["view"]));
          self.attr("_ghost")(tmp);
          return none();
        }
        // The rest draws directly on the axes instead of through _ghost, so the old preview is
        // removed here and each new artist is added to _ghosts by hand. The list is fetched only
        // after this call, which replaces it.
        self.attr("_clear_ghost")();
        Obj clicks = self.attr("clicks");
        bool clicked = clicks.len() > 0;
        // After the first click the view is fixed: the pointer is matched against points of that
        // view even when it is over another one.
        Obj name = clicked ? clicks[0][0] : self.attr("_view_at")(q);
        // Circles are offered only for the first pick; the second end of a linear dimension has to
        // be a point.
        Obj hit = self.attr("_snap")(name, q, "points_only"_a = boolean(clicked));
        Obj ax = self.attr("ax"), ghosts = self.attr("_ghosts");
        if (clicked) {
          Obj p0 = clicks[0][1], to = hit.is_none() ? q : hit[0];
          for (const Obj& l : to_vector(ax.attr("plot")(list({p0[0], to[0]}), list({p0[1], to[1]}), "color"_a = kGhost,
                                                       "lw"_a = 1, "ls"_a = "--", "zorder"_a = 6)))
            append(ghosts, l);
        }
        if (!hit.is_none()) {
          Obj target = hit[1];
          if (equals(target[0], "circle")) {
            // The target's radius is in view units, so it is scaled for the paper: radius 12 at
            // scale 0.5 is drawn as 6 mm.
            Obj patch = import("matplotlib.patches").attr("Circle")(
                tuple({hit[0][0], hit[0][1]}), floating(fl(target[2]) * fl(placed_of(self, name)["scale"])),
                "fill"_a = false_(), "edgecolor"_a = kGhost, "lw"_a = 2, "zorder"_a = 7);
            ax.attr("add_patch")(patch);
            append(ghosts, patch);
          } else {
            self.attr("_marker")(hit[0]);
          }
        }
        self.attr("canvas").attr("draw_idle")();
        return none();
      },
      "The live preview of what a click of the tool at q would make.");
  // A section needs a single click. A dimension needs two for a circle (the circle, then the
  // place) and three for a distance (two points, then the place); the number and kind of the
  // stored clicks tell which step this one is.
  c.def(
      "click", "self, q, horizontal=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], tool = self.attr("tool");
        Obj name = self.attr("_view_at")(q);
        if (equals(tool, "section")) {
          if (name.is_none() || !module().attr("CUTTABLE").contains(name)) {
            set_status(self, gui::tr("Click inside a front, top or side view."));
            return none();
          }
          // Asked before the label is taken, so that no section is stored with a letter already in
          // use.
          if (letters_full(self)) return none();
          bool h = a["horizontal"].truthy();
          Obj entry = dict();
          entry.set_item("label", self.attr("_next_label")());
          entry.set_item("view", name);
          entry.set_item("axis", h ? "h" : "v");
          entry.set_item("at", floating(cut_at(self, placed_of(self, name), q, h)));
          append(list_of(self.attr("spec"), "sections"), entry);
          self.attr("_commit")();
          return none();
        }
        if (!equals(tool, "dimension")) return none();
        Obj clicks = self.attr("clicks");
        if (clicks.len() == 0) {
          Obj hit = self.attr("_snap")(name, q, "points_only"_a = false_());
          if (hit.is_none()) {
            set_status(self, gui::tr("Click near a corner, an end or a circle of a view."));
            return none();
          }
          // Shift on the first click means a radius only if a circle was hit; on a corner or an
          // end it has no effect. _pending_dim reads the result.
          self.setattr("_radius", boolean(a["horizontal"].truthy() && equals(hit[1][0], "circle")));
          // A click is kept as view name, snapped sheet point and target. draw marks the sheet
          // point; _pending_dim uses the target, whose items are its kind, its point in view
          // coordinates and, for a circle, the radius.
          append(clicks, tuple({name, hit[0], hit[1]}));
          // A full draw rather than a preview, because draw is what paints the marks of the
          // clicks.
          self.attr("draw")();
          return none();
        }
        // What is measured is settled, so this click only places the dimension and need not be
        // near a point or inside a view.
        if (equals(clicks[0][2][0], "circle") || clicks.len() >= 2) {
          self.attr("_add_dim")(self.attr("_pending_dim")(q));
          return none();
        }
        Obj first = clicks[0][0];
        Obj hit = self.attr("_snap")(first, q, "points_only"_a = true_());
        // Both tests are needed: the snap looks in the first view whatever the pointer is over, so
        // a pointer outside that view could still find a point there.
        if (hit.is_none() || !(name == first)) {
          set_status(self, gui::tr("Click the second point in the same view."));
          return none();
        }
        // Nothing of zero length is measured.
        Obj p0 = clicks[0][2][1], p1 = hit[1][1];
        // Only points equal in both coordinates are refused: (10, 5) and (10, 8) share x and still
        // make a dimension.
        if (fl(p0[0]) == fl(p1[0]) && fl(p0[1]) == fl(p1[1])) {
          set_status(self, gui::tr("That is the first point again: click another corner or end."));
          return none();
        }
        append(clicks, tuple({name, hit[0], hit[1]}));
        self.attr("draw")();
        return none();
      },
      "A left click of the section or dimension tool at sheet point q.");
  c.def(
      "_commit", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Leaving the tool first clears the clicks, the preview and the selection, so callers only
        // have to change the settings. Quiet, because update_sheet follows.
        self.attr("cancel_tool")("quiet"_a = true_());
        gui::AppRef::of(self).changed();
        // The panel is rebuilt only if self has a panel_parent to build it in.
        if (self.hasattr("panel_parent")) self.attr("build_panel")(self.attr("panel_parent"));
        self.attr("update_sheet")();
        return none();
      },
      "Records a change of the tools or the panel: leaves the tool, reports, rebuilds the panel, lays out.");
  c.def(
      "flip_section", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self(), s = self.attr("spec")["sections"][a["i"]];
        // The entry is changed in place in the settings, so i has to be a valid index into
        // sections.
        s.set_item("flip", boolean(!flag(s, "flip")));
        self.attr("_commit")();
        return none();
      },
      "Turns the viewing direction of section i round.");
  // ---- placing dimensions ----
  c.def(
      "_pending_dim", "self, q",
      [](Args& a) -> Obj {
        // Used both for the preview and for the final click, so what is shown and what is stored
        // come from the same calculation. It changes nothing on self.
        Obj self = a.self(), q = a["q"], clicks = self.attr("clicks");
        if (clicks.len() == 0) return none();
        Obj name = clicks[0][0], hit = clicks[0][2], v = placed_of(self, name);
        // The view may have gone from the sheet since it was clicked; without its origin and scale
        // the dimension cannot be placed.
        if (v.is_none()) return none();
        if (equals(hit[0], "circle")) {
          Obj d = dict();
          d.set_item("view", name);
          d.set_item("kind", self.attr("_radius").truthy() ? "radius" : "diameter");
          d.set_item("p1", fl_list(fl(hit[1][0]), fl(hit[1][1])));
          d.set_item("r", floating(fl(hit[2])));
          d.set_item("angle", floating(angle_to(v, hit[1], q)));
          return d;
        }
        // One point is not enough for a distance, whereas the circle above needed just the one
        // click.
        if (clicks.len() < 2) return none();
        return linear_from(name, v, hit[1], clicks[1][2][1], q);
      },
      "The dimension the clicks so far and a click at q would make, or None.");
  c.def(
      "_add_dim", "self, d",
      [](Args& a) -> Obj {
        Obj self = a.self(), d = a["d"];
        // None comes from _pending_dim when the view is no longer on the sheet. Nothing is stored
        // then and the tool stays active, since _commit is not reached.
        if (d.is_none()) return none();
        append(list_of(self.attr("spec"), "dims"), d);
        self.attr("_commit")();
        return none();
      },
      "Stores a dimension entry and ends the tool.");
  // ---- selecting, moving and deleting dimensions ----
  c.def(
      "_dim_at", "self, q",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], sheet = self.attr("sheet");
        // Without dims_current the index found on the sheet could name a different entry in the
        // settings, and the wrong dimension would be moved or deleted.
        if (q.is_none() || sheet.is_none() || !dims_current(self)) return none();
        Obj items_ = sheet.attr_or("dim_items", dict());
        if (!items_.truthy()) return none();
        // At 0.1 mm per pixel, 6 px are 0.6 mm and the 1.2 mm floor applies; at 0.5 mm per pixel
        // the reach is 3 mm.
        double bd = std::max(6 * fl(self.attr("_mm_per_pixel")()), 1.2);
        long long n = get(self.attr("spec"), "dims", list()).len();
        Obj best = none();
        for (auto& [i, span] : items(items_)) {
          // An index past the end of the settings' list has no entry behind it that could be
          // selected.
          if (i.as<long long>() >= n) continue;
          double d = fl(sheet.attr("items_distance")(span, q));
          // bd is both the reach and the best distance so far, so the nearest dimension wins and
          // of two equally near the first one stays.
          if (d < bd) {
            best = i;
            bd = d;
          }
        }
        return best;
      },
      "The index of the dimension nearest q within max(6 px, 1.2 mm), or None.");
  c.def(
      "select_dim", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Set before the highlight is drawn, because _show_selection takes the index from here.
        self.setattr("_sel", a["i"]);
        if (a["i"].is_none()) {
          self.attr("_clear_ghost")();
          self.attr("canvas").attr("draw_idle")();
          return none();
        }
        self.attr("_show_selection")();
        set_status(self, gui::tr("Dimension selected: drag it to move it, Delete removes it, Esc lets it go."));
        return none();
      },
      "Selects dimension i (None: none) and highlights it.");
  c.def(
      "_show_selection", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sheet = self.attr("sheet"), sel = self.attr("_sel");
        if (sheet.is_none() || sel.is_none()) return none();
        Obj items_ = sheet.attr_or("dim_items", dict());
        // A selected index that has no items on this sheet is simply not highlighted; _sel itself
        // is kept.
        if (!items_.contains(sel)) return none();
        Obj span = items_[sel], tmp = scratch(self), s = builtin("slice");
        tmp.setattr("lines", sheet.attr("lines")[s(span[0], span[1])]);
        tmp.setattr("texts", sheet.attr("texts")[s(span[2], span[3])]);
        tmp.setattr("solids", sheet.attr("solids")[s(span[4], span[5])]);
        self.attr("_ghost")(tmp);
        return none();
      },
      "Draws the selected dimension again in the preview colour.");
  c.def(
      "delete_selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sel = self.attr("_sel"), dims = get(self.attr("spec"), "dims", list());
        // With no dims in the settings the length is 0, so any index from 0 up is turned away here
        // before the deletion.
        if (sel.is_none() || sel.as<long long>() >= dims.len() || !dims_current(self)) return none();
        dims.del_item(sel);
        // Deleting moves the later entries down by one, so a kept index would now name the next
        // dimension.
        self.setattr("_sel", none());
        self.attr("_commit")();
        return none();
      },
      "Removes the selected dimension.");
  c.def(
      "_moved_dim", "self, d, q",
      [](Args& a) -> Obj {
        Obj self = a.self(), d = a["d"], q = a["q"];
        // The copy is shallow, which is enough because the code below replaces whole values and
        // never alters one in place; d stays as it was. A missing view means "front" and a missing
        // kind "linear".
        Obj name = get(d, "view", str("front")), v = placed_of(self, name), out = builtin("dict")(d);
        if (v.is_none()) return out;
        Obj kind = get(d, "kind", str("linear"));
        if (equals(kind, "linear")) {
          // Only direction and offset are taken from the new entry, so the measured points and any
          // other keys of d survive the move.
          Obj m = linear_from(name, v, d["p1"], d["p2"], q);
          out.set_item("dir", m["dir"]);
          out.set_item("offset", m["offset"]);
        } else if (equals(kind, "diameter") || equals(kind, "radius")) {
          out.set_item("angle", floating(angle_to(v, d["p1"], q)));
        } else if (equals(kind, "note")) {
          double p[2], tip[2];
          xy(d["p1"], p);
          to_paper(v, p, tip);
          // A note's position is kept as a distance on the paper from the point it refers to: with
          // the tip at (120, 80) and the pointer at (135, 70), dx is 15 and dy is -10.
          out.set_item("dx", floating(fl(q[0]) - tip[0]));
          out.set_item("dy", floating(fl(q[1]) - tip[1]));
        }
        // A dimension of any other kind comes back as an unchanged copy.
        return out;
      },
      "A copy of dimension d moved to the pointer at q.");
  c.def(
      "_dim_drag_to", "self, q",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], g = self.attr("_dimdrag");
        if (!g["moved"].truthy()) {
          // Less than 1 mm from the press counts as a click that only selects. Once moved is set
          // the test is not repeated, so the dimension can be dragged back close to where it
          // started.
          if (std::hypot(fl(q[0]) - fl(g["q"][0]), fl(q[1]) - fl(g["q"][1])) < 1.0) return none();
          g.set_item("moved", true_());
        }
        Obj d = self.attr("spec")["dims"][g["i"]];
        Obj moved = self.attr("_moved_dim")(d, q);
        Obj v = placed_of(self, get(moved, "view", str("front")));
        Obj tmp = scratch(self);
        if (!v.is_none()) D().attr("manual_dimension")(tmp, moved, v);
        self.attr("_ghost")(tmp);
        // The result waits in the drag record; the settings stay untouched until _end_dim_drag
        // stores it.
        g.set_item("new", moved);
        return none();
      },
      "Previews the selected dimension moved to the pointer (after 1 mm of travel).");
  c.def(
      "_end_dim_drag", "self, q",
      [](Args& a) -> Obj {
        Obj self = a.self(), g = self.attr("_dimdrag");
        // The drag is over whatever the checks below decide; g still holds the record for the rest
        // of the method.
        self.setattr("_dimdrag", none());
        // A press without enough travel, or a list of dimensions that has changed since the
        // layout, stores nothing.
        if (!g["moved"].truthy() || !g.contains("new") || !dims_current(self)) return none();
        self.attr("spec")["dims"].set_item(g["i"], g["new"]);
        gui::AppRef::of(self).changed();
        if (self.hasattr("panel_parent")) self.attr("build_panel")(self.attr("panel_parent"));
        // _commit is not used here because its cancel_tool would drop the selection. The index is
        // set again before the layout so that the moved dimension remains selected.
        self.setattr("_sel", g["i"]);
        self.attr("update_sheet")();
        return none();
      },
      "Stores the moved dimension and lays the sheet out again.");
  // ---- detail views ----
  c.def(
      "_detail_press", "self, q",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], name = self.attr("_view_at")(q);
        // Names beginning with "det_" belong to detail views, so a detail cannot be taken from
        // another detail.
        if (name.is_none() || builtin("str")(name).attr("startswith")("det_").truthy()) {
          set_status(self, gui::tr("Start the outline inside a view (not inside a detail view)."));
          return none();
        }
        Obj s = dict();
        s.set_item("view", name);
        s.set_item("start", q);
        s.set_item("end", q);
        // The outline is collected in sheet coordinates and converted only on release. The list
        // starts with the pressed point, so _detail_drag can count on a last point being there.
        s.set_item("points", list({q}));
        s.set_item("shape", module().attr("DETAIL_TOOLS")[self.attr("tool")]);
        self.setattr("_shape", s);
        return none();
      },
      "Begins a detail outline in the view under q.");
  c.def(
      "_shape_poly", "self, square",
      [](Args& a) -> Obj {
        Obj s = a.self().attr("_shape"), np = import("numpy");
        if (equals(s["shape"], "free")) {
          // A freehand line with a single point encloses nothing yet, so there is no outline to
          // show.
          if (s["points"].len() < 2) return none();
          return np.attr("array")(s["points"], "dtype"_a = builtin("float"));
        }
        double st[2], en[2];
        xy(s["start"], st);
        xy(s["end"], en);
        std::vector<double> pts = outline(equals(s["shape"], "circle"), st, en, a["square"].truthy());
        if (pts.empty()) return none();
        Obj rows = list();
        // outline returns a flat list x, y, x, y; each pair becomes one row, so eight numbers give
        // four points.
        for (size_t i = 0; i + 1 < pts.size(); i += 2) append(rows, fl_list(pts[i], pts[i + 1]));
        return np.attr("array")(rows, "dtype"_a = builtin("float"));
      },
      "The outline on the paper as an array of points, or None.");
  c.def(
      "_detail_drag", "self, q, square",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], s = self.attr("_shape");
        s.set_item("end", q);
        if (equals(s["shape"], "free")) {
          Obj pts = s["points"], last = pts[static_cast<long long>(pts.len()) - 1];
          // Pointer positions less than 0.8 mm from the last kept point are dropped, which keeps
          // slow drawing from filling the list with nearly equal points.
          if (std::hypot(fl(q[0]) - fl(last[0]), fl(q[1]) - fl(last[1])) >= 0.8) append(pts, q);
        }
        Obj P = self.attr("_shape_poly")(a["square"]), tmp = scratch(self);
        if (!P.is_none()) {
          Obj line = P;
          // A circle or rectangle is closed by repeating its first point; a freehand line stays
          // open while it is being drawn.
          if (!equals(s["shape"], "free"))
            line = import("numpy").attr("vstack")(list({P, P[0]}));
          tmp.attr("line")(line, "thin");
          // The letter goes 2.5 mm beyond the largest x and y of the outline: with a maximum of
          // (60, 40) it is placed at (62.5, 42.5).
          Obj mx = P.attr("max")("axis"_a = 0);
          tmp.attr("text")(self.attr("_next_label")(), floating(fl(mx[0]) + 2.5), floating(fl(mx[1]) + 2.5),
                           D().attr("TEXT_H"), 0.0);
        }
        self.attr("_ghost")(tmp);
        return none();
      },
      "Follows the pointer with the outline being drawn.");
  c.def(
      "_detail_release", "self, q, square",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = a["q"], s = self.attr("_shape");
        // A release without a position keeps the end and the points of the last drag.
        if (!q.is_none()) {
          s.set_item("end", q);
          if (equals(s["shape"], "free")) append(s["points"], q);
        }
        Obj P = self.attr("_shape_poly")(a["square"]);
        // The outline is dropped before the checks, so each refusal below leaves the tool running
        // and ready for another try; s still holds the data needed here.
        self.setattr("_shape", none());
        self.attr("_clear_ghost")();
        self.attr("canvas").attr("draw_idle")();
        std::vector<double> pts;
        if (!P.is_none())
          for (const Obj& row : to_vector(P)) {
            pts.push_back(fl(row[0]));
            pts.push_back(fl(row[1]));
          }
        if (!outline_large_enough(pts)) {
          set_status(self, gui::tr("The outline is too small: drag further."));
          return none();
        }
        // Looked up again because the sheet may have been laid out anew between press and release.
        Obj v = placed_of(self, s["view"]);
        if (v.is_none()) {
          set_status(self, gui::tr("That view is no longer on the sheet: draw the outline again."));
          return none();
        }
        if (letters_full(self)) return none();
        // The bounds start at the opposite infinities so that the first point sets all four. They
        // are in sheet coordinates.
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (size_t i = 0; i + 1 < pts.size(); i += 2) {
          x0 = std::min(x0, pts[i]);
          x1 = std::max(x1, pts[i]);
          y0 = std::min(y0, pts[i + 1]);
          y1 = std::max(y1, pts[i + 1]);
        }
        Obj e = dict();
        e.set_item("label", self.attr("_next_label")());
        e.set_item("view", s["view"]);
        e.set_item("shape", s["shape"]);
        // The entry is stored in view coordinates, the inverse of to_paper: with origin x = 100
        // and scale 0.5, sheet x = 120 becomes 40 and a radius of 6 mm becomes 12.
        double f = fl(v["scale"]), ox = fl(v["origin"][0]), oy = fl(v["origin"][1]);
        if (equals(s["shape"], "circle")) {
          double st[2], en[2];
          xy(s["start"], st);
          xy(s["end"], en);
          // Centre and radius come from the press and the end of the drag, not from the polygon,
          // so they carry no error from its straight sides.
          e.set_item("centre", fl_list((st[0] - ox) / f, (st[1] - oy) / f));
          e.set_item("r", floating(std::hypot(en[0] - st[0], en[1] - st[1]) / f));
        } else if (equals(s["shape"], "rect")) {
          // Taken from the bounds, so the smaller corner comes first whichever way the drag went,
          // and a square forced with Shift is stored as it was outlined.
          e.set_item("rect", list({floating((x0 - ox) / f), floating((y0 - oy) / f), floating((x1 - ox) / f),
                                   floating((y1 - oy) / f)}));
        } else {
          Obj local = list();
          for (size_t i = 0; i + 1 < pts.size(); i += 2) append(local, fl_list((pts[i] - ox) / f, (pts[i + 1] - oy) / f));
          e.set_item("points", local);
        }
        std::vector<double> mags;
        for (const Obj& m : to_vector(detail_mags())) mags.push_back(fl(m));
        // The enlargement is chosen from the values in detail_mags by the longer side of the
        // outline as measured on the paper, not in the view.
        e.set_item("mag", floating(auto_mag(mags, std::max(x1 - x0, y1 - y0))));
        append(list_of(self.attr("spec"), "details"), e);
        self.attr("_commit")();
        return none();
      },
      "Ends a detail outline: a large enough one becomes a detail view.");
  c.def(
      "set_detail_mag", "self, i, mag",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The value is converted before the entry is touched and is stored as a float, like the
        // one _detail_release chooses.
        Obj m = floating(fl(a["mag"]));
        self.attr("spec")["details"][a["i"]].set_item("mag", m);
        self.attr("_commit")();
        return none();
      },
      "Sets the enlargement of detail i.");
}

}  // namespace kx::drafting
