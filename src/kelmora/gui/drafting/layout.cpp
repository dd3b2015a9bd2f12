// The background layout of the sheet: update_sheet copies the part and the settings and
// starts the worker through design.background; the worker meshes the part (kept for the
// next layout of the same part) and lays the sheet out, and always hands one result, the
// sheet or the error, to the queue; _poll takes it on the Tk thread every 80 ms. Requests
// made while a layout runs collapse into one follow-up.
#include "kx_json.hpp"
#include "drafting.hpp"

#include <algorithm>

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::drafting {

namespace {

// The memo key of a part description: the whole description (extrusion settings and all,
// not only its features) as JSON with sorted keys, values JSON cannot hold as their text.
Obj mesh_key(const Obj& g) {
  return str(json_dumps(g, JsonText{.sort_keys = true, .default_str = true}));
}

Obj laid_out(const Obj& self, const Obj& spec, const Obj& g) {
  Obj body_bbox = import("kelmora.partfile").attr("body_bbox");
  Obj key = mesh_key(g);
  Obj geo = D().attr("part_geometry")(g, 3);
  Obj cache = self.attr("_mm_cache");
  Obj mm;
  if (cache.contains(key)) {
    mm = cache[key];
  } else {
    Obj box = body_bbox(import("copy").attr("deepcopy")(g), 3);
    Obj lo = box[0], hi = box[1];
    double side = 0;
    for (long long i = 0; i < static_cast<long long>(hi.len()); ++i) side = std::max(side, fl(hi[i]) - fl(lo[i]));
    mm = D().attr("model_mesh")(geo, floating(side / 50.0));
    Obj fresh = dict();
    fresh.set_item(key, mm);
    self.setattr("_mm_cache", fresh);
  }
  return D().attr("render")(spec, g, 3, "mm"_a = mm, "geo"_a = geo);
}

}  // namespace

void add_layout(Class& c) {
  c.def(
      "update_sheet", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("busy").truthy()) {
          self.setattr("_again", true_());
          return none();
        }
        self.attr("save_spec")();
        self.setattr("busy", true_());
        set_status(self, gui::tr("Laying out the drawing ..."));
        Obj deepcopy = import("copy").attr("deepcopy");
        Obj g = deepcopy(get(gui::AppRef::of(self).project(), "geometry", none()));
        Obj spec = deepcopy(self.attr("spec"));
        self.setattr("_laying_dims", deepcopy(get(spec, "dims", list())));
        try {
          import("kelmora.gui.design").attr("background")(self.attr("_work"), spec, g);
        } catch (...) {
          // No worker could start: the error is the layout's result, so `busy` does not stay set.
          translate_current_exception();
          Obj e = take_error();  // taken before anything else is called
          self.attr("results").attr("put")(e);
        }
        gui::after(self, 80, self.attr("_poll"));
        return none();
      },
      "Lays the sheet out again in the background (once more after the running layout, if one runs).");
  c.def(
      "_work", "self, spec, g",
      [](Args& a) -> Obj {
        Obj self = a.self(), out;
        // Whatever happens, one result reaches the queue, so `busy` never stays set.
        try {
          out = laid_out(self, a["spec"], a["g"]);
        } catch (const error_already_set&) {
          out = take_error();
        } catch (...) {
          translate_current_exception();
          out = take_error();
        }
        self.attr("results").attr("put")(out);
        if (out.isinstance(builtin("BaseException")) && !out.isinstance(builtin("Exception")))
          throw kx::py::Exception(out.type(), out);
        return none();
      },
      "The layout worker: meshes the part (unless kept) and lays the sheet out; reports through results.");
  c.def(
      "_poll", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), item, empty = import("queue").attr("Empty");
        try {
          item = self.attr("results").attr("get_nowait")();
        } catch (const error_already_set&) {
          if (!clear_error_if(empty)) throw;
          gui::tcl_guard([&] { gui::after(self, 80, self.attr("_poll")); });
          return none();
        }
        self.setattr("busy", false_());
        if (item.isinstance(builtin("BaseException"))) {
          Obj text = gui::library_text(builtin("str")(item));
          if (!text.attr("strip")().truthy()) text = item.type().attr("__name__");
          self.setattr("_failed", text);
          set_status(self, format(gui::tr("The drawing could not be made: {e}"), "e"_a = text));
        } else {
          self.setattr("sheet", item);
          self.setattr("_failed", none());
          self.setattr("_shown_dims", self.attr("_laying_dims"));
          set_status(self, scale_status(item));
          self.attr("draw")();
        }
        if (self.attr("_again").truthy()) {
          self.setattr("_again", false_());
          self.attr("update_sheet")();
        }
        return none();
      },
      "Takes one layout result, if there is one, and shows it; otherwise looks again in 80 ms.");
  c.def(
      "wait", "self, timeout=120.0",
      [](Args& a) -> Obj {
        Obj self = a.self(), time = import("time");
        double t0 = fl(time.attr("time")()), timeout = fl(a["timeout"]);
        Obj root = gui::AppRef::of(self).root();
        while ((self.attr("busy").truthy() || self.attr("_again").truthy()) && fl(time.attr("time")()) - t0 < timeout) {
          root.attr("update")();
          time.attr("sleep")(0.01);
        }
        return none();
      },
      "Keeps the window alive until no layout runs or is pending, or timeout seconds have passed.");
}

}  // namespace kx::drafting
