// Solids from profiles (extrude, revolve, sweep, loft), shells, fillets and chamfers.
#include "geo_binding.hpp"
#include "kx_messages.hpp"

namespace kx::geometry::bind {

namespace {

// The profile of extrude, revolve and sweep: a Shape of surfaces; returns its variable.
std::string surfaces_of(const Obj& profile, const std::string& what) {
  // A profile must be of dimension 2 because sweeping raises the dimension by one, and the callers
  // return their result as a Shape of dimension 3. The comparison is made before the variable is
  // read.
  if (profile.attr("dim") != integer(2)) throw ValueError(what + " needs a surface");
  return profile.attr("var").str();
}

std::vector<Box> boxes_of(const Obj& boxes, const std::string& message) {
  // The order of the boxes is kept, since traits are paired with them by position. An empty
  // iterable gives an empty vector without an error here.
  std::vector<Box> out;
  for (const Obj& b : to_vector(boxes)) out.push_back(six_numbers(b, message));
  return out;
}

std::string edge_boxes_message(const Obj& what) { return what.str() + ": each edge is given by a box of six numbers"; }

// Three numbers of a trait, the message given when they are not three.
std::array<double, 3> three_of(const Obj& x, const std::string& message) {
  // numbers() runs first, so a value that is not finite raises its own error and the caller's
  // message is left for a wrong count.
  std::vector<double> v = numbers(x);
  if (v.size() != 3) throw ValueError(message);
  return {v[0], v[1], v[2]};
}

// The traits of the picked edges (None, or one item per edge: None or {"kind": "line",
// "closed" or "curve", "dir": [x, y, z], "sides": [[x, y, z], ...]}); nothing when their
// number is not the number of edges, as when the edges were picked again without them.
std::vector<std::optional<EdgeTraits>> traits_of(const Obj& traits, size_t edges, const std::string& what) {
  // An empty result tells round_edges to select by boxes alone. It arises when no traits were
  // given and also when their number differs from the edges: three traits for two boxes are
  // dropped as a whole, because the pairing by position can no longer be relied on.
  std::vector<std::optional<EdgeTraits>> out;
  if (traits.is_none()) return out;
  std::vector<Obj> items = to_vector(traits);
  if (items.size() != edges) return out;
  const std::string bad = what + ": the traits of an edge are its kind, direction and sides";
  for (const Obj& t : items) {
    if (t.is_none()) {
      // An edge without traits still takes a place, so that item i of the result goes on
      // describing box i.
      out.emplace_back();
      continue;
    }
    EdgeTraits e;
    // A missing kind becomes an empty text, which matches none of the three names and ends in the
    // ValueError. So kind is required once an edge has traits, while dir falls back to (0, 0, 0)
    // and sides to an empty list.
    Obj kind = get(t, "kind", str(""));
    if (kind == str("line")) e.kind = EdgeTraits::line;
    else if (kind == str("closed")) e.kind = EdgeTraits::closed;
    else if (kind == str("curve")) e.kind = EdgeTraits::curve;
    else throw ValueError(bad);
    e.dir = three_of(get(t, "dir", list({floating(0), floating(0), floating(0)})), bad);
    for (const Obj& side : to_vector(get(t, "sides", list()))) e.sides.push_back(three_of(side, bad));
    out.push_back(e);
  }
  return out;
}

// Fillet (two entries: the edge selection, then the fillet) or chamfer (one entry).
Obj round_edges(Args& a, const std::string& operation, const Obj& amount, const char* refusal) {
  // The arguments s, edges, what and traits are read by name from the calling method, so fillet
  // and chamfer must both declare them. The amount comes in separately because one calls it radius
  // and the other distance.
  Obj self = a.self(), what = a["what"];
  need(self, 3, operation);
  // Tested before a variable is taken, so a zero or negative amount changes nothing in the
  // geometry. NaN is not greater than zero and is refused here too.
  if (!positive(amount)) throw ValueError(refusal);
  std::string s = a["s"].attr("var").str();
  std::string v = take_var(self);
  std::vector<Box> boxes = boxes_of(a["edges"], edge_boxes_message(what));
  std::vector<std::optional<EdgeTraits>> traits = traits_of(a["traits"], boxes.size(), what.str());
  // With traits the search also gets the solid's variable s and the selection tolerance, which the
  // plain box selection does not need. Both write their result under the new variable v.
  std::string selection = traits.empty() ? edges_in_boxes(v, boxes, said(self, what.str()))
                                         : edges_found(v, s, boxes, traits, number(self.attr("sel_tol")),
                                                       said(self, what.str()));
  const Said said_what = said(self, what.str());
  if (operation == "fillet") {
    append_entry(self, selection);
    append_entry(self, fillet_line(v, s, number(amount)) + "\n" + rounded_check(v, said_what, true));
  } else {
    // The selection text is handed to chamfer_of, which makes it part of its own statement text,
    // so it must not be appended separately as the fillet's is. The last argument of rounded_check
    // tells the two operations apart.
    append_entry(self, chamfer_of(v, s, selection, number(amount)) + "\n" + rounded_check(v, said_what, false));
  }
  return shape(a, v, integer(3));
}

// The sections the sketch module recorded for the wires (Geometry._sections: wire ->
// (the variable of its points and curves, its edges as (kind, points) in metres)), with
// those variables; nothing when a wire is not known there or is no closed chain, as for a
// wire a script wrote itself.
std::optional<std::pair<std::vector<Section>, std::vector<std::string>>> known_sections(
    const Obj& self, const std::vector<std::string>& wires) {
  // The attribute is asked for first because reading a missing one would raise, and an object
  // without recorded sections should simply be lofted without matching.
  if (!PyObject_HasAttrString(self.get(), "_sections")) return std::nullopt;
  Obj known = self.attr("_sections");
  std::vector<Section> sections;
  std::vector<std::string> given;
  for (const std::string& w : wires) {
    // One unknown wire gives up the matching for the whole loft, since sections are matched
    // against their neighbours and a gap would leave nothing to compare with.
    if (!known.contains(str(w))) return std::nullopt;
    Obj entry = known[str(w)];
    given.push_back(entry[0].as<std::string>());
    Section s;
    for (const Obj& e : to_vector(entry[1])) {
      SectionEdge edge;
      Obj k = e[0];
      // A kind other than "line" or "arc" is taken as a spline without an error, so a new kind of
      // edge recorded in _sections needs its own case here.
      edge.kind = k == str("line") ? SectionEdge::line : k == str("arc") ? SectionEdge::arc : SectionEdge::spline;
      for (const Obj& p : to_vector(e[1])) {
        const std::vector<double> x = numbers(p);
        // A point without three coordinates only ends the matching, but a coordinate that is not
        // finite raises from numbers() above.
        if (x.size() != 3) return std::nullopt;
        edge.points.push_back({x[0], x[1], x[2]});
      }
      s.push_back(std::move(edge));
    }
    // Matching may start a section at another point of its outline, which makes sense only when
    // the edges close on themselves.
    if (!closed_section(s)) return std::nullopt;
    sections.push_back(std::move(s));
  }
  // The two vectors run in parallel: item i of the second is the variable holding the points and
  // curves of section i.
  return std::make_pair(std::move(sections), std::move(given));
}

}  // namespace

void def_sweeps(Class& c) {
  c.def("extrude", "self, profile, vector, layers=None", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 3, "extrude");
    std::string p = surfaces_of(a["profile"], "extrude");
    std::string v = take_var(self);
    // Left empty, this means a plain extrusion with no layers written, which differs from one
    // layer: layers=1 is a swept mesh one element thick.
    std::optional<long long> layers;
    if (!a["layers"].is_none()) {
      // int() cuts towards zero before the test, so 2.7 gives 2 layers, while 0.9 gives 0 and is
      // refused.
      long long n = to_int(a["layers"]);
      if (n < 1) throw ValueError("layers must be at least 1");
      layers = n;
    }
    // The entry is built before _swept is set and before anything is recorded, so a vector with a
    // bad number leaves the script and the flag as they were.
    std::string entry = extrude_entry(v, p, numbers(a["vector"]), layers);
    if (layers) self.setattr("_swept", true_());
    append_entry(self, entry);
    return shape(a, v, integer(3));
  }, "Extrude planar surfaces (built in a 3D geometry with the 2D primitives, which lie in\n"
     "z = 0) along `vector`. layers=n makes the extrusion a swept mesh of n element layers\n"
     "(hexahedra from a quadrilateral profile, prisms from a triangular one); use it with\n"
     "method='swept' and do not apply boolean operations to the result.\n"
     "\n"
     "profile: a Shape of surfaces; vector (dx, dy, dz) in metres. 3D only. Returns the Shape\n"
     "of the new solids. Raises ValueError in a 2D geometry, for a profile that is no surface,\n"
     "or for layers below 1.");

  c.def("revolve", "self, profile, point, axis, angle", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 3, "revolve");
    std::string p = surfaces_of(a["profile"], "revolve");
    std::string v = take_var(self);
    // The angle is converted once, so the statement and the full-turn test below work from the
    // same number.
    double angle = number(a["angle"]);
    std::string entry = revolve_entry(v, p, numbers(a["point"]), numbers(a["axis"]), angle);
    append_entry(self, entry);
    // The deletion is an entry of its own after the revolve, whose statement still needs the
    // profile p. After a part turn, such as pi, the profile is kept.
    if (full_turn(angle)) append_entry(self, revolve_delete(p));
    return shape(a, v, integer(3));
  }, "Revolve planar surfaces about the axis through `point` (angle in radians).\n"
     "\n"
     "profile: a Shape of surfaces; point (x, y, z) in metres; axis (dx, dy, dz) a direction;\n"
     "a full turn (2 pi) also removes the profile. 3D only. Returns the Shape of the new\n"
     "solids. Raises ValueError in a 2D geometry or for a profile that is no surface.");

  c.def("sweep", "self, profile, wire, what='sweep'", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 3, "sweep");
    std::string p = surfaces_of(a["profile"], "sweep");
    std::string v = take_var(self);
    // The wire's text goes into the entry as a script variable, so it must name one the script has
    // defined by then. The operation's name goes through said(), which records it in _labels for
    // readable() to put back.
    append_entry(self, sweep_entry(v, p, a["wire"].str(), said(self, a["what"].str())));
    return shape(a, v, integer(3));
  }, "Sweep planar surfaces along a wire (the script variable holding its tag, see\n"
     "sketch.wire). The profile should sit at the start of the path, across it. what names the\n"
     "operation in the message Gmsh stops with when the modeller cannot make the sweep.\n"
     "\n"
     "3D only. Returns the Shape of the new solids. Raises ValueError in a 2D geometry or for\n"
     "a profile that is no surface.");

  c.def("loft", "self, wires, ruled=False, what='loft'", [](Args& a) -> Obj {
    Obj self = a.self(), wires = a["wires"];
    need(self, 3, "loft");
    if (wires.len() < 2) throw ValueError("a loft needs at least two sections");
    std::vector<std::string> names;
    for (const Obj& w : to_vector(wires)) {
      // The number of names gathered so far is the index of the item at fault: ["w1", 5] fails
      // with "sequence item 1: expected str instance, int found", the wording of Python's
      // str.join.
      if (!PyUnicode_Check(w.get()))
        throw TypeError("sequence item " + std::to_string(names.size()) + ": expected str instance, " +
                        w.type_name() + " found");
      names.push_back(w.as<std::string>());
    }
    const bool ruled = a["ruled"].truthy();
    const std::string what = a["what"].str();
    // Empty when one of the wires has no usable record. The loft then goes ahead on the wires as
    // given, without matching and without the volume check.
    const auto known = known_sections(self, names);
    std::optional<MatchedSections> matched;
    if (known) {
      try {
        matched = match_sections(known->first);
      } catch (const LoftRefusal& e) {
        // The refusal becomes a ValueError that starts with the caller's name for the operation.
        // It is raised before a variable is taken or a line is written, so the geometry can still
        // be used for another attempt.
        throw ValueError(what + ": " + e.what());
      }
    }
    std::string v = take_var(self);
    // New sections are written only when matching changed something; otherwise the caller's own
    // wires are lofted. The changed sections need the variables in known->second, because their
    // outlines are built again from the points and curves recorded there.
    std::string entry = matched && matched->changed ? matched_loft_entry(v, matched->sections, known->second, ruled)
                                                     : loft_entry(v, names, ruled);
    entry += "\n" + volume_made(v, msg::kSectionsNotJoined(said(self, what).text()));
    // The volume the sections span is the loft's own when each pair is joined by ruled
    // faces (as any loft of two sections is).
    if (matched && (ruled || names.size() == 2))
      entry += "\n" + loft_check(v, loft_volume(matched->sections), loft_volume_tolerance(matched->sections),
                                  said(self, what));
    // The loft and its checks are recorded as one entry, so no other operation can come between
    // the solid and the test of it.
    append_entry(self, entry);
    count_shape(self);
    return shape(a, v, integer(3));
  }, "A solid through closed wires in order (the sections of a loft).\n"
     "\n"
     "wires: at least two script variables of closed wires (see sketch.wire), in order;\n"
     "ruled=True joins them by ruled surfaces. Sections made by the sketch module are matched\n"
     "first so that the loft is not twisted: they run the same way round, each starts where it\n"
     "lines up best with its neighbour, and edges are split so that all have as many; Gmsh\n"
     "stops with a message naming `what` when the solid still comes out twisted. 3D only.\n"
     "Returns the Shape of the new solid. Raises ValueError in a 2D geometry, for fewer than\n"
     "two sections, or when two neighbouring sections cannot be joined without the solid\n"
     "crossing itself; TypeError for a wire that is no str.");
}

void def_shell(Class& c) {
  c.def("shell", "self, s, faces, thickness, outward=False, what='shell'", [](Args& a) -> Obj {
    Obj self = a.self(), thickness = a["thickness"], what = a["what"];
    need(self, 3, "shell");
    // The sign is reserved for the direction of the walls, set below, so a negative thickness is
    // refused rather than read as the other direction.
    if (!positive(thickness)) throw ValueError("the wall thickness must be greater than zero");
    std::string s = a["s"].attr("var").str();
    std::string v = take_var(self);
    std::vector<Box> faces = boxes_of(a["faces"], what.str() + ": each face is given by a box of six numbers");
    double d = number(thickness);
    // The direction is carried by the sign: a thickness of 0.002 is passed on as -0.002 for walls
    // that grow inward and as 0.002 with outward=True.
    if (!a["outward"].truthy()) d = -d;
    append_entry(self, shell_entry(v, s, faces, d, said(self, what.str())));
    return shape(a, v, integer(3));
  }, "Hollow out a solid, leaving walls of the given thickness; the faces inside the\n"
     "boxes (xmin, ymin, zmin, xmax, ymax, zmax) are removed (left open).\n"
     "\n"
     "s: the solid (a Shape); faces: boxes in metres; thickness in metres, greater than zero;\n"
     "the walls grow inward, or outward with outward=True. what names the operation (any text,\n"
     "a feature's name for instance) in the messages Gmsh gives when the body is not a single\n"
     "solid or a box finds no face; the script itself names it by number only. 3D only.\n"
     "Returns the Shape of the new solid. Raises ValueError in a 2D geometry, for a thickness\n"
     "not greater than zero, or for a box without six numbers.");
}

void def_edges(Class& c) {
  c.def("_edges_in_boxes", "self, v, boxes, what", [](Args& a) {
    Obj what = a["what"];
    std::vector<Box> boxes = boxes_of(a["boxes"], edge_boxes_message(what));
    // Returns the selection as text and appends nothing to _lines, so the caller must place it in
    // the script. The name in what may still add to _labels.
    return str(edges_in_boxes(a["v"].str(), boxes, said(a.self(), what.str())));
  });

  c.def("fillet", "self, s, edges, radius, what='fillet', traits=None", [](Args& a) {
    // The refusal text is passed in whole, because round_edges does not know whether its amount is
    // a radius or a distance.
    return round_edges(a, "fillet", a["radius"], "the fillet radius must be greater than zero");
  }, "Round the edges of a solid that lie inside the boxes (xmin, ymin, zmin, xmax, ymax,\n"
     "zmax), one box per edge, with the given radius. `what` names the operation in the\n"
     "messages Gmsh gives when a box no longer finds its edge. traits (one per edge, see\n"
     "EdgeTraits: kind, dir, sides) find each edge again on a changed part.\n"
     "\n"
     "s: the solid (a Shape); edges: boxes in metres; radius in metres, greater than zero.\n"
     "what may be any text; the script names it by number only. 3D only. Returns the Shape of\n"
     "the new solid. Raises ValueError in a 2D geometry, for a radius not greater than zero,\n"
     "or for a box without six numbers.");

  c.def("chamfer", "self, s, edges, distance, what='chamfer', traits=None", [](Args& a) {
    return round_edges(a, "chamfer", a["distance"], "the chamfer distance must be greater than zero");
  }, "Bevel the edges of a solid that lie inside the boxes (xmin, ymin, zmin, xmax, ymax,\n"
     "zmax), one box per edge, by the same distance on both faces. `what` names the\n"
     "operation in the messages Gmsh gives when a box no longer finds its edge; traits as for\n"
     "fillet.\n"
     "\n"
     "s: the solid (a Shape); edges: boxes in metres; distance in metres, greater than zero.\n"
     "what may be any text; the script names it by number only. 3D only. Returns the Shape of\n"
     "the new solid. Raises ValueError in a 2D geometry, for a distance not greater than zero,\n"
     "or for a box without six numbers.");
}

}  // namespace kx::geometry::bind
