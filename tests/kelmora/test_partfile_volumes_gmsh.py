"""Parts built from their descriptions measured by Gmsh's own OpenCASCADE kernel: every
profile of a sketch becomes material or removes it, and the built part keeps no face that
bounds no solid."""

import math

import numpy as np
import pytest

from kelmora import drawing, partfile as pf, sketch

from geometry_support import GMSH, write_script
from part_support import block, chain, circle, extrude, feat, points, rect, part_file

gmsh = pytest.importorskip("gmsh")
pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")


def measured(g, folder, dim=3):
    """(volume or area, number of solids or faces, faces that bound no solid) of the built part."""
    geo, _ = pf.geometry_from_spec(g, dim)
    path = write_script(str(folder), geo)
    gmsh.initialize()
    try:
        gmsh.option.setNumber("General.Verbosity", 0)
        gmsh.open(path)
        top = gmsh.model.occ.getEntities(dim)
        amount = sum(gmsh.model.occ.getMass(dim, t) for _, t in top)
        bounding = {abs(t) for _, t in gmsh.model.getBoundary(top, oriented=False)} if dim == 3 and top else set()
        loose = [t for _, t in gmsh.model.occ.getEntities(2) if t not in bounding] if dim == 3 else []
        return amount, len(top), len(loose)
    finally:
        gmsh.finalize()


def two(first, second, plane="XY", offset=0.0):
    """A sketch of two separate rectangles (x0, y0, x1, y1)."""
    sk = rect(*first, plane=plane, offset=offset)
    sk["entities"] += rect(*second)["entities"]
    return sk


BLOCK = 0.1 * 0.06 * 0.03
BOSSES = two((0, 0, 0.02, 0.01), (0.03, 0, 0.05, 0.01))
POCKETS = two((0.01, 0.01, 0.03, 0.02), (0.05, 0.01, 0.07, 0.02), offset=0.03)
RINGS = two((0.02, 0, 0.04, 0.03), (0.05, 0, 0.06, 0.03))
RING_VOLUME = math.pi * (0.04 ** 2 - 0.02 ** 2 + 0.06 ** 2 - 0.05 ** 2) * 0.03
TUBES = circle(0, 0, 0.005, plane="YZ")
TUBES["entities"] += circle(0.02, 0, 0.004)["entities"]

# Each kind that takes a sketch profile, with a sketch of two separate profiles, against the
# volume by hand: (description, dimension, solids, volume or area). The grooves run through
# the block's height and leave a core, a ring and the rest.
KINDS = {
    "extruded boss": (part_file(3, extrude("Boss", BOSSES, 0.005)), 3, 2, 2 * 0.02 * 0.01 * 0.005),
    "extruded cut": (part_file(3, block(), extrude("Pockets", POCKETS, 0.01, op="cut", reverse=True)), 3, 1,
                     BLOCK - 2 * 0.02 * 0.01 * 0.01),
    "revolved boss": (part_file(3, feat("revolve", "Rings", sketch=RINGS, axis="v")), 3, 2, RING_VOLUME),
    "revolved cut": (part_file(3, block(x=-0.07, z=-0.07, dx=0.14, dy=0.03, dz=0.14),
                          feat("revolve", "Grooves", op="cut", sketch=RINGS, axis="v")), 3, 3,
                     0.14 * 0.03 * 0.14 - RING_VOLUME),
    "swept": (part_file(3, feat("sweep", "Tubes", sketch=TUBES, path=chain([(0, 0), (0.1, 0)]))), 3, 2,
              math.pi * (0.005 ** 2 + 0.004 ** 2) * 0.1),
    "extruded profile": (part_file(3, feat("sketch", "Plates", sketch=BOSSES),
                              extrude={"on": True, "depth": 0.005, "layers": 0}), 3, 2, 2 * 0.02 * 0.01 * 0.005),
    "sketch region in 2D": (part_file(2, feat("sketch", "Plates", sketch=BOSSES)), 2, 2, 2 * 0.02 * 0.01),
}


@pytest.mark.parametrize("kind", KINDS)
def test_every_profile_of_a_sketch_is_built(kind, tmp_path):
    g, dim, solids, expected = KINDS[kind]
    amount, n, loose = measured(g, tmp_path, dim)
    assert (n, loose) == (solids, 0)
    assert amount == pytest.approx(expected, rel=1e-9)


# ---- mass properties -----------------------------------------------------------------------

def occ_mass(g, folder):
    """(volume, centre, inertia tensor about the centre) of the built part by OpenCASCADE."""
    geo, _ = pf.geometry_from_spec(g, 3)
    path = write_script(str(folder), geo)
    gmsh.initialize()
    try:
        gmsh.option.setNumber("General.Verbosity", 0)
        gmsh.open(path)
        V, first, second = 0.0, np.zeros(3), np.zeros((3, 3))
        for _, t in gmsh.model.occ.getEntities(3):
            v = gmsh.model.occ.getMass(3, t)
            c = np.array(gmsh.model.occ.getCenterOfMass(3, t))
            i = np.array(gmsh.model.occ.getMatrixOfInertia(3, t)).reshape(3, 3)
            V, first = V + v, first + v * c
            second += i - v * (c @ c * np.eye(3) - np.outer(c, c))  # about the origin
        G = first / V
        return V, G, second + V * (G @ G * np.eye(3) - np.outer(G, G))
    finally:
        gmsh.finalize()


def stepped_shaft():
    """A turned shaft: 20 mm across for 40 mm, then 12 mm across to 100 mm, about y."""
    return chain([(0, 0), (0.01, 0), (0.01, 0.04), (0.006, 0.04), (0.006, 0.1), (0, 0.1)], closed=True)


PARTS = {
    "plate with pocket and holes": part_file(
        3, block(dz=0.01), extrude("Pocket", rect(0.01, 0.01, 0.05, 0.03, offset=0.01), 0.004, op="cut", reverse=True),
        feat("hole", "Holes", sketch=points([(0.07, 0.02), (0.08, 0.045)], offset=0.01), size="M6", end="through")),
    "flanged bracket": part_file(
        3, block(dx=0.08, dy=0.04, dz=0.006),
        extrude("Flanges", two((0, 0, 0.008, 0.04), (0.072, 0, 0.08, 0.04), offset=0.006), 0.03),
        feat("hole", "Bores", sketch=points([(0.03, 0.02), (0.05, 0.02)], offset=0.006), size="M8", end="through")),
    "turned shaft": part_file(3, feat("revolve", "Shaft", sketch=stepped_shaft(), axis="v")),
    "square to round transition": part_file(3, feat("loft", "Transition", sections=[
        rect(-0.02, -0.02, 0.02, 0.02), circle(0, 0, 0.015, offset=0.04)])),
}


@pytest.mark.parametrize("part", PARTS)
def test_mass_properties_agree_with_the_modeller(part, tmp_path):
    # The part meshed as the mass-properties window meshes it: elements of a fortieth of the
    # part's size, 90 per turn of a curved edge.
    g = PARTS[part]
    lo, hi = (np.asarray(x, float) for x in pf.body_bbox(g, 3))
    size = float(np.max(hi - lo))
    mm = drawing.model_mesh(drawing.part_geometry(g), size / 40, curvature=90)
    V, G, inertia = occ_mass(g, tmp_path / "occ")
    mp = drawing.mass_properties(mm, 2700.0)
    assert mp["volume"] == pytest.approx(V, rel=5e-4)
    assert np.allclose(mp["centre"], G, rtol=0, atol=5e-4 * size)
    assert np.allclose(mp["inertia"], 2700.0 * inertia, rtol=0, atol=5e-4 * np.abs(2700.0 * inertia).max())


# ---- lofts ---------------------------------------------------------------------------------

def occ_loft(sections, ruled=False):
    """(volume, centre) of Gmsh's own OpenCASCADE loft through wires built by hand, each a
    list of edges ("line", a, b), ("arc", a, centre, b) or ("spline", points), in metres,
    started and run round so that they pair."""
    gmsh.initialize()
    try:
        gmsh.option.setNumber("General.Verbosity", 0)
        occ = gmsh.model.occ
        wires = []
        for edges in sections:
            curves = []
            for kind, *pts in edges:
                pts = pts[0] if kind == "spline" else pts
                tags = [occ.addPoint(*p) for p in pts]
                add = {"line": occ.addLine, "arc": occ.addCircleArc}.get(kind)
                curves.append(add(*tags) if add else occ.addSpline(tags))
            wires.append(occ.addWire(curves))
        (_, t), = occ.addThruSections(wires, makeRuled=ruled)
        occ.synchronize()
        return occ.getMass(3, t), np.array(occ.getCenterOfMass(3, t))
    finally:
        gmsh.finalize()


MM = 1e-3


def ring(points):
    """Lines through the points (mm) and back to the first."""
    p = [tuple(MM * x for x in q) for q in points]
    return [("line", a, b) for a, b in zip(p, p[1:] + p[:1])]


def on_circle(r, degrees, o=(0, 0, 0), u=(1, 0, 0), v=(0, 1, 0)):
    """The point (mm) at the angle on a circle of radius r about o in the plane of u and v."""
    t = math.radians(degrees)
    return tuple(c + r * (math.cos(t) * a + math.sin(t) * b) for c, a, b in zip(o, u, v))


def arcs(r, degrees, **plane):
    """A circle cut into arcs at the angles (counter-clockwise), in metres."""
    o = tuple(MM * c for c in plane.get("o", (0, 0, 0)))
    pts = [tuple(MM * c for c in on_circle(r, a, **plane)) for a in degrees]
    return [("arc", a, o, b) for a, b in zip(pts, pts[1:] + pts[:1])]


def corners(r, degrees, z):
    return ring([on_circle(r, a, (0, 0, z)) for a in degrees])


def regular(n, r, angle, offset=0.0):
    return {"plane": "XY", "offset": offset,
            "entities": [{"type": "regular", "xc": 0, "yc": 0, "r": r, "n": n, "angle": angle}]}


def ellipse_points(a, b, z, n=48):
    return [(a * math.cos(2 * math.pi * k / n), b * math.sin(2 * math.pi * k / n), z) for k in range(n)]


def ellipse(a, b, offset):
    """A sketch of one closed spline through 48 points of an ellipse, from (a, 0)."""
    sk = sketch.new("XY", offset)
    sketch.add_spline(sk, [sketch.add_point(sk, x, y) for x, y, _ in ellipse_points(a, b, 0)], closed=True)
    return sk


TILTED = feat("plane", "Tilted", how="angle", base="XY", axis="u", angle=20, distance=0.04)
# Its frame: u along x, v and the normal turned by 20 degrees about x, 40 mm out along the normal.
T_U, T_V = (1, 0, 0), (0, math.cos(math.radians(20)), math.sin(math.radians(20)))
T_O = (0, -40 * math.sin(math.radians(20)), 40 * math.cos(math.radians(20)))
# A plane at z = 40 mm whose normal points down (the sketch on it runs the other way round).
DOWN = feat("plane", "Down", how="points", p1=[0, 0, 0.04], p2=[0, 1, 0.04], p3=[1, 0, 0.04])
SQUARE = rect(-0.02, -0.02, 0.02, 0.02)
SQUARE_RING = ring([(-20, -20, 0), (20, -20, 0), (20, 20, 0), (-20, 20, 0)])
QUARTERS = [-135, -45, 45, 135]
SLOT = {"plane": "XY", "offset": 0.03,
        "entities": [{"type": "slot", "x1": -0.01, "y1": 0, "x2": 0.01, "y2": 0, "r": 0.008}]}

def loft(*sections, planes=(), ruled=False):
    return [*planes, feat("loft", "L", ruled=ruled, sections=list(sections))]


THREE = (SQUARE, circle(0, 0, 0.01, offset=0.02), rect(-0.015, -0.015, 0.015, 0.015, offset=0.04))
THREE_RINGS = [SQUARE_RING, arcs(10, QUARTERS, o=(0, 0, 20)),
               ring([(-15, -15, 40), (15, -15, 40), (15, 15, 40), (-15, 15, 40)])]

# Lofts of sections with different starts, directions and edge counts, each against the loft
# OpenCASCADE makes through the same sections matched by hand: (features, hand-matched wires).
LOFTS = {
    # The circle as sketched starts at 0 degrees: the loft came out an hourglass of 16,247 mm^3.
    "square to circle": (loft(SQUARE, circle(0, 0, 0.015, offset=0.04)),
                         [SQUARE_RING, arcs(15, QUARTERS, o=(0, 0, 40))]),
    "square to circle on a plane facing down": (loft(SQUARE, circle(0, 0, 0.015, plane="Down"), planes=[DOWN]),
                                                [SQUARE_RING, arcs(15, QUARTERS, o=(0, 0, 40))]),
    "square to circle on a tilted plane": (loft(SQUARE, circle(0, 0, 0.015, plane="Tilted"), planes=[TILTED]),
                                           [SQUARE_RING, arcs(15, QUARTERS, o=T_O, u=T_U, v=T_V)]),
    "circle to ellipse": (loft(circle(0, 0, 0.015), ellipse(0.02, 0.01, 0.04)),
                          [arcs(15, [0, 90, 180, 270]),
                           [("spline", [tuple(MM * c for c in p) for p in (ellipse_points(20, 10, 40) * 2)[k:k + 13]])
                            for k in (0, 12, 24, 36)]]),
    "triangle to hexagon": (loft(regular(3, 0.02, 90), regular(6, 0.015, 30, offset=0.04)),
                            [ring([on_circle(20 if k % 2 == 0 else 10, 90 + 60 * k) for k in range(6)]),
                             corners(15, [90 + 60 * k for k in range(6)], 40)]),
    "rectangle to slot": (loft(rect(-0.01, -0.008, 0.01, 0.008), SLOT),
                          [ring([(-10, -8, 0), (10, -8, 0), (10, 0, 0), (10, 8, 0), (-10, 8, 0), (-10, 0, 0)]),
                           [("line", (-0.01, -0.008, 0.03), (0.01, -0.008, 0.03))] +
                           arcs(8, [-90, 0, 90], o=(10, 0, 30))[:2] +
                           [("line", (0.01, 0.008, 0.03), (-0.01, 0.008, 0.03))] +
                           arcs(8, [90, 180, 270], o=(-10, 0, 30))[:2]]),
    "square to a square turned by 60 degrees": (loft(regular(4, 0.02, 45), regular(4, 0.015, -15, offset=0.04)),
                                                [corners(20, [45, 135, 225, 315], 0),
                                                 corners(15, [75, 165, 255, 345], 40)]),
    "square to circle to square": (loft(*THREE), THREE_RINGS),
    "square to circle to square, ruled": (loft(*THREE, ruled=True), THREE_RINGS),
}


@pytest.mark.parametrize("case", LOFTS)
def test_lofts_agree_with_opencascade_through_matched_sections(case, tmp_path):
    features, wires = LOFTS[case]
    V, G, _ = occ_mass(part_file(3, *features), tmp_path)
    V0, G0 = occ_loft(wires, features[-1]["params"]["ruled"])
    assert V == pytest.approx(V0, rel=1e-7)
    assert np.allclose(G, G0, rtol=0, atol=1e-9)
