// Segment tuples of chains: single segments moved and re-joined, chain offsets with sharp
// corners, reversed chains, enclosed areas, walls, and wires and plane surfaces through
// segments written into a geometry script.
#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// After the kind, the tuple holds start, centre and end in that order; a and b are the ends and c
// the centre.
Segment arc_of(const Obj& s) {
  Segment g;
  g.kind = SegKind::Arc;
  g.a = pt_of(s[1]);
  g.c = pt_of(s[2]);
  g.b = pt_of(s[3]);
  return g;
}

// A line, or anything else read as an arc (the segment's ends and joints).
Segment line_or_arc(const Obj& s) {
  if (!is_text(s[0], "line")) return arc_of(s);
  // kind is not set here: a line relies on the default of Segment.
  Segment g;
  g.a = pt_of(s[1]);
  g.b = pt_of(s[2]);
  return g;
}

// The moved segment; a moved circle keeps the very centre object it was given.
Obj moved_obj(const Obj& given, const Segment& g) {
  if (g.kind == SegKind::Circle) return tuple({str("circle"), given[1], floating(g.r)});
  return segment_obj(g);
}

Obj chain_result(const Obj& given, const SegChain& out) {
  // A lone circle in the result is paired with the first given segment, whose centre object
  // moved_obj reuses.
  if (out.size() == 1 && out[0].kind == SegKind::Circle) return list({moved_obj(given[0], out[0])});
  return chain_obj(out);
}

}  // namespace

// Reads the tuple by its kind. An unknown kind does not raise here: it becomes a spline without
// points, and the code that uses the chain has to deal with it.
Segment segment_of(const Obj& s) {
  Obj kind = s[0];
  if (is_text(kind, "line")) return line_or_arc(s);
  if (is_text(kind, "arc")) return arc_of(s);
  Segment g;
  if (is_text(kind, "circle")) {
    g.kind = SegKind::Circle;
    g.c = pt_of(s[1]);
    g.r = to_float(s[2]);
    return g;
  }
  g.kind = SegKind::Spline;  // a spline, or a kind that nothing can offset
  if (is_text(kind, "spline"))
    for (const Obj& p : to_vector(s[1])) g.pts.push_back(pt_of(p));
  return g;
}

// The inverse of segment_of for the four known kinds, so the item order here must match what
// arc_of and line_or_arc read. Points are written as fresh vectors, not as the objects first
// given.
Obj segment_obj(const Segment& g) {
  switch (g.kind) {
    case SegKind::Line:
      return tuple({str("line"), vec_of(g.a), vec_of(g.b)});
    case SegKind::Arc:
      return tuple({str("arc"), vec_of(g.a), vec_of(g.c), vec_of(g.b)});
    case SegKind::Circle:
      return tuple({str("circle"), vec_of(g.c), floating(g.r)});
    default: {
      Obj pts = list();
      for (const Pt& p : g.pts) append(pts, vec_of(p));
      return tuple({str("spline"), pts});
    }
  }
}

SegChain chain_of(const Obj& segs) {
  SegChain out;
  for (const Obj& s : to_vector(segs)) out.push_back(segment_of(s));
  return out;
}

Obj chain_obj(const SegChain& segs) {
  Obj out = list();
  for (const Segment& g : segs) append(out, segment_obj(g));
  return out;
}

void def_segchain(Module& m) {
  m.def("_seg_dir", "seg", [](Args& a) {
    Obj s = a["seg"];
    const Py_ssize_t n = s.len();
    // The same messages Python gives when unpacking into four names. Without this check arc_of
    // would pass over a fifth item in silence.
    if (n > 4) throw ValueError("too many values to unpack (expected 4)");
    if (n < 4) throw ValueError("not enough values to unpack (expected 4, got " + std::to_string(n) + ")");
    return integer(seg_dir(arc_of(s)));
  }, "1 when the arc piece turns counter-clockwise, -1 when it turns clockwise.");
  m.def("_offset_seg", "seg, s", [](Args& a) {
    Obj seg = a["seg"];
    // The given tuple goes along with the moved segment because Segment holds coordinates, not the
    // caller's objects.
    return moved_obj(seg, offset_seg(segment_of(seg), to_float(a["s"])));
  }, "The segment moved s to the left of its direction of travel.");
  // Item 1 is the start of a line or arc; for a circle the same item is its centre.
  m.def("_start", "seg", [](Args& a) { return vec_of(pt_of(a["seg"][1])); }, "The first point of a segment.");
  m.def("_end", "seg", [](Args& a) {
    Obj s = a["seg"];
    // An arc carries its centre at item 2, so its end sits one place further on than a line's.
    return vec_of(pt_of(is_text(s[0], "line") ? s[2] : s[3]));
  }, "The last point of a line or arc segment.");
  m.def("_intersect", "s1, s2, near", [](Args& a) {
    return vec_of(intersect_carriers(line_or_arc(a["s1"]), line_or_arc(a["s2"]), pt_of(a["near"])));
  }, "Where the line or circle carrying s1 meets the one carrying s2, nearest to near.");
  m.def("_with_ends", "seg, a, b", [](Args& a) {
    return segment_obj(with_ends(line_or_arc(a["seg"]), pt_of(a["a"]), pt_of(a["b"])));
  }, "The line or arc segment with new end points.");

  m.def("offset_segments", "segs, s, closed", [](Args& a) {
    Obj segs = a["segs"];
    // segs serves twice: read into a chain for the offset, and as given for the centre of a lone
    // circle.
    return chain_result(segs, offset_segments(chain_of(segs), to_float(a["s"]), a["closed"].truthy()));
  }, "offset_segments(segs, s, closed) -> list: the chain of segment tuples moved s metres to the\n"
        "left of its travel (negative: right), its corners joined sharp again; closed tells whether\n"
        "the chain is a loop. Raises ValueError when the offset is too large (a side or an arc\n"
        "vanishes) or the chain holds a spline.");
  m.def("reversed_segments", "segs", [](Args& a) {
    std::vector<Obj> segs = to_vector(a["segs"]);
    Obj out = list();
    // Both the order of the segments and the ends of each are turned round, so that neighbours
    // still meet. A line A to B followed by an arc B to D about C comes out as the arc D to B
    // about C, then the line B to A.
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
      const Obj& s = *it;
      Obj kind = s[0];
      if (is_text(kind, "line")) {
        // The kind and the point objects are reused, not copied.
        append(out, tuple({kind, s[2], s[1]}));
      } else if (is_text(kind, "arc")) {
        append(out, tuple({kind, s[3], s[2], s[1]}));
      } else if (is_text(kind, "spline")) {
        std::vector<Obj> pts = to_vector(s[1]);
        append(out, tuple({kind, list(std::vector<Obj>(pts.rbegin(), pts.rend()))}));
      } else {
        // A circle has no ends to swap and goes through unchanged, as does a tuple of unknown
        // kind.
        append(out, s);
      }
    }
    return out;
  }, "reversed_segments(segs) -> list: the same chain of segment tuples travelled the other way.");
  // The sign tells the direction of travel, so a reversed chain gives the opposite sign.
  m.def("_signed_area", "segs", [](Args& a) { return floating(chain_area(chain_of(a["segs"]))); },
        "Area a closed chain encloses: positive counter-clockwise, arcs measured by eight samples.");
  m.def("thicken", "segs, t, side='both'", [](Args& a) {
    Obj side = a["side"];
    const WallSide w = is_text(side, "both") ? WallSide::Both : is_text(side, "left") ? WallSide::Left : WallSide::Right;
    return chain_obj(thicken(chain_of(a["segs"]), to_float(a["t"]), w));
  }, "thicken(segs, t, side='both') -> list: the closed outline, as segment tuples, of a wall of\n"
        "thickness t metres along an open chain: on both sides, or only 'left' or 'right' of its\n"
        "travel. Raises ValueError for a thickness that is not above zero or an unknown side.");

  m.def("wire_from_segments", "geo, sk, segs, shift=0.0", [](Args& a) {
    return write_wire(a["geo"], a["sk"], a["segs"], to_float(a["shift"]));
  }, "wire_from_segments(geo, sk, segs, shift=0.0) -> str: records a wire through the segment\n"
        "tuples (metres, sketch plane) at its model position, moved shift metres along the sketch's\n"
        "normal, and returns its script variable. Raises ValueError for segments it cannot read.");
  m.def("surface_from_segments", "geo, sk, segs, place=True", [](Args& a) {
    Obj geo = a["geo"], sk = a["sk"];
    // The surface is written in sketch coordinates first and placed on the plane in a second step,
    // so with place false it stays in those coordinates.
    Obj s = write_loop(geo, a["segs"], true, nullptr);
    if (a["place"].truthy()) place_on_plane(geo, s, sk);
    return s;
  }, "surface_from_segments(geo, sk, segs, place=True) -> Shape: a plane surface bounded by the\n"
        "closed chain of segment tuples (metres), placed on the sketch plane unless place is false.\n"
        "Raises ValueError for a chain that is not closed or segments it cannot read.");
}

}  // namespace kx::sketch::bind
