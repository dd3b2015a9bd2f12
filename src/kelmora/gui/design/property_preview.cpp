// The live preview of the property panel, OK and Cancel. A change asks for a preview 700 ms
// later (a new layout 10 ms later), each request replacing the pending timer. Previews are
// numbered: one build runs at a time, the newest request waiting for it replaces older ones,
// and only the newest request's part or failure is shown, so a pause while typing never
// queues builds nor shows a stale part.
#include <cmath>

#include "property_panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design::panel {
namespace {

bool picking_kind(const Obj& kind) {
  return equals(kind, "fillet") || equals(kind, "chamfer") || equals(kind, "shell");
}

void set_msg(const Obj& self, const Obj& text) {
  Obj msg = self.attr_or("msg", none());
  if (!msg.is_none()) gui::tcl_guard([&] { gui::set_wrapped(msg, text); });
}

bool latest(const Obj& self, long long n) { return self.attr("_request").as<long long>() == n; }

// A field the panel cannot read: its message stands, and a build still running or waiting
// for older values is no longer the newest request, so its failure cannot overwrite it.
void refuse(const Obj& self, const Obj& message) {
  self.setattr("_request", integer(self.attr("_request").as<long long>() + 1));
  self.setattr("_waiting", none());
  set_msg(self, message);
}

void start(const Obj& self, const Obj& req);

// The build of a request ended: the next waiting request, if any, starts now.
void next(const Obj& self) {
  self.setattr("_building", false_());
  Obj waiting = self.attr("_waiting");
  self.setattr("_waiting", none());
  if (!waiting.is_none() && current(self)) start(self, waiting);
}

// req: (number, g or None, upto, feat). With g, the whole part is built and shown here; without,
// the workspace shows the features before upto with feat added.
// A cut or hole that removes no more from the part before it than a tool going the wrong
// way does (the start of a hole beyond the face) removed nothing: the message line and the
// picture say so. The build of the part with the feature measured what each feature did.
void check_removal(const Obj& self, const Obj& upto, const Obj& feat, const Obj& after) {
  if (!(equals(get(feat, "op", str("add")), "cut") || equals(get(feat, "kind", str("")), "hole"))) return;
  if (after.is_none() || after.isinstance(builtin("BaseException"))) return;
  Obj ws = self.attr("ws");
  Obj at = upto.is_none() ? integer(static_cast<long long>(ws.attr("feats").len())) : upto;
  Obj effects = import("kelmora.drawing").attr("feature_effects")(after);
  if (!effects.contains(at)) return;
  Obj counts = effects[at];
  if (counts[1].as<long long>() < counts[0].as<long long>()) return;
  Obj text = no_removal_text(feat, after, ws.attr("feats"), at);
  set_msg(self, text);
  next_picture(ws);
  gui::AppRef::of(self).viewer().solid(after, "title"_a = text);
  gui::AppRef::of(self).hint(text);
}

void start(const Obj& self, const Obj& req) {
  self.setattr("_building", true_());
  long long n = req[0].as<long long>();
  Obj g = req[1], upto = req[2], feat = req[3], ws = self.attr("ws");
  Obj built = gui::callable(
      [self, n, g, upto, feat](const std::vector<Obj>& args) -> Obj {
        Obj e = args.empty() ? none() : args[0];
        if (!current(self) || !latest(self, n)) return none();
        if (!e.isinstance(builtin("BaseException"))) {
          if (g.is_none()) check_removal(self, upto, feat, e);
          return none();
        }
        // Said in the user's words when the feature's own picks or size stopped the build.
        Obj feats = add(list({feat}), builtin("list")(self.attr("ws").attr("feats")));
        Obj mended = build_problem(feats, e)[1];
        set_msg(self, mended.is_none() ? gui::tr("The feature cannot be built: {e}", "e"_a = gui::error_text(e))
                                       : mended);
        return none();
      },
      "built");
  if (!g.is_none()) {
    self.attr("_show_full")(g, built, n);
    return;
  }
  // The build is awaited first, so that the workspace draws only the newest request's part.
  Obj gate = gui::callable(
      [self, n, upto, feat, built](const std::vector<Obj>&) -> Obj {
        if (current(self) && latest(self, n)) {
          if (!self.attr("mesh_before").is_none()) self.setattr("_full_shown", true_());
          self.attr("ws").attr("show_model")("upto"_a = upto, "extra"_a = feat, "then"_a = built);
        }
        next(self);
        return none();
      },
      "gate");
  ws.attr("builder").attr("get")(ws.attr("geometry")(upto, feat), gate);
}

}  // namespace

void add_panel_preview(Class& c) {
  c.def(
      "preview_later", "self, delay=700",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = root_of(self), job = self.attr("_preview_job");
        if (!job.is_none()) gui::after_cancel(root, job);
        self.setattr("_preview_job", gui::after(root, a["delay"].as<long long>(), method_action(self, "preview")));
        return none();
      },
      "Asks for a preview `delay` ms from now, replacing a pending one.");
  c.def(
      "preview", "self, force=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), ws = self.attr("ws"), f = self.attr("f");
        self.setattr("_preview_job", none());
        if (!current(self) || !equals(ws.attr("mode"), "property")) return none();
        const bool force = a["force"].truthy();
        if (picking_kind(get(f, "kind", str(""))) && !force &&
            (!self.attr("mesh_before").is_none() || ws.attr("builder").attr("busy")().truthy())) {
          value_error_of([&] { self.attr("read")("check"_a = false_()); });
          return none();
        }
        auto err = value_error_of([&] { self.attr("read")(true_()); });
        if (err) {
          refuse(self, *err);
          return none();
        }
        set_msg(self, str(""));
        Obj feat = deepcopy(f);
        std::vector<Obj> feats = to_vector(ws.attr("feats"));
        const bool fresh = self.attr("new").truthy();
        long long index = self.attr("index").as<long long>();
        long long n_before = fresh ? static_cast<long long>(feats.size()) : std::min<long long>(index, feats.size());
        long long n = self.attr("_request").as<long long>() + 1;
        self.setattr("_request", n);
        Obj g = none();
        if (!fresh && index + 1 < static_cast<long long>(feats.size())) {
          Obj all = list();
          for (long long i = 0; i < n_before; ++i) append(all, deepcopy(feats[i]));
          append(all, feat);
          for (size_t i = index + 1; i < feats.size(); ++i) append(all, deepcopy(feats[i]));
          g = deepcopy(ws.attr("p")["geometry"]);
          g.set_item("features", all);
        }
        Obj req = tuple({integer(n), g, integer(n_before), feat});
        if (self.attr("_building").truthy()) self.setattr("_waiting", req);
        else start(self, req);
        return none();
      },
      "Reads the panel with checks and shows the part with the feature as set.");
  c.def(
      "_show_full", "self, g, then, request=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), then = a["then"], ws = self.attr("ws"), req = a["request"];
        Obj done = gui::callable(
            [self, ws, then, req](const std::vector<Obj>& args) -> Obj {
              Obj out = args.at(0);
              const bool mine = current(self) && (req.is_none() || latest(self, req.as<long long>()));
              if (mine) {
                if (!out.is_none() && !out.isinstance(builtin("BaseException"))) {
                  next_picture(ws);
                  gui::AppRef::of(self).viewer().solid(out);
                  if (!self.attr("mesh_before").is_none()) self.setattr("_full_shown", true_());
                  ws.setattr("_shown_key", none());
                  ws.attr("show_sketches")("upto"_a = self.attr("index"),
                                           "current"_a = import("kelmora.partfile").attr("sketches_of")(self.attr("f")));
                }
                then(out);
              }
              if (!req.is_none()) next(self);
              return none();
            },
            "done");
        ws.attr("builder").attr("get")(a["g"], done);
        return none();
      },
      "Builds the geometry description g and shows the part; then(mesh or error).");
  c.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        auto err = value_error_of([&] { self.attr("read")(true_()); });
        if (err) {
          refuse(self, *err);
          return none();
        }
        self.attr("ws").attr("finish_property")(self.attr("f"));
        return none();
      },
      "Reads the panel with checks and hands the feature to the workspace.");
  c.def(
      "cancel", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), ws = self.attr("ws");
        // The planes "On a face ..." made for this panel go with it.
        Obj added = self.attr("_added_planes");
        if (added.truthy()) {
          Obj feats = ws.attr("feats");
          for (const Obj& name : to_vector(added))
            for (Py_ssize_t i = feats.len() - 1; i >= 0; --i)
              if (equals(get(feats[static_cast<long long>(i)], "kind", str("")), "plane") && get(feats[static_cast<long long>(i)], "name", none()) == name) {
                feats.attr("pop")(i);
                break;
              }
        }
        ws.attr("finish_property")(none());
        return none();
      },
      "Drops the feature: the feature list stays as it was.");
}

}  // namespace kx::design::panel
