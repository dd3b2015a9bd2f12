"""The plate designed through the design workspace's commands and panels, as a user does it:
an 80 x 50 x 20 mm block, a 20 mm pocket sketched on its top face, an M6 hole patterned three
times and R5 fillets on the upright edges; then the block made deeper (the face plane put
back on the top face) and the pocket wider. The rebuilt part's volume and centre of mass
agree with a hand calculation. Real gmsh builds."""
import math

import numpy as np
import pytest

from kelmora import drawing, sketch, units
from kelmora import partfile as pf
from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import widgets
from design_support import App
import property_support as S
from tk_support import pump

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")

L, W, R_FILLET, POCKET_DEPTH = 0.08, 0.05, 0.005, 0.008
HOLES = [(0.015, 0.012), (0.040, 0.012), (0.065, 0.012)]


@pytest.fixture
def ws(root, keep_look, monkeypatch):
    saved = widgets.units()
    widgets.set_units(units.UnitSystem.preset("mm"))
    S.stand_ins(monkeypatch)
    app = App(root)
    pump(root, 20)
    w = S.make_ws(app)
    yield w
    w.builder.alive = False
    widgets.set_units(saved)


def command(ws, name, plane=None):
    """Starts the command bar's command `name` on `plane` and gives its panel."""
    ws.selected_plane = plane
    ws.start(name)
    return ws.prop


def built(ws, upto=None):
    got = []
    ws.builder.get(ws.geometry(upto), got.append)
    ws.builder.wait(120)
    pump(ws.app.root, 20)
    assert got and not isinstance(got[0], BaseException), got
    return got[0]


def top_face(mm):
    return next((c, n) for c, n in D.flat_faces(mm).values() if n[2] > 0.99 and c[2] > 0.019)


def hand(depth, r_pocket, hole_d):
    """Volume and centre of mass: the filleted block with its through holes (the same at every
    height) less the pocket at the top."""
    corner = (1 - math.pi / 4) * R_FILLET ** 2  # the corners' centres of mass sum to 2 L and 2 W
    a_hole = math.pi * hole_d ** 2 / 4
    area = L * W - 4 * corner - 3 * a_hole
    mx = L * W * L / 2 - a_hole * sum(x for x, _ in HOLES) - corner * 2 * L
    my = L * W * W / 2 - a_hole * sum(y for _, y in HOLES) - corner * 2 * W
    v_pocket = math.pi * r_pocket ** 2 * POCKET_DEPTH
    v = area * depth - v_pocket
    return v, np.array([(mx * depth - v_pocket * L / 2) / v, (my * depth - v_pocket * W / 2) / v,
                        (area * depth ** 2 / 2 - v_pocket * (depth - POCKET_DEPTH / 2)) / v])


def test_the_plate_designed_edited_and_weighed(ws):
    # The block: a rectangle on the XY plane, extruded 20 mm.
    p = command(ws, "extrude", "XY")
    sketch.rectangle(p.get_sketch("sketch"), 0, 0, L, W)
    p.v["depth"].set("20")
    p.ok()
    # A plane on the top face, and the pocket sketched on it: the cut starts into the part.
    c, n = top_face(built(ws))
    plane = ws.add_face_plane(c, n, 1, L)
    p = command(ws, "extrude_cut", plane)
    assert p.f["params"]["reverse"] is True
    sk = p.get_sketch("sketch")
    frame = pf.plane_frame(ws.feats, plane, 2)
    centre = np.array([L / 2, W / 2, 0.02]) - frame["origin"]
    sketch.circle(sk, float(centre @ frame["u"]), float(centre @ frame["v"]), 0.01)
    p.v["mode"].set(dict(p.widgets["mode_choices"])["blind"])
    p.v["depth"].set("8")
    p.ok()
    # An M6 hole through the plate at (15, 12) mm, repeated three times 25 mm apart.
    p = command(ws, "hole", plane)
    at = np.array([HOLES[0][0], HOLES[0][1], 0.02]) - frame["origin"]
    sketch.add_point(p.get_sketch("sketch"), float(at @ frame["u"]), float(at @ frame["v"]))
    p.ok()
    hole_d = pf.hole_dims(ws.feats[-1]["params"])["d"]
    p = command(ws, "pattern_linear")
    assert p.f["params"]["source"] == ws.feats[-1]["name"]
    p.v["spacing"].set("25")
    p.ok()
    # R5 fillets on the four upright edges, picked on the part before them.
    p = command(ws, "fillet")
    S.wait_builds(ws, 50)
    for tag, polys in p.mesh_before.curves.items():
        P = p.mesh_before.nodes[np.concatenate([np.asarray(q, int) for q in polys])]
        corner = min(abs(P[0, 0]), abs(P[0, 0] - L)) < 1e-9 and min(abs(P[0, 1]), abs(P[0, 1] - W)) < 1e-9
        if corner and np.ptp(P[:, 2]) > 0.019 and np.ptp(P[:, 0]) < 1e-9 and np.ptp(P[:, 1]) < 1e-9:
            p.picked_in_view("curve:%d" % tag)
    assert p.pick_label.cget("text") == "4 edges picked"
    p.v["radius"].set("5")
    p.ok()
    assert [f["kind"] for f in ws.feats] == ["extrude", "plane", "extrude", "hole", "pattern_linear", "fillet"]

    def weighed(depth, r_pocket):
        m = drawing.mass_properties(built(ws))
        v, centre = hand(depth, r_pocket, hole_d)
        assert m["volume"] == pytest.approx(v, rel=2e-3)
        assert np.allclose(m["centre"], centre, atol=5e-5)
    weighed(0.02, 0.01)

    # The block 25 mm deep: the plane stays at 20 mm until it is put back on the top face.
    ws.edit_feature(0)
    ws.prop.v["depth"].set("25")
    ws.prop.ok()
    c, n = top_face(built(ws, 1))
    ws.put_face_plane(1, c, n, L)
    assert ws.feats[1]["params"]["p1"][2] == pytest.approx(0.025)
    weighed(0.025, 0.01)
    # The pocket 24 mm across.
    ws.edit_feature(2)
    sk = ws.prop.get_sketch("sketch")
    circle = next(e for e in sk["entities"] if e["type"] == "circle")
    circle["r"] = 0.012
    ws.prop.ok()
    weighed(0.025, 0.012)
