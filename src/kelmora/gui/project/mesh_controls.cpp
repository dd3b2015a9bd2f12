// The mesh controls of a built part read once for everyone: the element size, the
// refinements near named boundaries, the refinement boxes, the local sizes and divisions, the
// smallest size and the elements per circle, each typed value parsed and tested with the
// problem in the user's words, in the order the user sees them listed. The project checks
// judge the mesh by these values and the runner's meshing hands them to the geometry.
#include <cmath>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// A missing key, None and an empty list all give an empty vector, so the loops in mesh_controls
// need no test of their own and add no problem for a list that was never filled in.
std::vector<Obj> entries(const Obj& m, const char* key) {
  Obj list_ = get(m, key);
  return list_.is_null() || !list_.truthy() ? std::vector<Obj>{} : to_vector(list_);
}

// The test is whether a value is present, not whether it is nonzero: a stored 0 comes out as 0.0,
// and only an empty optional becomes None.
Obj maybe(const std::optional<double>& x) { return x ? floating(*x) : none(); }

}  // namespace

// A value that fails leaves its optional empty and reading goes on, so one pass gathers the
// problems of all the controls. The order of the reads is the order of the messages, and it also
// decides which boxes are clean: problems already in the list on entry count against them, while
// those of the local controls, read later, do not.
MeshControls mesh_controls(const Obj& m, const Obj& problems) {
  MeshControls c;
  c.size = mesh_value(m, "size", problems);

  for (const Obj& r : entries(m, "refine")) {
    Refinement ref;
    ref.name = get(r, "name", none());
    ref.label = str(format(gui::tr("Refinement size near {name}"), "name"_a = ref.name));
    // The true asks for a value above zero, so 0 is refused here as well as negative sizes.
    ref.size = num(get(r, "size"), ref.label, problems, true);
    ref.distance = num(get(r, "distance"), str(format(gui::tr("Refinement distance near {name}"), "name"_a = ref.name)),
                       problems, true);
    c.refine.push_back(ref);
  }

  // Counts from 1 and advances for every entry, valid or not, so the number in a message is the
  // entry's place in the stored list.
  long long i = 0;
  for (const Obj& b : entries(m, "boxes")) {
    ++i;
    RefineBox box;
    Obj corner_label = str(format(gui::tr("Refinement box {i}"), "i"_a = i));
    Obj corners = get(b, "box");
    // A single value stored without a list is wrapped in one, so that the text "12" is read as the
    // number 12 and not taken apart character by character.
    if (!corners.is_null() && !corners.is_none() && corners.truthy() && !PyList_Check(corners.get()) && !PyTuple_Check(corners.get()))
      corners = list({corners});
    // Coordinates may be zero or negative, so positive is not asked for. A corner that fails still
    // takes its place as an empty optional, which keeps the later ones at their positions. How
    // many corners there are is not tested here.
    for (const Obj& v : to_vector(corners.is_null() || !corners.truthy() ? list() : corners))
      box.corners.push_back(num(v, corner_label, problems));
    box.label = str(format(gui::tr("Refinement box {i} size"), "i"_a = i));
    box.size = num(get(b, "size"), box.label, problems, true);
    // A box joins the meshing only while nothing before it, and nothing of its own, is wrong.
    box.clean = problems.len() == 0;
    // The box is kept even when it is not clean. If the size of box 1 is unreadable, box 2 is
    // marked unclean too, however good its own values are, because the list is no longer empty.
    c.boxes.push_back(box);
  }

  i = 0;
  for (const Obj& lc : entries(m, "local")) {
    ++i;
    LocalControl local;
    std::string what = format(gui::tr("Local mesh control {i}"), "i"_a = i);
    local.tags = get(lc, "tags");
    // From here on tags is never null or None: a control without tags carries a new empty list,
    // which the binding below can store as it is.
    if (local.tags.is_null() || !local.tags.truthy()) local.tags = list();
    local.kind = get(lc, "kind", str("faces"));
    // This choice decides which pair of members gets filled: n and progression, or size and
    // distance. The other pair stays unread, and a type that is not "divisions" is read as a size.
    local.divisions = equals(get(lc, "type"), "divisions");
    if (local.divisions) {
      local.label = str(what + ": " + gui::tr("divisions"));
      local.n = num(get(lc, "n"), local.label, problems, true);
      // The limit itself is allowed. Above it n is emptied after the message, so later code sees
      // the same state as for a number that could not be read.
      if (local.n && *local.n > kMaxCells) {
        append(problems, format(gui::tr("{name}: must be at most {limit}"), "name"_a = local.label,
                                "limit"_a = count_text(kMaxCells)));
        local.n.reset();
      }
      // The 1.0 stands in for a missing key only; a blank text that was stored still goes to num
      // as typed.
      local.progression = num(get(lc, "progression", floating(1.0)), str(what + ": " + gui::tr("growth")), problems, true);
    } else {
      local.label = str(what + ": " + gui::tr("size"));
      local.size = num(get(lc, "size"), local.label, problems, true);
      Obj raw = get(lc, "distance");
      // Unlike the growth above, a blank field counts here as 0.0 just as a missing one does, and
      // zero passes because positive is not asked for.
      local.distance = num(blank(raw) ? floating(0.0) : raw, str(what + ": " + gui::tr("growth distance")), problems);
    }
    c.local.push_back(local);
  }

  c.min_size = mesh_value(m, "min_size", problems);
  c.curvature = mesh_value(m, "curvature", problems);
  return c;
}

void add_mesh_controls(Module& m) {
  m.def(
      "mesh_controls", "mesh, problems",
      [](Args& a) -> Obj {
        // Tested before any value is read, so a wrong argument raises TypeError at once and not
        // only when the first problem has to be appended.
        problem_list(a["problems"]);
        MeshControls c = mesh_controls(a["mesh"], a["problems"]);
        Obj out = dict();
        out.set_item("size", maybe(c.size));
        Obj refine = list();
        for (const Refinement& r : c.refine) append(refine, tuple({r.name, maybe(r.size), maybe(r.distance)}));
        out.set_item("refine", refine);
        Obj boxes = list();
        for (const RefineBox& b : c.boxes) {
          Obj corners = list();
          for (const auto& x : b.corners) append(corners, maybe(x));
          append(boxes, tuple({corners, maybe(b.size), boolean(b.clean)}));
        }
        out.set_item("boxes", boxes);
        Obj local = list();
        for (const LocalControl& l : c.local) {
          Obj d = dict();
          d.set_item("type", l.divisions ? "divisions" : "size");
          d.set_item("kind", l.kind);
          d.set_item("tags", l.tags);
          // Only the keys of the control's own type are set, so a reader has to look at "type"
          // before asking for "n" or "size".
          if (l.divisions) {
            d.set_item("n", maybe(l.n));
            d.set_item("progression", maybe(l.progression));
          } else {
            d.set_item("size", maybe(l.size));
            d.set_item("distance", maybe(l.distance));
          }
          append(local, d);
        }
        out.set_item("local", local);
        out.set_item("min_size", maybe(c.min_size));
        // The struct keeps the number as typed and the fraction is cut only here: 0.9 becomes 0.
        // The field table accepts 0 to 360, so the cast cannot overflow.
        out.set_item("curvature",
                     c.curvature ? integer(static_cast<long long>(std::trunc(*c.curvature))) : none());
        return out;
      },
      "The mesh controls of a built part read from mesh (the project's mesh settings), each\n"
      "typed value a float or None after its problem was appended to problems, in the order\n"
      "they are listed: {'size', 'refine': [(name, size, distance)], 'boxes': [(corners, size,\n"
      "clean)], 'local': [{'type': 'divisions' or 'size', 'kind', 'tags', then 'n' and\n"
      "'progression' or 'size' and 'distance'}], 'min_size', 'curvature' (an int)}. A box is clean\n"
      "when no problem had been found up to and including it.");
}

}  // namespace kx::project
