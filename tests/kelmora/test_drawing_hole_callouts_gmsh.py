"""The diameter callouts a top view gets from the features that make holes: the round inner
loops of an extruded profile, the circles of a cut (beside other shapes of its sketch), the
hole tool and patterned copies; round outlines of material (a boss, an island a cut leaves)
and rounded edges get none. A hole that ends in the part reads with its depth, one right
through without; the bores a revolution leaves about its axis are holes as well."""

import os

import numpy as np
import pytest

from kelmora import drawing as d, sketch

from geometry_support import GMSH
from part_support import _hole, _points, feat, part_file

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

FLAT = {"on": True, "depth": 0.01, "layers": 0}
PLATE = {"type": "rectangle", "x": 0, "y": 0, "w": 0.08, "h": 0.04}


def circle(xc, yc, r):
    return {"type": "circle", "xc": xc, "yc": yc, "r": r}


def sketched(offset, *entities):
    return {"plane": "XY", "offset": offset, "entities": list(entities)}


def plate(*inner):
    return feat("extrude", "Plate", sketch=sketched(0.0, PLATE, *inner), depth=0.01, mode="blind", reverse=False)


def cut(name, *entities, **how):
    how = how or {"mode": "through"}
    return feat("extrude", name, "cut", sketch=sketched(0.01, *entities), reverse=True, **how)


def drawn_plate():
    """The plate with two holes of 11 mm as the sketcher draws them: lines and circles on points."""
    sk = sketch.new("XY", 0.0)
    sketch.rectangle(sk, 0, 0, 0.08, 0.04)
    for x in (0.02, 0.06):
        sketch.circle(sk, x, 0.02, 0.0055)
    return feat("extrude", "Plate", sketch=sk, depth=0.01, mode="blind", reverse=False)


def plate_with_arcs():
    """The plate with a hole of 14 mm drawn as two half circles, and a slot (two half circles
    of 6 mm joined by lines) that is no round hole."""
    sk = sketch.new("XY", 0.0)
    sketch.rectangle(sk, 0, 0, 0.08, 0.04)
    c, a, b = (sketch.add_point(sk, x, 0.02) for x in (0.025, 0.032, 0.018))
    sketch.add_arc(sk, c, a, b)
    sketch.add_arc(sk, c, b, a)
    sketch.slot(sk, 0.05, 0.02, 0.065, 0.02, 0.003)
    return feat("extrude", "Plate", sketch=sk, depth=0.01, mode="blind", reverse=False)


PARTS = {
    # Through holes drawn as inner loops of the plate's own profile.
    "profile with inner circles": (part_file(3, drawn_plate()), {"2\u00d7 \u230011"}),
    "profile with inner circle shapes": (part_file(3, plate(circle(0.02, 0.02, 0.0055), circle(0.06, 0.02, 0.004))),
                                         {"\u230011", "\u23008"}),
    "profile with a hole of arcs and a slot": (part_file(3, plate_with_arcs()), {"\u230014"}),
    # A cut whose sketch holds a pocket beside its circles still drills the circles; the round
    # island it leaves standing in the pocket is no hole.
    "cut of circles and a pocket": (part_file(3, plate(),
                                         cut("Drill", circle(0.01, 0.01, 0.004), circle(0.01, 0.03, 0.004),
                                             circle(0.03, 0.02, 0.006),
                                             {"type": "rectangle", "x": 0.045, "y": 0.008, "w": 0.028, "h": 0.024},
                                             circle(0.059, 0.02, 0.005), mode="blind", depth=0.005)),
                                    {"2\u00d7 \u23008 \u21a75", "\u230012 \u21a75"}),
    # Blind and through read apart: a cut that ends in the plate, one right through it, one
    # cut deeper than the plate (through, however it was asked for) and a blind cylinder cut.
    "blind and through cuts": (part_file(3, plate(), cut("Blind", circle(0.01, 0.02, 0.004), mode="blind", depth=0.006),
                                    cut("Drill", circle(0.03, 0.02, 0.003)),
                                    cut("Deep", circle(0.05, 0.02, 0.0025), mode="blind", depth=0.015),
                                    feat("cylinder", "Pin", "cut", x=0.07, y=0.02, z=0.004, ax=0, ay=0, az=0.01,
                                         r=0.002)),
                               {"\u23008 \u21a76", "\u23006", "\u23005", "\u23004 \u21a76"}),
    # Patterns copy a cut's circle and a counterbored hole; each kind is counted.
    "patterned holes": (part_file(3, plate(), cut("Drill", circle(0.01, 0.01, 0.004)),
                             feat("pattern_linear", "Row", "pattern", source="Drill", dx=1, dy=0, dz=0, count=3,
                                  spacing=0.03),
                             _hole("Bore", _points(0.01, [(0.015, 0.03)]), "cbore", "M8"),
                             feat("pattern_linear", "Pair", "pattern", source="Bore", dx=1, dy=0, dz=0, count=2,
                                  spacing=0.05)),
                        {"3\u00d7 \u23008", "2\u00d7 \u23009 \u2334\u230015 \u21a78"}),
    # A flat part extruded as a whole: a sketched region with inner circles, disks cut from a
    # rectangle (a disk added is an outline, not a hole).
    "flat region with inner circles": (part_file(2, feat("sketch", "Region", sketch=sketched(0.0, PLATE, circle(
        0.02, 0.02, 0.0055), circle(0.06, 0.02, 0.0055))), extrude=FLAT), {"2\u00d7 \u230011"}),
    "flat disks cut and added": (part_file(2, feat("rectangle", "Plate", x=0, y=0, width=0.08, height=0.04),
                                      feat("disk", "Bore", "cut", xc=0.02, yc=0.02, r=0.005),
                                      feat("disk", "Lug", xc=0.08, yc=0.02, r=0.01), extrude=FLAT),
                                 {"\u230010"}),
    # A round boss rounded at its foot: circles in the view, none of them a hole.
    "boss with a fillet": (part_file(3, plate(),
                                feat("extrude", "Boss", sketch=sketched(0.01, circle(0.04, 0.02, 0.01)), depth=0.01,
                                     mode="blind", reverse=False),
                                feat("fillet", "Round", "modify", edges=[[0.029, 0.009, 0.0095, 0.051, 0.031, 0.0105]],
                                     radius=0.002)),
                           set()),
}


@pytest.mark.parametrize("name", PARTS)
def test_the_top_view_calls_out_every_hole_and_nothing_else(name):
    g, wanted = PARTS[name]
    s = d.new_spec(name)
    s["views"] = ["top"]
    sheet = d.render(s, g)
    assert {t[0] for t in sheet.texts if "\u2300" in t[0]} == wanted


def sleeve(angle=360):
    """A sleeve turned about the Z axis: 30 mm across, 40 long, bored 12 mm 25 deep from its top
    end and 6 mm the rest of the way through."""
    profile = {"type": "polygon", "points": [[0.003, 0], [0.015, 0], [0.015, 0.04], [0.006, 0.04], [0.006, 0.015],
                                             [0.003, 0.015]]}
    return part_file(3, feat("revolve", "Sleeve", sketch={"plane": "XZ", "offset": 0.0, "entities": [profile]}, axis="v",
                        angle=angle))


def bored_block():
    """A 50 x 40 x 40 mm block along X with a 10 mm bore 30 deep into its right end, cut by
    revolving a strip about the X axis."""
    block = {"plane": "YZ", "offset": 0.0, "entities": [{"type": "rectangle", "x": -0.02, "y": -0.02, "w": 0.04,
                                                         "h": 0.04}]}
    strip = {"type": "polygon", "points": [[0.02, 0], [0.06, 0], [0.06, 0.005], [0.02, 0.005]]}
    return part_file(3, feat("extrude", "Block", sketch=block, depth=0.05, mode="blind", reverse=False),
                feat("revolve", "Bore", "cut", sketch={"plane": "XY", "offset": 0.0, "entities": [strip]}, axis="u"))


@pytest.mark.parametrize("part, view, wanted", [
    # From the top both bores show, the wide one ending on the shoulder, the narrow one right
    # through; the side view shows no circle of either.
    (sleeve, "top", {"\u230012 \u21a725", "\u23006"}), (sleeve, "front", set()),
    # A bore a revolved cut leaves, seen from the end it opens at.
    (bored_block, "right", {"\u230010 \u21a730"})])
def test_the_bores_of_a_revolution_are_called_out_where_their_circles_show(part, view, wanted):
    s = d.new_spec("Turned")
    s["views"] = [view]
    sheet = d.render(s, part())
    assert {t[0] for t in sheet.texts if "\u2300" in t[0]} == wanted


def test_a_revolution_short_of_a_whole_turn_leaves_no_round_bore():
    s = d.new_spec("Half sleeve")
    s["views"] = ["top"]
    assert not [t for t in d.render(s, sleeve(180)).texts if "\u2300" in t[0]]


@pytest.mark.parametrize("name", ["blind and through cuts", "cut of circles and a pocket", "boss with a fillet"])
def test_a_part_without_features_is_called_out_from_its_mesh(name):
    """A part no feature describes (read from a file, or handed in as it is) got no hole
    callout at all: its holes are read off its mesh as its features would give them."""
    g, wanted = PARTS[name]
    geo = d.part_geometry(g, 3)
    mm = d.model_mesh(geo, 0.08 / 50)
    s = d.new_spec(name)
    s["views"] = ["top"]
    sheet = d.render(s, {}, 3, mm=mm, geo=geo)
    assert {t[0] for t in sheet.texts if "\u2300" in t[0]} == wanted


COVER = "/usr/share/opencascade/data/occ/Pump_TopCover.brep"


@pytest.mark.skipif(not os.path.exists(COVER), reason="the modelling kernel's sample parts are not installed")
def test_a_bore_read_off_a_large_imported_part_is_one_hole():
    """The pump cover's bore (read as metres: a cover 320 m across) has three round edges on
    its axis, whose fitted axes differ by more than 1e-9 rad: it was called out "3× ⌀30000"."""
    import kelmora
    geo = kelmora.open_geometry(COVER)
    s = d.new_spec("Cover")
    s["views"] = ["front"]
    sheet = d.render(s, {}, 3, mm=d.model_mesh(geo, 16.0), geo=geo)
    assert [t[0] for t in sheet.texts if "\u2300" in t[0]] == ["\u230030000"]


def test_a_callout_leader_runs_along_no_cutting_line():
    """A row of three holes with a section's cutting line along it, drawn in pieces between
    their centre lines: a leader ran 14 mm along it, its end just short of where it was looked at."""
    from part_support import block, points
    top = 0.03
    g = part_file(3, block(dy=0.1),
                  feat("hole", "Simple", sketch=points([(0.02, 0.02)], offset=top), size="M6", depth=0.01),
                  feat("hole", "Cbore", sketch=points([(0.05, 0.02)], offset=top), type="cbore", size="M8", end="through"),
                  feat("hole", "Csk", sketch=points([(0.08, 0.02)], offset=top), type="csk", size="M6", depth=0.012),
                  feat("hole", "Tapped", sketch=points([(0.05, 0.07), (0.08, 0.07)], offset=top), type="tapped",
                       size="M10", end="through"),
                  feat("fillet", "Round", edges=[[-0.001, -0.001, 0.029, 0.101, 0.001, 0.031]], radius=0.005))
    s = d.new_spec("Bracket")
    s["sections"] = [{"label": "A", "view": "top", "axis": "h", "at": 0.02}]
    sheet = d.render(s, g, 3)
    chain = [np.asarray(P) for P, style in sheet.lines if style == "centre"]
    a = np.concatenate([P[:-1] for P in chain])
    b = np.concatenate([P[1:] for P in chain])
    leaders = [np.asarray(P) for P, style in sheet.lines if style == "thin" and len(P) == 3]
    assert len(leaders) >= 4
    for P in leaders:
        tip, knee = P[0], P[1]
        u = (knee - tip) / np.linalg.norm(knee - tip)
        # Samples along the leader lying on a centre line or the chain line, 0.1 mm apart.
        q = tip + np.outer(np.arange(0, np.linalg.norm(knee - tip), 0.1), u)
        t = np.clip((((q[:, None] - a) * (b - a)).sum(2)) / np.maximum(((b - a) ** 2).sum(1), 1e-30), 0, 1)
        near = np.hypot(*(a + t[..., None] * (b - a) - q[:, None]).transpose(2, 0, 1)).min(1) < 0.3
        assert near.sum() * 0.1 < 6.5, P
