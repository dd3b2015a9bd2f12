"""Fillets and chamfers on a part whose earlier features change: the picked edges are found
again by what they are (kind, direction, the faces they join) and the stored box only chooses
among the curves that fit; an edge that is gone stops the build with a message that names the
feature and the edge, without the kernel's own words. Built and measured with the real gmsh."""
import math
import os
import tempfile

import numpy as np
import pytest

from kelmora import drawing
from kelmora import partfile as pf
from kelmora.gui import design as D

from geometry_support import GMSH
from part_support import circle, extrude, feat, points, rect, part_file

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

L, W, R_POCKET, H_POCKET, R_HOLE, R_FILLET = 0.08, 0.05, 0.01, 0.008, 0.003, 0.005
HOLES = [(0.015, 0.012), (0.04, 0.012), (0.065, 0.012)]


def plate(depth=0.02, length=L, hole_x=0.015, r_pocket=R_POCKET):
    """The block, a pocket in its top, a hole patterned three times along x."""
    return [extrude("Block", rect(0, 0, length, W), depth),
            extrude("Pocket", circle(length / 2, 0.032, r_pocket, offset=depth), H_POCKET, op="cut", reverse=True),
            feat("hole", "Hole", sketch=points([(hole_x, 0.012)], offset=depth), size="custom",
                 diameter=2 * R_HOLE, end="through"),
            feat("pattern_linear", "Row", source="Hole", dx=1.0, dy=0.0, dz=0.0, spacing=0.025, count=3)]


def built(features, fine=False):
    geo, _ = pf.geometry_from_spec(part_file(3, *features), 3)
    return drawing.model_mesh(geo, 0.002 if fine else 0.004, curvature=90 if fine else 28)


def picks(mm, chosen):
    """(boxes, traits) of the curves of mm that `chosen(points)` accepts, as the property panel
    stores them."""
    tags = [t for t, polys in mm.curves.items()
            if chosen(mm.nodes[np.concatenate([np.asarray(p, int) for p in polys])])]
    return [D.curve_box(mm, t) for t in tags], [D.curve_traits(mm, t) for t in tags]


def vertical_corner(P):
    return np.ptp(P[:, 0]) < 1e-9 and np.ptp(P[:, 1]) < 1e-9 and np.ptp(P[:, 2]) > 0.01 and \
        (P[0, 0] < 1e-9 or P[0, 0] > 0.079) and (P[0, 1] < 1e-9 or P[0, 1] > 0.049)


def fillet(boxes, traits, **extra):
    q = {"radius": R_FILLET, "edges": boxes, "edge_traits": traits}
    q.update(extra)
    return {"name": "Fillet 1", "kind": "fillet", "op": "modify", "params": q}


def hand(depth, length=L, hole_x=0.015, r_pocket=R_POCKET):
    """Volume and centre of mass of the filleted plate, by hand: the prism (block less corners
    and holes, the same at every height) less the pocket."""
    corner = (1 - math.pi / 4) * R_FILLET ** 2  # the corners' centres of mass sum to 2 L and 2 W
    a_block, a_hole = length * W, math.pi * R_HOLE ** 2
    xs = [hole_x + 0.025 * i for i in range(3)]
    area = a_block - 4 * corner - 3 * a_hole
    mx = a_block * length / 2 - a_hole * sum(xs) - corner * 2 * length
    my = a_block * W / 2 - 3 * a_hole * 0.012 - corner * 2 * W
    v_pocket = math.pi * r_pocket ** 2 * H_POCKET
    v = area * depth - v_pocket
    centre = [(mx * depth - v_pocket * length / 2) / v, (my * depth - v_pocket * 0.032) / v,
              (area * depth * depth / 2 - v_pocket * (depth - H_POCKET / 2)) / v]
    return v, np.array(centre)


def test_fillets_follow_the_common_edits_and_measure_as_by_hand():
    boxes, traits = picks(built(plate()), vertical_corner)
    assert len(boxes) == 4 and all(t["kind"] == "line" and len(t["sides"]) == 2 for t in traits)
    for edit, keywords in [("as picked", {}), ("deeper block", {"depth": 0.025}),
                           ("longer block", {"length": 0.1}), ("hole moved", {"hole_x": 0.012}),
                           ("wider pocket", {"r_pocket": 0.012})]:
        mm = built(plate(**keywords) + [fillet(boxes, traits)], fine=True)
        m = drawing.mass_properties(mm)
        v, centre = hand(keywords.get("depth", 0.02), keywords.get("length", L), keywords.get("hole_x", 0.015),
                         keywords.get("r_pocket", R_POCKET))
        assert m["volume"] == pytest.approx(v, rel=2e-3), edit
        assert np.allclose(m["centre"], centre, atol=5e-5), edit


def test_chamfers_follow_too():
    boxes, traits = picks(built(plate()), vertical_corner)
    bevel = fillet(boxes, traits, distance=0.004)
    bevel["kind"] = "chamfer"
    m = drawing.mass_properties(built(plate(depth=0.025) + [bevel], fine=True))
    v, _ = hand(0.025)
    # A 4 mm chamfer takes a triangle of 8 mm^2 where an R5 fillet takes 5.37 mm^2.
    v += 4 * ((1 - math.pi / 4) * R_FILLET ** 2 - 0.004 ** 2 / 2) * 0.025
    assert m["volume"] == pytest.approx(v, rel=2e-3)


def test_boxes_alone_still_build_as_picked_and_a_lost_edge_says_which():
    boxes, traits = picks(built(plate()), vertical_corner)
    # Stored files without traits keep building while the boxes hold the edges.
    assert built(plate() + [fillet(boxes, None)]).nodes.shape[0] > 0
    with pytest.raises(RuntimeError) as err:
        built(plate(depth=0.025) + [fillet(boxes, None)])
    text = str(err.value)
    assert "fillet 'Fillet 1': edge 1 was not found where it was picked; edit the fillet 'Fillet 1' and pick the " \
        "edges again" in text
    assert "OpenCASCADE" not in text and ".geo" not in text
    # The rim of the pocket is gone with the pocket: the traits find no closed curve there.
    rim_boxes, rim_traits = picks(built(plate()), lambda P: np.ptp(P[:, 2]) < 1e-9 and P[0, 2] > 0.019 and
                                  0.019 < np.ptp(P[:, 0]) < 0.021)
    assert [t["kind"] for t in rim_traits] == ["closed"] and np.allclose(rim_traits[0]["dir"], [0, 0, 1])
    edges = boxes[:1] + rim_boxes
    with pytest.raises(RuntimeError) as err:
        built(plate()[:1] + [fillet(edges, traits[:1] + rim_traits)])
    assert "fillet 'Fillet 1': edge 2 was not found where it was picked" in str(err.value)


def test_a_radius_too_large_is_said_in_plain_words():
    boxes, traits = picks(built(plate()), vertical_corner)
    with pytest.raises(RuntimeError) as err:
        built(plate() + [fillet(boxes, traits, radius=0.03)])
    text = str(err.value)
    assert "fillet 'Fillet 1': the edges could not be rounded with this radius; try a smaller radius or fewer " \
        "edges" in text
    assert "OpenCASCADE" not in text and ".geo" not in text
    chamfer = fillet(boxes, traits, distance=0.03)
    chamfer["kind"] = "chamfer"
    chamfer["name"] = "Bevel"
    with pytest.raises(RuntimeError, match="chamfer 'Bevel': the edges could not be bevelled by this distance"):
        built(plate() + [chamfer])


def occ_faces(features):
    """(kind, area in mm^2) of every face of the built part, as OpenCASCADE reads the script."""
    import gmsh
    geo, _ = pf.geometry_from_spec(part_file(3, *features), 3)
    path = os.path.join(tempfile.mkdtemp(), "part.geo")
    geo.save_geo(path, 0.004)
    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    try:
        gmsh.open(path)
        return sorted((gmsh.model.getType(2, t), round(gmsh.model.occ.getMass(2, t) * 1e6, 3))
                      for _, t in gmsh.model.occ.getEntities(2))
    finally:
        gmsh.finalize()


def boss(name, x, y=0.03):
    return extrude(name, circle(x, y, 0.01, offset=0.01), 0.01)


PLATE = extrude("Plate", rect(0, 0, 0.06, 0.06), 0.01)
CBORE = feat("hole", "Hole", sketch=points([(0.03, 0.03)], offset=0.02), type="cbore", size="custom",
             diameter=0.006, cbore_d=0.012, cbore_depth=0.005, end="through")


def top_rim(P):
    return np.ptp(P[:, 2]) < 1e-9 and P[0, 2] > 0.0199 and np.ptp(P[:, 0]) > 0.019


def test_a_hole_cut_later_leaves_a_chamfer_on_the_edge_it_was_picked_on():
    # The boss's top rim and, once the hole cuts, the counterbore's rim: both closed, along z,
    # with their wall below. The chamfer stays on the rim the box holds.
    boxes, traits = picks(built([PLATE, boss("Boss", 0.03)]), top_rim)
    assert [t["kind"] for t in traits] == ["closed"]
    bevel = fillet(boxes, traits, distance=0.001)
    bevel["kind"] = "chamfer"
    before, after = occ_faces([PLATE, boss("Boss", 0.03), CBORE]), occ_faces([PLATE, boss("Boss", 0.03), CBORE, bevel])
    assert len(after) == len(before) + 1
    # The counterbore's wall keeps its whole height: 2 pi 6 mm x 5 mm.
    assert ("Cylinder", pytest.approx(2 * math.pi * 6 * 5, abs=1e-3)) in after


def test_an_edge_that_a_cut_splits_is_rounded_along_both_pieces():
    # The plate's front top edge, picked whole; a slot cut across it later leaves pieces of
    # 20 and 34 mm on its line, and the fillet rounds both (pi/2 x 2 mm x their lengths).
    boxes, traits = picks(built([PLATE]), lambda P: np.ptp(P[:, 1]) < 1e-9 and P[0, 1] < 1e-9 and
                          np.ptp(P[:, 2]) < 1e-9 and P[0, 2] > 0.0099)
    slot = extrude("Slot", rect(0.02, -0.01, 0.026, 0.01, offset=0.01), 0.02, op="cut", reverse=True)
    faces = occ_faces([PLATE, slot, fillet(boxes, traits, radius=0.002)])
    rounds = sorted(a for kind, a in faces if kind == "Cylinder")
    assert rounds == pytest.approx([math.pi * 20, math.pi * 34], abs=1e-3)


@pytest.mark.parametrize("edited", [
    "two bosses in the box",    # the box holds two rims alike
    "bosses moved apart",       # no rim in the box, two as near its centre
])
def test_an_edge_that_several_edges_fit_alike_stops_the_build_and_names_it(edited):
    boxes, traits = picks(built([PLATE, boss("Boss", 0.03)]), top_rim)
    if edited == "two bosses in the box":
        bosses = [boss("Boss", 0.03, 0.015), boss("Boss 2", 0.03, 0.045)]
        boxes = [[0.019, 0.004, 0.0199, 0.041, 0.056, 0.0201]]
    else:
        bosses = [boss("Boss", 0.015), boss("Boss 2", 0.045)]
    rounded = fillet(boxes, traits, radius=0.001)
    feats = [PLATE, *bosses, rounded]
    with pytest.raises(RuntimeError) as err:
        built(feats)
    assert "fillet 'Fillet 1': several edges of the part fit edge 1 equally; edit the fillet 'Fillet 1' and pick " \
        "the edges again" in str(err.value)
    # The workspace marks the fillet and says it in the user's words.
    assert D.build_problem(feats, err.value) == (3, "'Fillet 1': edge 1 now fits several edges of the part alike. "
                                                    "Edit the feature and pick that edge again.")
