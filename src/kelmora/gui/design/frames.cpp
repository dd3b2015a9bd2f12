// Questions about projects, features, planes and sketches that the workspace, its tree, its
// property panel and the project outline ask: whether a part is modelled here, a feature's
// icon, a sketch's solver state, the frames of planes, plane squares to draw and a sketch's
// visible geometry in model space. Nothing here draws or keeps state; sketches are read from
// deep copies.
#include "design.hpp"
#include "pick.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

Obj sketch_mod() { return import("kelmora.sketch"); }
Obj partfile() { return import("kelmora.partfile"); }

// Counts elements, not dimensions, so a 1 x 3 array passes as well as a plain list of three
// numbers.
Vec3 vec3(const Obj& x) {
  Array<double> a = as_array<double>(import("numpy").attr("asarray")(x, "dtype"_a = "float"));
  if (a.size() != 3) throw ValueError("a point or direction needs three coordinates");
  return {a[0], a[1], a[2]};
}

bool is_base_plane(const Obj& name) {
  if (name.is_none()) return false;
  try {
    return partfile().attr("BASE_PLANES").contains(name);
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_TypeError)) throw;  // an unhashable name is no plane
    return false;
  }
}

// A ValueError or KeyError from the lookup means that there is no such plane and becomes None;
// other errors go on to the caller. The limit upto matters only for reference planes, since
// principal planes don't depend on the feature list.
Obj frame_of(const Obj& feats, const Obj& name, const Obj& upto) {
  Obj classes = tuple({builtin("ValueError"), builtin("KeyError")});
  try {
    if (is_base_plane(name)) return partfile().attr("base_frame")(name);
    return partfile().attr("plane_frame")(feats, name, upto);
  } catch (const error_already_set&) {
    if (!clear_error_if(classes)) throw;
    return none();
  }
}

}  // namespace

// Gives a sketch that carries what is needed to place it in space. It returns sk itself when its
// plane is a principal one or a frame is already present, None when the plane can't be found, and
// otherwise a copy with the frame added.
Obj placed_sketch(const Obj& feats, const Obj& sk, const Obj& upto) {
  Obj plane = get(sk, "plane", str("XY"));
  // A plane stored as None is treated like a missing one and means XY.
  if (plane.is_none()) plane = str("XY");
  if (is_base_plane(plane) || get(sk, "frame", none()).truthy()) return sk;
  Obj fr = frame_of(feats, plane, upto);
  if (fr.is_none()) return none();
  // The copy is shallow: the new "frame" key stays out of the caller's sketch, but the entities
  // are shared with it, so they mustn't be changed through the result.
  Obj work = builtin("dict")(sk);
  work.set_item("frame", fr);
  return work;
}

void add_frames(Module& m) {
  m.def(
      "design_mode", "p",
      [](Args& a) -> Obj {
        Obj p = a["p"];
        Obj g = p["geometry"];
        if (p["dim"] != integer(3)) return false_();
        if (!equals(get(g, "source"), "build")) return false_();
        // A part that is an extruded 2D sketch also passes the two tests above, so it has to be
        // ruled out separately.
        return boolean(!partfile().attr("extruded")(g, 3).truthy());
      },
      "Whether the project's part is modelled in the design workspace: a 3D part built from\n"
      "shapes and features (source \"build\") that is not a 2D sketch extruded to 3D.");
  m.def(
      "feature_icon", "f",
      [](Args& a) -> Obj {
        Obj f = a["f"];
        Obj k = f["kind"];
        Obj op = get(f, "op", str("add"));
        // A cut extrusion gives "extrude_cut"; any other operation, or none at all, gives plain
        // "extrude".
        for (const char* swept : {"extrude", "revolve", "sweep", "loft"})
          if (equals(k, swept)) return equals(op, "cut") ? add(k, str("_cut")) : k;
        if (equals(k, "cad") || equals(k, "stl")) return str("import");
        bool known = false;
        try {
          known = a.module().attr("KIND_LABEL").contains(k);
        } catch (const error_already_set&) {
          // A kind that can't be hashed raises TypeError in the lookup; it counts as unknown and
          // gets the general icon.
          if (!clear_error_if(PyExc_TypeError)) throw;
        }
        return known ? k : str("geometry");
      },
      "The icon name of a feature: the kind (with \"_cut\" for swept cuts), \"import\" for\n"
      "imported parts, \"geometry\" for kinds the workspace does not make.");
  m.def(
      "sketch_status", "sk",
      [](Args& a) -> Obj {
        Obj exc = builtin("Exception");
        // The import stands inside the try as well, so a module that fails to load is reported as
        // "not solved" instead of breaking the caller.
        try {
          Obj sk = sketch_mod();
          // The conversion and the solver work on a deep copy, so asking for the status doesn't
          // move the geometry of the project's sketch.
          Obj work = sk.attr("from_legacy")(deepcopy(a["sk"]));
          Obj ents = work.attr("get")("entities");
          bool any = false;
          if (!ents.is_none())
            for (const Obj& e : to_vector(ents))
              if (sk.attr("is_primitive")(e).truthy()) {
                any = true;
                break;
              }
          if (!any) return str("empty");
          Obj status = import("kelmora.constraints").attr("solve")(work)["status"];
          // Solved, but a closed profile crosses itself: the part cannot be built from it.
          if (equals(status, "not solved")) return status;
          try {
            // Reached only with a solved sketch. A ValueError from this test keeps the solver's
            // status, while other Python exceptions end in "not solved" through the outer handler.
            if (sk.attr("_crossings")(work).truthy()) return str("crosses itself");
          } catch (const error_already_set&) {
            if (!clear_error_if(PyExc_ValueError)) throw;  // contours that cannot be walked: said elsewhere
          }
          return status;
        } catch (const error_already_set&) {
          // Only subclasses of Python's Exception are turned into a status; KeyboardInterrupt and
          // SystemExit pass through.
          if (!clear_error_if(exc)) throw;
          return str("not solved");
        } catch (const Exception&) {
          // Errors thrown on the C++ side have a type of their own and need this second handler to
          // give the same answer.
          return str("not solved");
        }
      },
      "The solver state of a copy of the sketch: \"fully defined\", \"under defined\", \"over\n"
      "defined\", \"not solved\" (also when anything fails), \"empty\" (no geometry) or \"crosses\n"
      "itself\" (solved, but a closed profile crosses itself).");
  m.def(
      "_frame_of", "feats, name, upto=None",
      [](Args& a) { return frame_of(a["feats"], a["name"], a["upto"]); },
      "The frame of a principal plane, or of the reference plane `name` defined before index\n"
      "upto; None when there is no such plane.");
  m.def(
      "plane_square", "fr, centre, half",
      [](Args& a) -> Obj {
        Obj fr = a["fr"];
        Vec3 o = vec3(fr["origin"]), u = vec3(fr["u"]), v = vec3(fr["v"]), n = vec3(fr["n"]);
        // The corners come back in order around the square, and row k of the result is corner k.
        auto sq = plane_square(o, u, v, n, vec3(a["centre"]), to_float(a["half"]));
        Array<double> out = new_array<double>({4, 3});
        for (int k = 0; k < 4; ++k)
          for (int j = 0; j < 3; ++j) out(k, j) = sq[k][j];
        return out.obj;
      },
      "The corners (4 x 3) of the square of half side `half` in the plane of frame fr, centred\n"
      "on the point of the plane nearest `centre`.");
  m.def(
      "plane_label", "name",
      [](Args& a) -> Obj {
        Obj name = a["name"], labels = a.module().attr("PLANE_LABEL");
        // Only principal planes have a translated label. The name of a reference plane is the
        // user's data and is shown untranslated.
        return is_base_plane(name) ? gui::tr(labels.item(name)) : name;
      },
      "The shown name of a plane: the label of a principal plane, else its own name.");
  m.def(
      "sketch_polylines", "feats, sk, upto",
      [](Args& a) -> Obj {
        Obj sm = sketch_mod();
        // Conversion comes first, then placing: placed_sketch reads the plane from the converted
        // copy, and a frame it adds never reaches the project's sketch.
        Obj work = placed_sketch(a["feats"], sm.attr("from_legacy")(deepcopy(a["sk"])), a["upto"]);
        if (work.is_none()) return list();
        Obj out = list();
        Obj ents = work.attr("get")("entities");
        if (ents.is_none()) return out;
        // An entity that fails with one of these errors is left out and the others are still
        // returned, so one degenerate curve doesn't empty the whole sketch. Other errors are
        // passed on.
        Obj skipped = tuple({builtin("KeyError"), builtin("ValueError"), builtin("ZeroDivisionError")});
        for (const Obj& e : to_vector(ents)) {
          if (equals(get(e, "type"), "point") || get(e, "construction", false_()).truthy()) continue;
          try {
            Obj P2 = sm.attr("segment_points")(work, e, 48);
            // A single point makes no line to draw.
            if (P2.len() < 2) continue;
            append(out, sm.attr("to_model")(work, P2));
          } catch (const error_already_set&) {
            if (!clear_error_if(skipped)) throw;
          }
        }
        return out;
      },
      "The drawn entities of a sketch (no points, no construction geometry) as m x 3 polylines\n"
      "in model coordinates; [] when its reference plane is not defined before upto.");
}

}  // namespace kx::design
