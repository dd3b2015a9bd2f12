// Builder: the part being designed, meshed by gmsh in worker threads (design.background) and
// handed back on the Tk thread. Results come back through a queue that a 60 ms timer drains;
// the last CACHE_SIZE results (meshes and the errors of failed builds) are kept by the
// features they come from and the mesh quality, least recently used first, in a cache that
// lives on the main window (App.design_cache) so that every workspace of it shares them.
#include "design.hpp"
#include "kx_json.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

constexpr long long kPollMs = 60;

// Element size divisor, elements per turn of a curved edge and the smallest element as a
// share of the element size (0: model_mesh's own, a twentieth), by quality word. The fine
// mesh (mass properties) keeps its elements from 1/5 of its size up: smaller ones only went
// to small fillets and holes, whose facets hardly change a volume, and took most of a
// minute on a filleted bracket.
struct Quality {
  const char* word;
  double divisor;
  int curvature;
  double smallest;
};
const Quality kQualities[] = {{"fine", 40, 90, 0.2}, {"gl", 14, 48, 0}, {"view", 10, 28, 0}};

Obj key_text(const Obj& g, const Obj& fine) {
  Obj feats = g.attr("get")("features", list());
  return str(json_dumps(list({feats, fine}), JsonText{.sort_keys = true, .default_str = true}));
}

// Asks for the next poll; false when the root window is gone (Tcl's timers outlive it, so
// the window is asked first).
bool schedule_poll(const Obj& self) {
  bool ok = gui::tcl_guard([&] {
    Obj root = gui::AppRef::of(self).root();
    root.attr("winfo_exists")();
    gui::after(root, kPollMs, self.attr("_poll"));
  });
  self.setattr("_polling", boolean(ok));
  return ok;
}

}  // namespace

void add_builder(Module& m) {
  Class c(m, "Builder", {},
          "Builds surface meshes of the part with gmsh in worker threads and remembers the last few\n"
          "by the features they come from.");
  c.def("__init__", "self, app", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    self.setattr("app", app);
    Obj cache = app.design_cache_or(none());
    if (cache.is_none()) {
      cache = import("collections").attr("OrderedDict")();
      app.set_design_cache(cache);
    }
    self.setattr("cache", cache);
    self.setattr("waiting", dict());
    self.setattr("results", import("queue").attr("Queue")());
    self.setattr("alive", true_());
    self.setattr("_polling", false_());
    return none();
  });
  c.def(
      "quality", "self, fine",
      [](Args& a) -> Obj {
        if (a["fine"].truthy()) return str("fine");
        Obj ask;
        try {
          ask = gui::AppRef::of(a.self()).viewer().gl_wanted_method();
        } catch (const error_already_set&) {
          if (!clear_error_if(PyExc_AttributeError)) throw;
          return str("view");
        }
        return str(ask().truthy() ? "gl" : "view");
      },
      "\"fine\" when asked for, else \"gl\" when the next 3D picture is drawn with OpenGL, else\n"
      "\"view\" (also when the main window has no viewer that can tell).");
  c.def_staticmethod(
      "key", "g, fine=False", [](Args& a) { return key_text(a["g"], a["fine"]); },
      "The cache key: the JSON text of [the features of g, fine], keys sorted, values JSON\n"
      "cannot hold written as str() gives them.");
  c.def(
      "busy", "self", [](Args& a) { return boolean(a.self().attr("waiting").truthy()); },
      "True while any build is waiting.");
  c.def(
      "cache_key", "self, g, fine=False",
      [](Args& a) -> Obj {
        Obj q = a.self().attr("quality")(a["fine"]);
        return key_text(a["g"], equals(q, "view") ? false_() : q);
      },
      "The key under which get(g, ..., fine) keeps its result (the quality word in it, except\n"
      "for the Matplotlib view, whose key is key(g)).");
  c.def(
      "get", "self, g, callback, fine=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), cb = a["callback"];
        Obj k = self.attr("cache_key")(a["g"], a["fine"]);
        Obj q = self.attr("quality")(a["fine"]);
        Obj cache = self.attr("cache"), waiting = self.attr("waiting");
        if (cache.contains(k)) {
          cache.attr("move_to_end")(k);
          cb(cache.item(k));
          return none();
        }
        if (waiting.contains(k)) {
          waiting.item(k).attr("append")(cb);
          return none();
        }
        waiting.set_item(k, list({cb}));
        a.module().attr("background")(self.attr("_build"), k, deepcopy(a["g"]), q);
        if (!self.attr("_polling").truthy()) schedule_poll(self);
        return none();
      },
      "callback(mesh or exception), now if known, else once built.");
  c.def(
      "_build", "self, k, g, fine",
      [](Args& a) -> Obj {
        Obj g = a["g"], fine = a["fine"], result;
        Obj exc = builtin("Exception");
        try {
          // The part first: its checks say what is wrong in the builder's words (a loft
          // without sections), where measuring the box would fail on the empty list.
          Obj drawing = import("kelmora.drawing");
          Obj geo = drawing.attr("part_geometry")(g, 3);
          Obj box = import("kelmora.partfile").attr("body_bbox")(deepcopy(g), 3);
          Obj np = import("numpy");
          double size = to_float(np.attr("max")(sub(np.attr("asarray")(box[1], "dtype"_a = "float"),
                                                    np.attr("asarray")(box[0], "dtype"_a = "float"))));
          Quality q = kQualities[2];
          for (const Quality& row : kQualities)
            if (equals(fine, row.word)) q = row;
          Obj mesh = drawing.attr("model_mesh");
          result = q.smallest > 0 ? mesh(geo, size / q.divisor, "curvature"_a = q.curvature,
                                         "min_size"_a = size / q.divisor * q.smallest)
                                  : mesh(geo, size / q.divisor, "curvature"_a = q.curvature);
        } catch (...) {
          // Every error is delivered, so no request waits for ever: an error of this module's
          // own as the Python error it stands for, one that is no Exception (an interrupt,
          // SystemExit) as a RuntimeError naming it.
          translate_current_exception();
          result = take_error();
          if (result.is_null() || !result.isinstance(exc))
            result = builtin("RuntimeError")(result.is_null() ? str("the preview stopped") : builtin("repr")(result));
        }
        a.self().attr("results").attr("put")(tuple({a["k"], result}));
        return none();
      },
      "The worker: meshes the part of g at the quality `fine` and puts (k, mesh or error) on\n"
      "the results queue.");
  c.def(
      "_poll", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj tcl_error = import("tkinter").attr("TclError");
        Obj empty = import("queue").attr("Empty");
        // The first callback error that is not a Tk error, raised once the poll is done.
        Obj kept;
        try {
          Obj cache = self.attr("cache"), waiting = self.attr("waiting"), results = self.attr("results");
          while (true) {
            Obj pair;
            try {
              pair = results.attr("get_nowait")();
            } catch (const error_already_set&) {
              if (clear_error_if(empty)) break;
              throw;
            }
            Obj k = pair[0], result = pair[1];
            cache.set_item(k, result);
            long long keep = a.module().attr("CACHE_SIZE").as<long long>();
            while (cache.len() > keep) cache.attr("popitem")("last"_a = false);
            Obj callbacks = waiting.attr("pop")(k, list());
            for (const Obj& cb : to_vector(callbacks)) {
              if (!self.attr("alive").truthy()) continue;
              try {
                cb(result);
              } catch (const error_already_set&) {
                if (clear_error_if(tcl_error)) continue;
                if (kept.is_null()) kept = take_error();
                else PyErr_Clear();
              }
            }
          }
        } catch (...) {
          // Whatever went wrong, later requests must still be answered.
          quietly([&] {
            Obj waiting = self.attr_or("waiting", dict());
            if (waiting.truthy()) schedule_poll(self);
            else self.setattr("_polling", false_());
          });
          throw;
        }
        auto poll_again = [&] {
          if (self.attr("waiting").truthy()) schedule_poll(self);
          else self.setattr("_polling", false_());
        };
        if (!kept.is_null()) {
          quietly(poll_again);
          raise_again(kept);
        }
        poll_again();
        return none();
      },
      "Tk timer: moves finished builds into the cache and hands them to the waiting callbacks;\n"
      "polls again while any build waits.");
  c.def(
      "wait", "self, timeout=120",
      [](Args& a) -> Obj {
        Obj self = a.self(), time = import("time");
        const double timeout = to_float(a["timeout"]);
        const double t0 = to_float(time.attr("monotonic")());
        while (self.attr("waiting").truthy() && to_float(time.attr("monotonic")()) - t0 < timeout) {
          gui::AppRef::of(self).root().attr("update")();
          time.attr("sleep")(0.01);
        }
        return none();
      },
      "Processes Tk events until no build waits or `timeout` seconds have passed.");
  c.finish();
}

}  // namespace kx::design
