"""Parts built from their descriptions measured by Gmsh's own OpenCASCADE kernel: every
profile of a sketch becomes material or removes it, and the built part keeps no face that
bounds no solid."""

import math

import numpy as np
import pytest

from kelmora import drawing, partfile as pf

from geometry_support import GMSH, write_script
from part_support import block, chain, circle, extrude, feat, points, rect, spec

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
    "extruded boss": (spec(3, extrude("Boss", BOSSES, 0.005)), 3, 2, 2 * 0.02 * 0.01 * 0.005),
    "extruded cut": (spec(3, block(), extrude("Pockets", POCKETS, 0.01, op="cut", reverse=True)), 3, 1,
                     BLOCK - 2 * 0.02 * 0.01 * 0.01),
    "revolved boss": (spec(3, feat("revolve", "Rings", sketch=RINGS, axis="v")), 3, 2, RING_VOLUME),
    "revolved cut": (spec(3, block(x=-0.07, z=-0.07, dx=0.14, dy=0.03, dz=0.14),
                          feat("revolve", "Grooves", op="cut", sketch=RINGS, axis="v")), 3, 3,
                     0.14 * 0.03 * 0.14 - RING_VOLUME),
    "swept": (spec(3, feat("sweep", "Tubes", sketch=TUBES, path=chain([(0, 0), (0.1, 0)]))), 3, 2,
              math.pi * (0.005 ** 2 + 0.004 ** 2) * 0.1),
    "extruded profile": (spec(3, feat("sketch", "Plates", sketch=BOSSES),
                              extrude={"on": True, "depth": 0.005, "layers": 0}), 3, 2, 2 * 0.02 * 0.01 * 0.005),
    "sketch region in 2D": (spec(2, feat("sketch", "Plates", sketch=BOSSES)), 2, 2, 2 * 0.02 * 0.01),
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
    "plate with pocket and holes": spec(
        3, block(dz=0.01), extrude("Pocket", rect(0.01, 0.01, 0.05, 0.03, offset=0.01), 0.004, op="cut", reverse=True),
        feat("hole", "Holes", sketch=points([(0.07, 0.02), (0.08, 0.045)], offset=0.01), size="M6", end="through")),
    "flanged bracket": spec(
        3, block(dx=0.08, dy=0.04, dz=0.006),
        extrude("Flanges", two((0, 0, 0.008, 0.04), (0.072, 0, 0.08, 0.04), offset=0.006), 0.03),
        feat("hole", "Bores", sketch=points([(0.03, 0.02), (0.05, 0.02)], offset=0.006), size="M8", end="through")),
    "turned shaft": spec(3, feat("revolve", "Shaft", sketch=stepped_shaft(), axis="v")),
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
