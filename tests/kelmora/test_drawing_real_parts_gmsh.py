"""Drawings of real parts meshed by gmsh: half sections on the part's own axis (an imported screw
turned about z off the origin) or on the view's line of symmetry (an L bracket), or the view
drawn whole with the reason; the circles of countersinks and chamfered holes seen from above
drawn visible at every mesh size; every view on the paper at the automatic scale; sections
and details that hold nothing left out with the reason; hatch ending at a detail's outline."""

import itertools
import os

import numpy as np
import pytest

from kelmora import drawing as d
from kelmora import partfile

from geometry_support import GMSH
from part_support import _extrude, _hole, _points, _sketched, feat, flanged_fitting, machined_bracket, part_file

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

SCREW = "/usr/share/opencascade/data/step/screw.step"


def l_bracket():
    """An L bracket: a base 80 x 50 x 8 mm with two slots 8 mm wide and 24 long (round ends),
    and an upright 8 x 50 x 60 at its left end; symmetric about y = 25 mm."""
    base = {"type": "rectangle", "x": 0, "y": 0, "w": 0.08, "h": 0.05}
    upright = {"type": "rectangle", "x": 0, "y": 0, "w": 0.008, "h": 0.05}
    slots = [{"type": "slot", "x1": 0.04, "y1": y, "x2": 0.064, "y2": y, "r": 0.004} for y in (0.013, 0.037)]
    return part_file(3, _extrude("Base", _sketched(0.0, base), 0.008),
                     _extrude("Upright", _sketched(0.008, upright), 0.052),
                     _extrude("Slots", _sketched(0.008, *slots), 0.008, op="cut"))


def countersunk_plate():
    """A plate 60 x 30 x 10 mm with an M5 countersunk hole through, an M8 countersunk hole 6 mm
    deep and a 10 mm hole through with a 1 mm chamfer round its top."""
    plate = {"type": "rectangle", "x": 0, "y": 0, "w": 0.06, "h": 0.03}
    blind = _hole("Blind", _points(0.01, [(0.03, 0.015)]), "csk", "M8")
    blind["params"].update(end="blind", depth=0.006)
    return part_file(3, _extrude("Plate", _sketched(0.0, plate), 0.01),
                     _hole("Through", _points(0.01, [(0.01, 0.015)]), "csk", "M5"), blind,
                     _extrude("Bore", _sketched(0.01, {"type": "circle", "xc": 0.05, "yc": 0.015, "r": 0.005}),
                              0.01, op="cut"),
                     feat("chamfer", "Chamfer", "modify", edges=[[0.0445, 0.0095, 0.0095, 0.0555, 0.0205, 0.0105]],
                          distance=0.001))


def on_paper(sheet):
    """Where the sheet's items stray: outside the border, or views over the title block."""
    w, h = sheet.w, sheet.h
    left, right, top, bottom = d.BORDER
    lo, hi = np.array([left, bottom]) - 0.01, np.array([w - right, h - top]) + 0.01
    bad = []
    for pts, style in sheet.lines:
        p = np.asarray(pts)
        if (p < lo).any() or (p > hi).any():
            bad.append(("line", style, p.min(0), p.max(0)))
    box = sheet.items_bbox(sheet.since((0, 0, 0)))
    if (box[0] < lo).any() or (box[1] > hi).any():
        bad.append(("items", box))
    title = (w - right - 180, bottom, w - right, bottom + 32)
    for name, v in sheet.views.items():
        a, b = v["projection"].bbox()
        p0, p1 = v["origin"] + v["scale"] * a, v["origin"] + v["scale"] * b
        if p0[0] < title[2] and p1[0] > title[0] and p0[1] < title[3] and p1[1] > title[1]:
            bad.append(("title block", name))
    return bad


@pytest.fixture(scope="module")
def screw():
    g = part_file(3, partfile.import_feature(SCREW, 3))
    geo = d.part_geometry(g, 3)
    lo, hi = partfile.body_bbox(g, 3)
    return g, geo, d.model_mesh(geo, max(np.subtract(hi, lo)) / 50)


@pytest.fixture(scope="module")
def bracket():
    g = l_bracket()
    geo = d.part_geometry(g, 3)
    return g, geo, d.model_mesh(geo, 0.08 / 50)


@pytest.mark.skipif(not os.path.exists(SCREW), reason="the modelling kernel's sample parts are not installed")
def test_the_half_section_of_an_imported_screw_splits_on_its_axis(screw):
    g, geo, mm = screw
    s = d.new_spec("Screw")
    s["views"] = [{"type": "front", "half_section": True}, "top", "right"]
    lo = mm.nodes.min(0)
    hi = mm.nodes.max(0)
    s["details"] = [{"label": "B", "view": "front", "centre": [(lo[0] + hi[0]) / 2, hi[2] - 0.004], "r": 0.004,
                     "mag": 2}]
    sheet = d.render(s, g, mm=mm, geo=geo)
    assert sheet.warnings == []
    front = sheet.views["front"]["projection"]
    a, b = front.bbox()
    # The whole length and width of the part stay in the view (the split fell outside it).
    assert b[1] - a[1] == pytest.approx(hi[2] - lo[2], rel=0.01)
    assert b[0] - a[0] == pytest.approx(hi[0] - lo[0], rel=0.01)
    # The chain line between the halves is upright, on the axis, inside the part.
    (line,) = front.centre
    axis_x = line[0, 0]
    assert line[1, 0] == axis_x and a[0] < axis_x < b[0]
    assert axis_x == pytest.approx((lo[0] + hi[0]) / 2, abs=0.02 * (hi[0] - lo[0]))
    assert front.hatch and sum(len(t) for t in front.hatch) > 10
    # Its overall sizes measure the whole part.
    values = {t[0] for t in sheet.texts}
    assert d.fmt_mm(round((hi[2] - lo[2]) * 1000, 2)) in values
    # A detail of its head holds the head's outline.
    assert sheet.views["det_B"]["projection"].visible
    assert on_paper(sheet) == []


def test_a_half_section_of_a_view_without_an_axis_splits_on_its_line_of_symmetry(bracket):
    g, geo, mm = bracket
    s = d.new_spec("Bracket")
    s["views"] = ["front", {"type": "right", "half_section": True}]
    sheet = d.render(s, g, mm=mm, geo=geo)
    assert sheet.warnings == []
    right = sheet.views["right"]["projection"]
    (line,) = right.centre
    # Upright on y = 25 mm (the right view's x runs along y), not across at the box's middle.
    assert line[0, 0] == line[1, 0] and abs(line[0, 0]) == pytest.approx(0.025, abs=1e-6)
    assert right.hatch
    # Asked for a horizontal split, which the view has no line of symmetry for: drawn whole.
    s["views"] = ["front", {"type": "right", "half_section": True, "axis": "h"}]
    sheet = d.render(s, g, mm=mm, geo=geo)
    assert sheet.warnings == ["the right view has no axis of the part and no line of symmetry to split on: it is "
                              "drawn whole, not in half section"]
    whole = d.project(mm, "right")
    assert not sheet.views["right"]["projection"].hatch
    assert len(sheet.views["right"]["projection"].visible) == len(whole.visible)
    # A split placed where the quarter taken away holds nothing: drawn whole, and said.
    s["views"] = ["front", {"type": "right", "half_section": True, "axis": "h", "at": 0.065}]
    sheet = d.render(s, g, mm=mm, geo=geo)
    assert sheet.warnings == ["the half section of the right view would take away no material: it is drawn whole"]


@pytest.mark.parametrize("size, curvature", [(0.004, 36), (0.0012, 36), (0.0005, 36), (0.004, 96)])
def test_the_circles_of_countersinks_and_chamfers_seen_from_above_are_visible(size, curvature):
    geo = d.part_geometry(countersunk_plate(), 3)
    mm = d.model_mesh(geo, size, curvature=curvature)
    top = d.project(mm, "top")
    # Each hole's circles: where its cone meets the top face and where it meets the drill.
    want = [(0.01, 0.00275), (0.01, 0.0056), (0.03, 0.0045), (0.03, 0.00896), (0.05, 0.005), (0.05, 0.006)]
    for x, r in want:
        found = [c for c in top.circles if abs(c[0][0] - x) < 1e-6 and abs(c[1] - r) < 2e-4]
        assert found, (x, r)
        assert all(c[2] for c in found), (x, r)
    # Nothing near the holes is dashed.
    for p in top.hidden:
        for x, _ in want[::2]:
            assert np.hypot(p[:, 0] - x, p[:, 1] - 0.015).min() > 0.0085


PARTS = {"bracket": l_bracket, "fitting": flanged_fitting, "machined": machined_bracket}
if os.path.exists(SCREW):
    PARTS["screw"] = lambda: part_file(3, partfile.import_feature(SCREW, 3))
VIEWS = [("front",), ("right",), ("top",), ("front", "right"), ("front", "top"), ("top", "right"),
         ("front", "top", "right"), ("front", "top", "right", "iso")]


@pytest.mark.parametrize("part", sorted(PARTS))
def test_every_view_fits_on_the_paper_at_the_automatic_scale(part):
    g = PARTS[part]()
    geo = d.part_geometry(g, 3)
    lo, hi = partfile.body_bbox(g, 3)
    mm = d.model_mesh(geo, max(np.subtract(hi, lo)) / 50)
    scales = {}
    for views, projection in itertools.product(VIEWS, ("first", "third")):
        s = d.new_spec(part)
        s["views"] = list(views)
        s["projection"] = projection
        sheet = d.render(s, g, mm=mm, geo=geo)
        assert on_paper(sheet) == [], (views, projection)
        scales[views, projection] = sheet.scale
    # The largest scale that fits: the right view alone of the bracket is 60 mm high.
    if part == "bracket":
        assert scales[("right",), "first"] == (2, 1)


def test_sections_and_details_of_nothing_are_left_out_with_the_reason():
    g = flanged_fitting()
    geo = d.part_geometry(g, 3)
    mm = d.model_mesh(geo, 0.1 / 50)
    s = d.new_spec("Fitting")
    s["views"] = ["front", "top"]
    s["sections"] = [{"label": "A", "view": "top", "axis": "h", "at": 0.2},
                     {"label": "C", "view": "top", "axis": "h", "at": 0.0}]
    s["details"] = [{"label": "B", "view": "front", "centre": [0.3, 0.0], "r": 0.01, "mag": 4},
                    {"label": "D", "view": "front", "centre": [0.045, 0.006], "r": 0.01, "mag": 4}]
    sheet = d.render(s, g, mm=mm, geo=geo)
    assert sheet.warnings == ["section A-A cuts no material of the part: it is left out",
                              "detail B holds nothing of its view: it is left out"]
    assert "sec_A" not in sheet.views and "det_B" not in sheet.views
    assert "sec_C" in sheet.views and "det_D" in sheet.views
    texts = [t[0] for t in sheet.texts]
    assert "SECTION A-A" not in texts and "SECTION C-C" in texts
    assert not [t for t in texts if t.startswith("DETAIL B")]
    assert on_paper(sheet) == []


def test_hatch_ends_at_the_outline_of_a_detail():
    g = flanged_fitting()
    geo = d.part_geometry(g, 3)
    mm = d.model_mesh(geo, 0.1 / 50)
    s = d.new_spec("Fitting")
    s["views"] = [{"type": "front", "half_section": True}, "top"]
    s["details"] = [{"label": "B", "view": "front", "centre": [0.03, 0.01], "r": 0.012, "mag": 3}]
    sheet = d.render(s, g, mm=mm, geo=geo)
    v = sheet.views["det_B"]
    centre, radius = v["origin"] + v["scale"] * np.array([0.03, 0.01]), v["scale"] * 0.012
    a, b = v["projection"].bbox()
    p0, p1 = v["origin"] + v["scale"] * a - 1, v["origin"] + v["scale"] * b + 1
    inside = [np.asarray(p) for p, style in sheet.lines if style == "hatch"
              and ((np.asarray(p) > p0) & (np.asarray(p) < p1)).all(1).any()]
    assert len(inside) > 5
    reach = max(np.hypot(*(p - centre).T).max() for p in inside)
    assert reach <= radius + 1e-6


def test_hidden_tangent_edges_are_drawn_only_where_their_faces_are_seen_edge_on(bracket):
    g, geo, mm = bracket
    # Seen from the front through the base, a slot's round ends turn away at x = 36 and 68 mm;
    # where its flat walls meet them (x = 40 and 64) the faces are seen face-on: no line there,
    # which read as a step in the slot.
    front = d.project(mm, "front")
    upright = sorted({round(float(h[:, 0].mean()) * 1000, 2) for h in front.hidden if np.ptp(h[:, 0]) < 1e-6})
    assert upright == [36.0, 68.0]
    # From the right the walls are seen edge-on: each slot's two walls, dashed.
    right = d.project(mm, "right")
    upright = sorted({round(abs(float(h[:, 0].mean())) * 1000, 2) for h in right.hidden if np.ptp(h[:, 0]) < 1e-6})
    assert upright == [9.0, 17.0, 33.0, 41.0]


CRANK = "/usr/share/opencascade/data/occ/CrankArm.brep"


@pytest.mark.skipif(not os.path.exists(CRANK), reason="the modelling kernel's sample parts are not installed")
def test_no_line_of_an_imported_part_is_drawn_twice():
    # CrankArm.brep's front view held pieces that turned straight back along themselves.
    from test_drawing_workshop_gmsh import overlapping
    g = part_file(3, partfile.import_feature(CRANK, 3))
    geo = d.part_geometry(g, 3)
    lo, hi = partfile.body_bbox(g, 3)
    mm = d.model_mesh(geo, max(np.subtract(hi, lo)) / 50)
    p = d.project(mm, "front", hidden=False)
    for name in ("visible", "tangent"):
        segments = [(name, q[k:k + 2] * 1000) for q in getattr(p, name) for k in range(len(q) - 1)]
        assert overlapping(segments) == [], name


TOPCOVER = os.path.join(os.path.dirname(CRANK), "Pump_TopCover.brep")


@pytest.mark.skipif(not os.path.exists(TOPCOVER), reason="the modelling kernel's sample parts are not installed")
def test_no_line_of_an_imported_part_is_drawn_twice_shown_or_hidden():
    # Pump_TopCover.brep's top and right views each held a hidden line drawn twice, one piece
    # turning straight back along another; its right view a visible edge drawn again inside a
    # longer one on its line, and its bottom view such a hidden line.
    from test_drawing_workshop_gmsh import overlapping
    g = part_file(3, partfile.import_feature(TOPCOVER, 3))
    geo = d.part_geometry(g, 3)
    lo, hi = partfile.body_bbox(g, 3)
    mm = d.model_mesh(geo, max(np.subtract(hi, lo)) / 50)
    for view in ("top", "right", "bottom"):
        p = d.project(mm, view, hidden=True)
        assert p.visible and p.hidden, view
        for name in ("visible", "tangent", "hidden"):
            segments = [(name, q[k:k + 2] * 1000) for q in getattr(p, name) for k in range(len(q) - 1)]
            assert overlapping(segments) == [], (view, name)


def test_an_open_ring_recess_is_no_hole():
    # A pulley-like disc 100 mm across with an annular recess 80 mm across round a 40 mm hub
    # and a 20 mm bore: the recess was called out as a hole "⌀80 ↧5".
    def disc(offset, *radii):
        return _sketched(offset, *({"type": "circle", "xc": 0, "yc": 0, "r": r} for r in radii))
    g = part_file(3, _extrude("Disc", disc(0.0, 0.05), 0.02),
                  _extrude("Recess", disc(0.02, 0.04, 0.02), 0.005, op="cut"),
                  feat("extrude", "Bore", "cut", sketch=disc(0.02, 0.01), mode="through", reverse=True))
    s = d.new_spec("Pulley")
    s["views"] = ["top"]
    geo = d.part_geometry(g, 3)
    mm = d.model_mesh(geo, 0.1 / 50)
    # Read from the features, and from the mesh alone (as an imported part's holes are).
    for part in (g, part_file(3)):
        texts = [t[0] for t in d.render(s, part, mm=mm, geo=geo).texts]
        assert "\u230020" in texts
        assert not [t for t in texts if t.startswith("\u230080")]


def test_the_round_ends_of_a_keyway_seen_from_above_are_arcs(tmp_path):
    # The keyway's top edges lie on the shaft, no circles in space, but seen from above they
    # are half circles: they were chains of lines, with the floor's half circles under them
    # drawn hidden.
    ezdxf = pytest.importorskip("ezdxf")
    shaft = {"plane": "YZ", "offset": 0.0, "entities": [{"type": "circle", "xc": 0, "yc": 0, "r": 0.01}]}
    key = {"type": "slot", "x1": 0.02, "y1": 0, "x2": 0.05, "y2": 0, "r": 0.003}
    g = part_file(3, _extrude("Shaft", shaft, 0.08), _extrude("Key", _sketched(0.01, key), 0.003, op="cut"))
    s = d.new_spec("Shaft")
    s["views"] = ["top"]
    s["scale"] = [1, 1]
    d.save(d.render(s, g), str(tmp_path / "shaft.dxf"))
    arcs = [(e.dxf.layer, round(e.dxf.radius, 3)) for e in ezdxf.readfile(tmp_path / "shaft.dxf").modelspace().query("ARC")]
    assert sorted(arcs) == [("VISIBLE", 3.0), ("VISIBLE", 3.0)]
