"""Outlines of round faces as a workshop reads them: a bore's hidden sides in the side views,
also where the builder splits its cylinder in two faces, and the outlines of cylinders and cones
seen askew on their true straight lines, not on their facets; the DXF draws the bore's sides
as hidden lines."""

import os

import numpy as np
import pytest

from kelmora import drawing as d, sketch

from geometry_support import GMSH
from part_support import feat, part_file

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")


def plate(bore):
    """An 80 x 40 x 10 mm plate with a hole of 14 mm at (25, 20), drawn as one circle or as two
    half circles (which the builder makes two half cylinders)."""
    sk = sketch.new("XY", 0.0)
    sketch.rectangle(sk, 0, 0, 0.08, 0.04)
    if bore == "circle":
        sketch.circle(sk, 0.025, 0.02, 0.007)
    else:
        c, a, b = (sketch.add_point(sk, x, 0.02) for x in (0.025, 0.032, 0.018))
        sketch.add_arc(sk, c, a, b)
        sketch.add_arc(sk, c, b, a)
    return part_file(3, feat("extrude", "Plate", sketch=sk, depth=0.01, mode="blind", reverse=False))


@pytest.fixture(scope="module", params=["circle", "two arcs"])
def plate_sheet(request, tmp_path_factory):
    s = d.new_spec("Plate")
    s["views"] = ["front", "top", "right"]
    sheet = d.render(s, plate(request.param))
    path = tmp_path_factory.mktemp("plate") / "plate.dxf"
    d.save(sheet, str(path))
    return sheet, path


@pytest.mark.parametrize("view, sides", [("front", (0.018, 0.032)), ("right", (0.013, 0.027))])
def test_a_bores_sides_are_hidden_lines_the_whole_depth_of_the_plate(plate_sheet, view, sides):
    p = plate_sheet[0].views[view]["projection"]
    hidden = sorted(p.hidden, key=lambda h: h[:, 0].mean())
    assert len(hidden) == 2
    for h, x in zip(hidden, sides):
        assert np.allclose(h[:, 0], x, rtol=0, atol=1e-12)
        assert h[:, 1].min() == pytest.approx(0, abs=1e-12) and h[:, 1].max() == pytest.approx(0.01, abs=1e-12)


def test_the_dxf_draws_the_bores_sides_dashed(plate_sheet):
    ezdxf = pytest.importorskip("ezdxf")
    sheet, path = plate_sheet
    doc = ezdxf.readfile(str(path))
    v = sheet.views["front"]
    want = [v["origin"][0] + v["scale"] * x for x in (0.018, 0.032)]
    hidden = [e for e in doc.modelspace().query("LINE") if e.dxf.layer == "HIDDEN"]
    assert doc.layers.get("HIDDEN").dxf.linetype == "DASHED"
    for x in want:
        side = [e for e in hidden if abs(e.dxf.start.x - x) < 1e-6 and abs(e.dxf.end.x - x) < 1e-6]
        assert len(side) == 1
        assert abs(side[0].dxf.start.y - side[0].dxf.end.y) == pytest.approx(v["scale"] * 0.01, abs=1e-6)


# A pin ending in a cone, turned about one tilted axis and seen askew.
AXIS = np.array([0.3, 0.2, 1.0]) / np.linalg.norm([0.3, 0.2, 1.0])
BASE = np.zeros(3)
PIN, CONE = 0.012, (0.012, 0.004)  # radius; radii at its foot and its tip
PART = part_file(3, feat("cylinder", "Pin", x=0, y=0, z=0, ax=-0.03 * AXIS[0], ay=-0.03 * AXIS[1], az=-0.03 * AXIS[2],
                    r=PIN),
            feat("cone", "Tip", x=0, y=0, z=0, ax=0.02 * AXIS[0], ay=0.02 * AXIS[1], az=0.02 * AXIS[2], r1=CONE[0],
                 r2=CONE[1]))


def on_outline(P, towards):
    """Per point of a piece: its distance from the pin's surface (a piece mostly below the
    base) or the cone's (above) and the cosine of that surface's normal with the view."""
    t = (P - BASE) @ AXIS
    radial = (P - BASE) - np.outer(t, AXIS)
    rho = np.linalg.norm(radial, axis=1)
    slope = np.full(len(P), 0.0 if np.median(t) < 0 else (CONE[1] - CONE[0]) / 0.02)
    want = PIN + slope * t
    normal = radial / rho[:, None] - np.outer(slope, AXIS)
    normal /= np.linalg.norm(normal, axis=1)[:, None]
    return np.abs(rho - want), np.abs(normal @ towards)


@pytest.fixture(scope="module")
def pin_mesh():
    return d.model_mesh(d.part_geometry(PART, 3), 0.001)


@pytest.mark.parametrize("view", ["iso", "front", "right"])
def test_cylinder_and_cone_outlines_seen_askew_are_their_true_straight_lines(pin_mesh, view):
    mm = pin_mesh
    towards = np.asarray(d.view_axes(view)[2], float)
    p = d.project(mm, view)
    outlines = []
    for piece in p.visible3d:
        off, cos = on_outline(piece, towards)
        t = (piece - BASE) @ AXIS
        # the pieces along the pin's or the cone's side (not their rims, whose points all
        # stand at one place along the axis)
        if off.max() < 1e-6 and np.ptp(t) > 0.005:
            outlines.append((piece, cos))
    # two a side: the pin's and the cone's, each whole
    assert len(outlines) == 4
    for piece, cos in outlines:
        assert cos.max() < 1e-9
        d2 = piece[-1] - piece[0]
        assert np.allclose(np.cross(piece - piece[0], d2), 0, atol=1e-12)


@pytest.mark.parametrize("view", ["iso", "front", "right"])
def test_a_round_part_seen_askew_measures_its_true_extent(pin_mesh, view):
    """Its rims are ellipses on the view, drawn from the exact circles: the view reaches as far
    as the part does, not short by the facets' sagitta."""
    axes = [np.asarray(a, float) for a in d.view_axes(view)]
    lo, hi = np.full(2, np.inf), np.full(2, -np.inf)
    for t, r in ((-0.03, PIN), (0.0, CONE[0]), (0.02, CONE[1])):
        for k, w in enumerate(axes[:2]):
            c, reach = BASE @ w + t * (AXIS @ w), r * np.sqrt(1 - (AXIS @ w) ** 2)
            lo[k], hi[k] = min(lo[k], c - reach), max(hi[k], c + reach)
    assert np.allclose(d.project(pin_mesh, view).bbox(), [lo, hi], rtol=0, atol=1e-9)


def test_a_rim_seen_askew_inside_a_counterbore_shows_through_its_mouth():
    """The drilled hole's rim on the counterbore's floor, seen from above at an angle: its far
    side shows through the counterbore's mouth, not hidden by the facets of the faces it
    bounds (its exact points stand off them)."""
    from part_support import machined_bracket
    mm = d.model_mesh(d.part_geometry(machined_bracket(), 3), 0.12 / 50)
    seen = 0.0
    for piece in d.project(mm, "iso").visible3d:
        rho = np.hypot(piece[:, 0] - 0.06, piece[:, 1] - 0.03)
        if np.allclose(piece[:, 2], 0.012, atol=1e-9) and np.allclose(rho, 0.0045, atol=1e-9):
            seen += np.linalg.norm(np.diff(piece, axis=0), axis=1).sum()
    # the arc of it seen past the mouth's near edge: 4.2 mm of its 28
    assert seen == pytest.approx(0.0042, abs=0.0003)


HAMMER = "/usr/share/opencascade/data/iges/hammer.iges"


@pytest.mark.skipif(not os.path.exists(HAMMER), reason="the modelling kernel's sample parts are not installed")
def test_an_outline_along_the_edge_where_two_halves_meet_is_drawn():
    """The sample hammer's handle is two faces split where they turn away from the front view
    (and its neck where they turn away from the side): the edge between them, not drawn as a
    seam, was the only outline there, so the front view showed no handle at all."""
    import kelmora
    geo = kelmora.open_geometry(HAMMER)
    mm = d.model_mesh(geo, 38.43 / 50)
    for view, (lo, hi) in (("front", (-5, 10)), ("right", (15, 20))):
        # The height the visible lines cover between lo and hi: both sides all the way.
        covered = 0.0
        for P in d.project(mm, view).visible:
            a, b = np.minimum(P[:-1, 1], P[1:, 1]), np.maximum(P[:-1, 1], P[1:, 1])
            covered += np.clip(np.minimum(b, hi) - np.maximum(a, lo), 0, None).sum()
        assert covered == pytest.approx(2 * (hi - lo), rel=0.02), view
