// The part preview: what the graphics area shows while the workspace models a part. The part
// built from the feature list (by the Builder, in the background) shaded with its edges, a
// report when it cannot be built, or, while nothing adds material, the three principal
// planes in an empty isometric view. `_shown_key` remembers the part last drawn plainly, so
// that the same part is not drawn twice.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

// The geometry description of the first `upto` features (all for None) with `extra` added.
Obj request(const Obj& self, const Obj& upto, const Obj& extra, bool copy_extra) {
  Obj feats = self.attr("feats");
  Obj chosen = upto.is_none() ? builtin("list")(feats) : feats.item(builtin("slice")(none(), upto));
  Obj copied = deepcopy(chosen);
  if (!extra.is_none()) append(copied, copy_extra ? deepcopy(extra) : extra);
  Obj g = deepcopy(self.attr("p")["geometry"]);
  g.set_item("features", copied);
  return g;
}

}  // namespace

// Whether a feature of g adds material.
bool has_material(const Obj& g) {
  Obj pf = import("kelmora.partfile");
  Obj lists = list({pf.attr("REF_KINDS"), pf.attr("COPY_KINDS"), pf.attr("MODIFY_KINDS")});
  for (const Obj& f : to_vector(g["features"])) {
    if (!equals(get(f, "op", str("add")), "add")) continue;
    Obj kind = get(f, "kind");
    bool other = equals(kind, "hole");
    for (const Obj& l : to_vector(lists)) other = other || l.contains(kind);
    if (!other) return true;
  }
  return false;
}

namespace {

// How a cut or hole f that removed nothing from the part built as mm went wrong: 1 where it
// points away from the part (the part lies wholly behind the way it cuts), 2 where it does not
// reach the part (its outline beside the part seen along its sketch's normal, or short of it),
// 0 where that cannot be told (another kind, a sketch that cannot be read). A sketch on a
// reference plane is read on the plane as the features before `at` in feats place it.
int how_it_misses(const Obj& f, const Obj& mm, const Obj& feats, const Obj& at) {
  Obj q = get(f, "params", dict());
  Obj sk = get(q, "sketch", none());
  Obj kind = get(f, "kind", str(""));
  const bool hole = equals(kind, "hole");
  if (sk.is_none() || mm.is_none() || !(hole || equals(kind, "extrude"))) return 0;
  try {
    Obj S = import("kelmora.sketch"), np = import("numpy");
    sk = placed_sketch(feats, sk, at);
    if (sk.is_none()) return 0;
    Obj frame = S.attr("frame")(sk);
    Obj rel = np.attr("subtract")(mm.attr("nodes"), frame[0]);
    if (rel.len() == 0) return 0;
    Obj u = np.attr("dot")(rel, frame[1]), v = np.attr("dot")(rel, frame[2]), w = np.attr("dot")(rel, frame[3]);
    const double plo[2] = {to_float(u.attr("min")()), to_float(v.attr("min")())};
    const double phi[2] = {to_float(u.attr("max")()), to_float(v.attr("max")())};
    const double wlo = to_float(w.attr("min")()), whi = to_float(w.attr("max")());
    const double tol = 1e-9 * std::max({phi[0] - plo[0], phi[1] - plo[1], whi - wlo, 1e-3});
    double lo[2], hi[2];
    int way = 0;  // along the normal: +1, -1, or 0 for both ways
    if (hole) {
      double r = 0;
      for (const char* key : {"d", "cbore_d", "csk_d"}) {
        Obj d = get(q, key, none());
        if (!d.is_none()) r = std::max(r, 0.5 * to_float(d));
      }
      bool any = false;
      for (const Obj& e : to_vector(get(sk, "entities", list()))) {
        if (!equals(get(e, "type", none()), "point") || get(e, "construction", false_()).truthy()) continue;
        const double x = to_float(e["x"]), y = to_float(e["y"]);
        if (!any) lo[0] = hi[0] = x, lo[1] = hi[1] = y;
        lo[0] = std::min(lo[0], x - r), hi[0] = std::max(hi[0], x + r);
        lo[1] = std::min(lo[1], y - r), hi[1] = std::max(hi[1], y + r);
        any = true;
      }
      if (!any) return 0;
      way = get(q, "reverse", false_()).truthy() ? 1 : -1;
    } else {
      Obj box = S.attr("bbox2")(sk);
      for (int k = 0; k < 2; ++k) lo[k] = to_float(box[0][k]), hi[k] = to_float(box[1][k]);
      // The side of the sketch plane the cut goes to: both for a mid-plane or through-all cut.
      Obj mode = get(q, "mode", str("blind"));
      way = equals(mode, "mid") || equals(mode, "through") ? 0 : get(q, "reverse", false_()).truthy() ? -1 : 1;
    }
    for (int k = 0; k < 2; ++k)
      if (hi[k] < plo[k] - tol || lo[k] > phi[k] + tol) return 2;
    if ((way > 0 && whi <= tol) || (way < 0 && wlo >= -tol)) return 1;
    return 2;
  } catch (const error_already_set&) {
    if (!clear_error_if(Obj::borrow(PyExc_Exception))) throw;
    return 0;
  }
}

}  // namespace

Obj no_removal_text(const Obj& f, const Obj& mm, const Obj& feats, const Obj& at) {
  const int how = how_it_misses(f, mm, feats, at);
  if (how == 2)
    return str(gui::tr("This cut removes no material: it does not reach the part. Move the hole or its sketch onto "
                       "the part, or cut deeper."));
  if (how == 1 && get(get(f, "params", dict()), "reverse", false_()).truthy())
    return str(gui::tr("This cut removes no material: it points away from the part. Turn \"Reverse direction\" off."));
  return str(gui::tr("This cut removes no material: it misses the part. Try \"Reverse direction\"."));
}

namespace {

// The tree marks of the features that, in the part built as mm, add or remove no
// material (or some of whose copies do not): {index: text}.
Obj idle_marks(const Obj& feats, const Obj& mm) {
  Obj marks = dict();
  if (mm.is_none() || mm.isinstance(builtin("BaseException"))) return marks;
  Obj effects = import("kelmora.drawing").attr("feature_effects")(mm);
  if (!effects.truthy()) return marks;
  Obj copy_kinds = import("kelmora.partfile").attr("COPY_KINDS");
  std::vector<Obj> all = to_vector(feats);
  auto removes = [](const Obj& f) { return equals(get(f, "kind", str("")), "hole") || equals(get(f, "op", str("add")), "cut"); };
  for (size_t i = 1; i < all.size(); ++i) {
    Obj key = integer(static_cast<long long>(i));
    if (!effects.contains(key)) continue;
    const Obj& f = all[i];
    if (equals(get(f, "op", str("add")), "intersect")) continue;  // keeping all of the part is its purpose
    long long copies = effects[key][0].as<long long>(), nothing = effects[key][1].as<long long>();
    if (copy_kinds.contains(get(f, "kind", str("")))) {
      // The instances of a pattern count its source.
      Obj src;
      for (size_t j = 0; j < i; ++j)
        if (get(all[j], "name", none()) == get(get(f, "params", dict()), "source", none())) src = all[j];
      if (src.is_null()) continue;
      for (size_t j = 0; j < i; ++j) {
        Obj at = integer(static_cast<long long>(j));
        if (all[j].is(src) && effects.contains(at)) {
          copies += effects[at][0].as<long long>();
          nothing += effects[at][1].as<long long>();
        }
      }
      if (nothing == 0) continue;
      Obj text = removes(src) ? str(gui::tr("{k} of {n} instances cut nothing: they lie off the part."))
                              : str(gui::tr("{k} of {n} instances add nothing: they lie inside the part."));
      marks.set_item(key, text.attr("format")("k"_a = nothing, "n"_a = copies));
    } else if (nothing == copies && nothing > 0) {
      marks.set_item(key, removes(f) ? no_removal_text(f, mm, feats, key)
                                     : str(gui::tr("This feature adds no material: it lies inside the part.")));
    }
  }
  return marks;
}

bool showing(const Obj& self) {
  Obj mode = self.attr("mode");
  return equals(mode, "model") || equals(mode, "property");
}

// The messages of the build that a feature can mend (each names the feature first, and the
// edge or face after it where it has {n}), with the user's words for them.
struct Mendable {
  const msg::Message& said;
  const char* message;
};
const Mendable kMendable[] = {
    {msg::kEdgeNotFound,
     N_("'{name}': edge {n} is no longer on the part. Edit the feature and pick that edge again.")},
    {msg::kEdgeFitsSeveral,
     N_("'{name}': edge {n} now fits several edges of the part alike. Edit the feature and pick that edge again.")},
    {msg::kFaceNotFound,
     N_("'{name}': face {n} is no longer on the part. Edit the feature and pick that face again.")},
    {msg::kEdgesNotRounded,
     N_("'{name}': the edges cannot be rounded with this radius. Try a smaller radius or fewer edges.")},
    {msg::kEdgesNotBevelled,
     N_("'{name}': the edges cannot be bevelled by this distance. Try a smaller distance or fewer edges.")},
    {msg::kWallsNotMade,
     N_("'{name}': the walls cannot be made with this thickness. Try a thinner wall or other faces to open.")},
    {msg::kProfileNotSwept,
     N_("'{name}': the profile cannot be swept along the path. Try a smaller profile or a path with gentler bends.")},
    {msg::kSectionsNotJoined,
     N_("'{name}': no solid can be made through the sections. Try sections of simpler shape or farther apart.")},
};
// The kinds of feature whose messages those are.
constexpr const char* kMendableKinds[] = {"fillet", "chamfer", "shell", "sweep", "loft"};

// What the line under the tree says of a part built as mm that falls into pieces that
// neither touch nor overlap (an island pin in a hole, a boss left floating), and of solids
// that touch or overlap without being joined: empty for one piece or for a failed build.
Obj pieces_text(const Obj& mm) {
  if (mm.is_none() || mm.isinstance(builtin("BaseException"))) return str("");
  Obj counts = mm.attr("pieces")();
  const long long joined = counts[0].as<long long>(), apart = counts[1].as<long long>();
  std::string out;
  if (apart >= 2)
    out = gui::tr("The part falls into {n} separate solids that do not touch: join each to the rest, or it needs "
                  "supports of its own.",
                  "n"_a = apart)
              .as<std::string>();
  if (joined > apart) {
    if (!out.empty()) out += " ";
    out += gui::tr("Some solids of the part touch or overlap without being joined into one: a mesh may not connect "
                   "them.");
  }
  return str(out);
}

}  // namespace

Obj build_problem(const Obj& feats, const Obj& error) {
  if (error.is_none()) return tuple({none(), none()});
  const std::string text = builtin("str")(error).as<std::string>();
  const std::vector<Obj> all = to_vector(feats);
  for (const Mendable& m : kMendable) {
    const std::optional<std::vector<std::string>> values = gui::message_values(text, m.said);
    if (!values) continue;
    for (size_t i = 0; i < all.size(); ++i) {
      Obj kind = get(all[i], "kind", str(""));
      bool mendable = false;
      for (const char* k : kMendableKinds) mendable = mendable || equals(kind, k);
      if (!mendable) continue;
      Obj name = get(all[i], "name");
      std::string nm = name.is_none() || !name.truthy() ? kind.as<std::string>() : builtin("str")(name).as<std::string>();
      // the feature as the message names it: where it says it twice, its second naming, which
      // stands between words of the message on both sides (a name may hold ": "); after what
      // the modeller said itself where that comes first ("Could not build thick solid; shell 'W'")
      const std::string want = kind.as<std::string>() + " '" + nm + "'", &got = values->back();
      const bool after = got.size() > want.size() + 1 && got.ends_with(want) &&
                         got.compare(got.size() - want.size() - 2, 2, "; ") == 0;
      if (got != want && !after) continue;
      Obj message = str(gui::tr(m.message));
      if (values->size() > 1)
        message = message.attr("format")("name"_a = nm, "n"_a = builtin("int")((*values)[1]));
      else
        message = message.attr("format")("name"_a = nm);
      return tuple({integer(static_cast<long long>(i)), message});
    }
  }
  return tuple({none(), none()});
}

long long next_picture(const Obj& ws) {
  const long long n = ws.attr_or("_picture", integer(0)).as<long long>() + 1;
  ws.setattr("_picture", integer(n));
  return n;
}

void end_building_hint(const Obj& ws, bool always) {
  if (!always && ws.attr("builder").attr("busy")().truthy()) return;
  gui::AppRef app = gui::AppRef::of(ws);
  gui::tcl_guard([&] {
    Obj mid = app.obj().attr("status_mid");
    if (equals(mid.attr("cget")("text"), gui::tr("Building the part ...").c_str())) app.hint("");
  });
}

void add_build_problem(Module& m) {
  m.def(
      "build_problem", "feats, error",
      [](Args& a) { return build_problem(a["feats"], a["error"]); },
      "(index, message) of the feature of feats whose picks or size stopped the build that\n"
      "failed with `error`, the message in the user's words; (None, None) for any other error.");
}

void add_preview(Class& c) {
  c.def(
      "geometry", "self, upto=None, extra=None",
      [](Args& a) { return request(a.self(), a["upto"], a["extra"], true); },
      "The geometry description of the part up to feature `upto` (all for None), with `extra`\n"
      "added: a standalone deep copy.");
  c.def(
      "show_model", "self, upto=None, extra=None, faces=None, curves=None, then=None, title=''",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj builder = self.attr("builder");
        Obj upto = a["upto"], extra = a["extra"], faces = a["faces"], curves = a["curves"], then = a["then"],
            title = a["title"];
        Obj g = request(self, upto, extra, false);
        const long long number = next_picture(self);
        if (!has_material(g)) {
          self.attr("empty_view")(extra);
          self.setattr("_shown_key", none());
          if (!then.is_none()) then(none());
          return none();
        }
        Obj key = builder.attr("key")(g);
        if (!builder.attr("cache").contains(builder.attr("cache_key")(g)))
          app.hint(str(gui::tr("Building the part ...")));
        Obj done = gui::callable(
            [self, app, builder, key, number, upto, extra, faces, curves, then, title](const std::vector<Obj>& args) -> Obj {
              if (!builder.attr("alive").truthy()) {
                app.hint("");
                return none();
              }
              // A newer picture was asked for: this outcome is neither drawn nor reported.
              if (self.attr("_picture").as<long long>() != number) {
                end_building_hint(self, false);
                return none();
              }
              app.hint("");
              Obj out = args.at(0);
              if (out.isinstance(builtin("BaseException"))) {
                Obj text = builtin("str")(out);
                self.setattr("error", text);
                Obj problem = build_problem(self.attr("feats"), text);
                Obj mended = problem[1];
                // The part as the features before the failing one build it stays in view, the
                // failing one marked in the tree and named over the view, as after a good build.
                Obj at = problem[0];
                const bool earlier = !at.is_none() && at.as<long long>() > 0 &&
                                     (upto.is_none() || at.as<long long>() < upto.as<long long>());
                if (showing(self) && earlier && extra.is_none()) {
                  Obj after = gui::callable(
                      [self, text, out, then](const std::vector<Obj>&) -> Obj {
                        self.setattr("error", text);
                        if (!then.is_none()) then(out);
                        return none();
                      },
                      "failed");
                  self.attr("show_model")("upto"_a = at, "title"_a = mended, "then"_a = after);
                  return none();
                }
                if (showing(self))
                  app.viewer().message(str(gui::tr("The part could not be built")),
                                                     mended.is_none() ? gui::library_text(text) : mended);
                if (!then.is_none()) then(out);
                return none();
              }
              self.setattr("error", none());
              const bool marks = faces.truthy() || curves.truthy();
              if (showing(self) && (key != self.attr("_shown_key") || marks || title.truthy())) {
                if (!title.truthy()) app.hint("");
                app.viewer().solid(out, "title"_a = title.truthy() ? title : none(), "faces"_a = faces,
                                                 "curves"_a = curves);
                self.setattr("_shown_key", marks ? none() : key);
                Obj n = builtin("len")(self.attr("feats"));
                Obj u = upto.is_none() ? none() : builtin("min")(upto, n);
                Obj current = none();
                if (!extra.is_none() && equals(self.attr("mode"), "property"))
                  current = import("kelmora.partfile").attr("sketches_of")(extra);
                self.attr("show_sketches")("upto"_a = u, "current"_a = current);
              }
              if (!then.is_none()) then(out);
              return none();
            },
            "shown");
        builder.attr("get")(g, done);
        return none();
      },
      "Shows the part built from the features before `upto` (all for None) with `extra` added,\n"
      "shaded, with faces and curves highlighted; then(mesh, error or None) once done. Only the\n"
      "newest picture asked for is drawn: a call whose part is still building when another is\n"
      "made (or a panel draws its own) ends unseen, and its `then` is not called.");
  c.def(
      "rebuild", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("builder").attr("cache").attr("clear")();
        self.setattr("_shown_key", none());
        if (showing(self)) self.attr("show_model")("then"_a = self.attr("_after_build"));
        return none();
      },
      "Forgets every cached build and shows the part built again (Ctrl+B), with its error line.");
  c.def(
      "view", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!equals(self.attr("mode"), "model")) return none();
        if (!self.attr("feats").truthy()) self.attr("empty_view")();
        else self.attr("show_model")("then"_a = self.attr("_after_build"));
        return none();
      },
      "What the graphics area shows for the Geometry step while the workspace is open.");
  c.def(
      "empty_view", "self, extra=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::ViewerRef viewer = gui::AppRef::of(self).viewer();
        Obj mod = this_mod(), pf = import("kelmora.partfile");
        Obj lo = list({floating(-0.05), floating(-0.05), floating(-0.05)});
        Obj hi = list({floating(0.05), floating(0.05), floating(0.05)});
        viewer.scene3d(lo, hi, "title"_a = str(gui::tr("No part yet: press Sketch and pick a plane")));
        viewer.view_preset("iso");
        Obj planes = list(), origin = list({floating(0), floating(0), floating(0)});
        for (const Obj& name : to_vector(pf.attr("BASE_PLANES"))) {
          Obj sq = mod.attr("plane_square")(pf.attr("base_frame")(name), origin, 0.04);
          append(planes, tuple({add(str("plane:"), name), mod.attr("plane_label")(name), sq, mod.attr("PLANE_COLOUR")}));
        }
        Obj extra = a["extra"];
        Obj current = extra.is_none() ? none() : pf.attr("sketches_of")(extra);
        viewer.overlay("planes"_a = planes, "lines"_a = self.attr("_sketch_lines")(none(), current));
        return none();
      },
      "The start view: the principal planes in an isometric view, with the sketches of `extra`.");
  c.def(
      "_after_build", "self, mm",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!equals(self.attr("mode"), "model")) return none();
        Obj status = self.attr_or("status", none());
        if (status.is_none()) return none();
        Obj err = self.attr("error");
        Obj problem = build_problem(self.attr("feats"), err);
        Obj text = err.is_none() ? str("") : gui::tr("Rebuild error: {e}", "e"_a = gui::library_text(err));
        Obj marks = dict();
        if (!problem[0].is_none()) {
          text = problem[1];
          marks.set_item(problem[0], problem[1]);
        }
        self.setattr("_problem_marks", marks);
        self.setattr("_idle_marks", idle_marks(self.attr("feats"), a["mm"]));
        self.setattr("_error_line", text);
        self.setattr("_pieces_line", pieces_text(a["mm"]));
        self.attr("_show_marks")();
        Obj pieces = self.attr("_pieces_line");
        if (!text.truthy() && pieces.truthy()) gui::AppRef::of(self).hint(pieces);
        self.attr("check_face_planes")();
        return none();
      },
      "Writes the build error, or nothing, into the error line under the tree, marks the\n"
      "feature that stopped the build in the tree, and those that add or remove nothing, and\n"
      "checks the planes made on faces.");
  c.def(
      "_show_marks", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj marks = builtin("dict")(self.attr_or("_idle_marks", dict()));
        marks.attr("update")(self.attr_or("_plane_marks", dict()));
        marks.attr("update")(self.attr_or("_problem_marks", dict()));
        self.attr("set_marks")(marks);
        Obj text = self.attr_or("_error_line", str(""));
        if (!text.truthy()) text = self.attr_or("_pieces_line", str(""));
        for (const char* reports : {"_plane_marks", "_idle_marks"})
          if (!text.truthy())
            for (const Obj& why : to_vector(self.attr_or(reports, dict()).attr("values")())) {
              text = why;
              break;
            }
        Obj status = self.attr_or("status", none());
        if (!status.is_none()) gui::tcl_guard([&] { gui::set_wrapped(status, text); });
        return none();
      },
      "Marks in the tree what the last build and the plane check report, and writes the build\n"
      "error, or else the first plane report, into the error line.");
}

}  // namespace kx::design
