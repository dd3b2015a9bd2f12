"""A flanged bracket modelled from sketches, with an R2 fillet where its round boss meets the
plate, meshed by gmsh for the drawing and the 3D view: the surface is closed and encloses the
modeller's own volume, and the drawing gets its section and detail views."""

import collections
import os

import numpy as np
import pytest

from kelmora import drawing as d

from geometry_support import GMSH
from part_support import filleted_bracket as bracket

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")


def occ_volume(lines, tmp_path):
    """The volume of the script's solids as OpenCASCADE measures it (python3-gmsh)."""
    gmsh = pytest.importorskip("gmsh")
    path = os.path.join(tmp_path, "part.geo")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    gmsh.initialize()
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.open(path)
        return sum(gmsh.model.occ.getMass(3, t) for _, t in gmsh.model.occ.getEntities(3))
    finally:
        gmsh.finalize()


def edge_uses(mm):
    """How many times each mesh edge is used, counted over the triangles with coincident
    nodes taken as one: {uses: number of edges}. A closed surface uses every edge twice."""
    key = np.round(mm.nodes / mm.size * 1e8).astype(np.int64)
    _, merged = np.unique(key, axis=0, return_inverse=True)
    t = merged.ravel()[mm.triangles()]
    edges = np.sort(np.concatenate([t[:, [0, 1]], t[:, [1, 2]], t[:, [2, 0]]]), axis=1)
    return collections.Counter(collections.Counter(map(tuple, edges)).values())


@pytest.fixture(scope="module")
def geo():
    return d.part_geometry(bracket(), 3)


def test_filleted_part_is_closed_and_holds_the_modellers_volume(geo, tmp_path):
    mm = d.model_mesh(geo, 0.12 / 14, curvature=48)
    assert set(edge_uses(mm)) == {2}
    volume = occ_volume(geo._lines, tmp_path)
    # plate 120 x 80 x 10 less its corners, boss, fillet ring, less the holes: about 102.5 cm^3
    assert volume == pytest.approx(1.0253e-4, rel=1e-3)
    assert d.mass_properties(mm)["volume"] == pytest.approx(volume, rel=5e-4)
    # The fillet is a true torus between true cylinders, and both meshed.
    assert any("Circle(kc) = {0.0, 0.0, 0.0, 0.015}" in line for line in geo._lines)


def sectioned_sheet(geo):
    s = d.new_spec("Bracket")
    s["views"] = ["front", "top", "right"]
    # Through the middle of the boss, seen from the side: the cut crosses the fillet ring.
    s["sections"] = [{"label": "A", "view": "top", "axis": "v", "at": 0.0}]
    s["details"] = [{"label": "B", "view": "sec_A", "centre": [0.016, 0.011], "r": 0.005, "mag": 4}]
    return d.render(s, bracket(), geo=geo)


def test_filleted_part_gets_its_section_and_detail_views(geo):
    sheet = sectioned_sheet(geo)
    assert {"sec_A", "det_B"} <= set(sheet.views)
    assert sheet.views["sec_A"]["projection"].hatch
    assert sheet.views["det_B"]["projection"].visible


def test_a_face_gmsh_cannot_close_is_meshed_on_the_healed_model(geo, tmp_path):
    # Gmsh makes a Disk of equal radii an ellipse: the boss's side and its fillet are then
    # B-spline patches, and the cut through the boss leaves a face Gmsh 4.8 cannot mesh
    # ("Impossible to mesh periodic surface") until the model is read back healed.
    lines = [line if "Circle(kc) = {0.0, 0.0, 0.0, 0.015}" not in line else
             "t = news; Disk(t) = {0.0, 0.0, 0.0, 0.015, 0.015}; " + line.split("; ")[-1]
             for line in geo._lines]
    assert lines != geo._lines
    elliptic = d.part_geometry(bracket(), 3)
    elliptic._lines[:] = lines
    cut = ((0.0, 0.0, 0.0), (1.0, 0.0, 0.0))
    mm = d.model_mesh(elliptic, 0.0024, cut=cut)
    kept = occ_volume(lines + [
        "bodies[] = Volume{:}; cutbox = newv; Box(cutbox) = {-0.48, -0.48, -0.96, 0.96, 0.96, 0.96};",
        "Rotate {{0.0, 1.0, 0.0}, {0, 0, 0}, 1.5707963267948966} { Volume{cutbox}; }",
        "BooleanIntersection{ Volume{bodies[]}; Delete; }{ Volume{cutbox}; Delete; }"], tmp_path)
    assert kept == pytest.approx(5.13e-5, rel=2e-3)
    assert d.mass_properties(mm)["volume"] == pytest.approx(kept, rel=1e-3)


def test_the_fillet_s_outline_in_the_side_view_is_one_arc_a_side(geo):
    # The R2 fillet at the boss's foot (boss r 15, plate top at z = 10) seen from the side: its
    # outline is a quarter of its tube's circle on either side, drawn once, not a tangle of
    # short pieces flickering between visible and hidden.
    mm = d.model_mesh(geo, 0.12 / 50)
    right = d.project(mm, "right")

    def in_band(P):
        return (P[:, 1] > 0.0099).all() and (P[:, 1] < 0.0121).all() and (np.abs(P[:, 0]) > 0.0149).all() \
            and (np.abs(P[:, 0]) < 0.0171).all()
    arcs = [P for P in right.visible if in_band(P) and len(P) > 2]  # (the boss's foot, seen edge-on, a line)
    assert len(arcs) == 2
    for P, side in zip(sorted(arcs, key=lambda P: P[0, 0]), (-1, 1)):
        r = np.hypot(P[:, 0] - side * 0.017, P[:, 1] - 0.012)
        assert np.allclose(r, 0.002, atol=6e-5) and np.ptp(P[:, 1]) == pytest.approx(0.002, abs=1e-4)
    assert not any(in_band(P) and np.ptp(P[:, 0]) < 0.01 for P in right.hidden + right.tangent)
    # Where the fillet meets the boss, a tangent edge however coarse the fillet's facets: a thin
    # line across the boss, not an outline.
    foot = [P for P in right.tangent if np.allclose(P[:, 1], 0.012, atol=1e-6)]
    assert [np.round(np.sort(P[[0, -1], 0]), 6).tolist() for P in foot] == [[-0.015, 0.015]]
    assert not any(np.allclose(P[:, 1], 0.012, atol=1e-6) for P in right.visible)
