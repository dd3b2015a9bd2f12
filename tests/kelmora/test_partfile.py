"""The feature description of a part: vocabulary, queries, frames, references, boxes,
holes, imports, revolves, patterns and mirrors."""

import copy
import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from kelmora import geometry, partfile as pf


@pytest.fixture(autouse=True)
def sketch_model(monkeypatch):
    """The sketch model: the real one when it is built, else the stand-in."""
    try:
        import kelmora.sketch as real
        if all(hasattr(real, f) for f in ("bbox", "outlines", "to_model", "normal")):
            return real
    except ImportError:
        pass
    import sketch_standin
    monkeypatch.setitem(sys.modules, "kelmora.sketch", sketch_standin)
    return sketch_standin


def rect_sketch(x0, y0, x1, y1, plane="XY", offset=0.0, **extra):
    return dict({"plane": plane, "offset": offset,
                 "entities": [{"type": "rectangle", "x": x0, "y": y0, "w": x1 - x0, "h": y1 - y0}]}, **extra)


def line_sketch(p, q, plane="XY", offset=0.0):
    return {"plane": plane, "offset": offset,
            "entities": [{"type": "point", "id": "a", "x": p[0], "y": p[1]},
                         {"type": "point", "id": "b", "x": q[0], "y": q[1]},
                         {"type": "line", "id": "l", "p1": "a", "p2": "b"}]}


def feat(kind, name=None, op="add", **params):
    return {"name": name or kind, "kind": kind, "op": op, "params": params}


def close(box, lo, hi, tol=1e-9):
    assert np.allclose(box[0], lo, atol=tol) and np.allclose(box[1], hi, atol=tol), box


# ---- vocabulary --------------------------------------------------------------------------

def test_tables():
    assert pf.NON_SOLID == pf.COPY_KINDS + pf.MODIFY_KINDS + pf.REF_KINDS and len(pf.NON_SOLID) == 8
    assert len(pf.KINDS_2D) == 9 and len(pf.KINDS_3D) == 21
    assert "cad" in pf.KINDS_2D and "cad" in pf.KINDS_3D and "stl" not in pf.KINDS_2D and "stl" in pf.KINDS_3D
    assert pf.KINDS_3D[-8:] == pf.MODIFY_KINDS + pf.COPY_KINDS + pf.REF_KINDS
    assert pf.IMPORT_EXTENSIONS == tuple(geometry.CAD_EXTENSIONS) + (".stl",)
    assert pf.BASE_PLANES == ("XY", "YZ", "XZ") and pf.HOLE_TYPES == ("simple", "cbore", "csk", "tapped")
    assert (pf.DRILL_POINT, pf.WHOLE_BODY, pf.FORMAT, pf.VERSION) == (118.0, "(whole body)", "kelmora-geometry", 1)
    assert list(pf.HOLE_SIZES) == ["M3", "M4", "M5", "M6", "M8", "M10", "M12", "M16", "M20"]
    assert pf.HOLE_SIZES["M8"] == (8.4, 9.0, 10.0, 15.0, 8.0, 17.92, 6.75, 1.25)
    assert all(len(r) == 8 and all(type(x) is float for x in r) for r in pf.HOLE_SIZES.values())


def test_empty():
    g3, g2, g3b = pf.empty(3), pf.empty(2), pf.empty(3.0)
    assert list(g3) == ["features", "names", "auto_names", "separate_faces", "extrude"]
    assert g3["extrude"] == {"on": False, "depth": 0.1, "layers": 0} and g3b["extrude"]["depth"] == 0.1
    assert g2["extrude"]["depth"] == 0.0 and g2["auto_names"] is True and g2["separate_faces"] == "auto"
    other = pf.empty(3)
    assert other["features"] is not g3["features"] and other["extrude"] is not g3["extrude"]


@pytest.mark.parametrize("name, safe", [
    (" Inlet Face #2 ", "inlet_face_2"), ("A--B", "a_b"), ("__x__", "x"), ("###", "shape"), ("", "shape"),
    (12, "12"), (None, "none"),
    # Letters of every script are kept (they once all became "_": "入口" and "出口" were one "shape").
    ("Température", "température"), ("入口", "入口"), ("出口", "出口"), ("Düse", "düse"), ("इनलेट", "इनलेट"),
    ("ಒಳಹರಿವು", "ಒಳಹರಿವು"), ("入口\u3000A", "入口_a"), ("a\udcffb", "a_b"),
])
def test_safe_name(name, safe):
    assert pf.safe_name(name) == safe
    from kelmora.geometry import Geometry
    Geometry._check_name(pf.safe_name(name))  # what the rule makes, the library takes


def test_the_name_rule_follows_the_unicode_tables():
    """Every code point: kept (lower-cased) when it is a letter, a mark or a digit, else a
    separator, as the interpreter's own Unicode tables classify, compose and lower it."""
    import unicodedata
    wrong = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        c = chr(cp)
        kept = unicodedata.category(c)[0] in "LMN" or c == "_"
        low = c.lower() if cp != 0x130 else "i\u0307"
        want = ("a" + low + "a").lower() if kept and c != "_" else "a_a"
        # The rule reads the composed text: a mark after "a" makes one letter with it, and a
        # character with a canonical equivalent is that one.
        composed = unicodedata.normalize("NFC", "a" + c + "a")
        if composed != "a" + c + "a":
            if all(unicodedata.category(x)[0] in "LMN" for x in composed):
                want = composed.lower()
            else:   # the equivalent of a separator (GREEK QUESTION MARK is ";")
                want = "".join(x.lower() if unicodedata.category(x)[0] in "LMN" else "_" for x in composed)
        if pf.safe_name("a" + c + "a") != want:
            wrong.append(hex(cp))
    assert wrong == []


def test_parse_points():
    pts = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]
    assert pf.parse_points("0 0; 1 0; 1 1") == pts
    assert pf.parse_points("0 0, 1 0, 1 1,") == pts
    assert pf.parse_points("0 0; 1 0, 1 1; 0 0") == pts + [(0.0, 0.0)]
    with pytest.raises(ValueError, match=r"^polygon point '0' needs two numbers: x y$"):
        pf.parse_points("0,0;1,0;1,1")
    with pytest.raises(ValueError, match=r"^polygon point '0 0 1 0 1 1' needs two numbers: x y$"):
        pf.parse_points("0 0 1 0 1 1")
    with pytest.raises(ValueError, match="^a polygon needs at least three points$"):
        pf.parse_points("0 0; 1 1")
    with pytest.raises(ValueError, match="could not convert"):
        pf.parse_points("0 0; 1 x; 1 1")


def test_f():
    assert pf._f({"x": "2", "y": 3}, "y", "x") == [3.0, 2.0]
    assert pf._f({"x": 1}) == []
    with pytest.raises(KeyError):
        pf._f({"x": 1}, "z")
    with pytest.raises(ValueError):
        pf._f({"x": "two"}, "x")


# ---- queries -------------------------------------------------------------------------------

def test_sketches_of():
    a, b = rect_sketch(0, 0, 1, 1), line_sketch((0, 0), (0, 1), "XZ")
    assert pf.sketches_of(feat("sweep", sketch=a, path=b)) == [a, b]
    assert pf.sketches_of(feat("sweep", sketch=a, path=b))[0] is a
    assert pf.sketches_of(feat("loft")) == [] and pf.sketches_of(feat("loft", sections=None)) == []
    assert pf.sketches_of(feat("loft", sections=[a, b]))[1] is b
    assert pf.sketches_of(feat("hole", sketch=a)) == [a]
    assert pf.sketches_of(feat("fillet")) == [] and pf.sketches_of({"kind": "box"}) == [] and pf.sketches_of({}) == []
    with pytest.raises(KeyError):
        pf.sketches_of(feat("extrude"))


def test_import_args_and_import_rules():
    assert pf._import_args({}) == {"units": "auto", "scale": 1.0, "heal": True, "angle": 40.0, "remesh": True}
    assert pf._import_args({"scale": 0, "units": "mm", "heal": 0, "angle": "30", "remesh": ""}) == \
        {"units": "mm", "scale": 1.0, "heal": False, "angle": 30.0, "remesh": False}
    stl = {"features": [feat("box"), feat("stl")]}
    assert pf.uses_import(stl) and not pf.uses_import({}) and not pf.uses_import({"features": [feat("box")]})
    assert pf.separate_faces(stl) is True
    assert pf.separate_faces(dict(stl, separate_faces=False)) is False
    assert pf.separate_faces(dict(stl, separate_faces=None)) is True
    assert pf.separate_faces({"separate_faces": "auto", "features": [feat("box")]}) is False
    assert pf.separate_faces({"separate_faces": 1, "features": []}) is True
    with pytest.raises(KeyError):
        pf.uses_import({"features": [{"name": "x"}]})


def test_z_up_and_extruded():
    ext = feat("extrude", sketch=rect_sketch(0, 0, 1, 1))
    assert pf.z_up({"up": "y", "features": [ext]}) is False
    assert pf.z_up({"features": [ext]}) is True and pf.z_up({"up": "z"}) is True
    assert pf.z_up({"features": [feat("box"), {"name": "no kind"}]}) is False
    assert pf.z_up({"features": None}) is False and pf.z_up({}) is False
    assert pf.extruded({"extrude": {"on": True}}, 2) is False
    assert pf.extruded({"extrude": {"on": True}}, 3) is True
    assert pf.extruded({}, 3) is False


def test_source():
    box, fil = feat("box", "B"), feat("fillet", "F")
    mirror = feat("mirror", "M", source="(whole body)")
    assert pf.feature_source([box], mirror, 1) is None
    assert pf.feature_source([box], feat("mirror", "M"), 1) is None
    with pytest.raises(ValueError, match=r"^'P' repeats '\(whole body\)', which is not an earlier feature$"):
        pf.feature_source([box], feat("pattern_linear", "P", source="(whole body)"), 1)
    with pytest.raises(ValueError, match=r"^'P' can repeat a shape or a sketch feature, not 'F' \(fillet\)$"):
        pf.feature_source([box, fil], feat("pattern_linear", "P", source="F"), 2)
    pat = feat("pattern_linear", "P", source="B")
    later = feat("box", "B")
    with pytest.raises(ValueError, match="not an earlier feature"):
        pf.feature_source([pat, later], pat, 0)
    first, second = feat("box", "B"), feat("box", "B")
    assert pf.feature_source([first, second, pat], pat, 2) is first
    assert pf.feature_source([first, second, pat], pat, None) is first
    with pytest.raises(KeyError):
        pf.feature_source([box], {"kind": "mirror"}, 1)


# ---- frames and references -----------------------------------------------------------------

def test_base_frames():
    xz = pf.base_frame("XZ")
    assert xz == {"origin": [0.0, 0.0, 0.0], "u": [1.0, 0.0, 0.0], "v": [0.0, 0.0, 1.0], "n": [0.0, 1.0, 0.0]}
    assert pf.base_frame("YZ")["n"] == [1.0, 0.0, 0.0] and pf.base_frame("XY")["n"] == [0.0, 0.0, 1.0]
    assert pf.base_frame("XY") is not pf.base_frame("XY")
    with pytest.raises(ValueError, match="^unknown plane 'xy'$"):
        pf.base_frame("xy")


def plane(name, **params):
    return feat("plane", name, op="ref", **params)


def test_plane_frame_lookup():
    assert pf.plane_frame([], "XY") == pf.base_frame("XY")
    assert pf.plane_frame([plane("XY", distance=5)], "XY", 1) == pf.base_frame("XY")
    feats = [feat("box")] * 3 + [plane("P", base="XZ", distance=0.5)]
    with pytest.raises(ValueError, match="^the plane 'P' is not defined before it is used$"):
        pf.plane_frame(feats, "P", 3)
    assert pf.plane_frame(feats, "P", 4) == pf.plane_frame(feats, "P") == \
        {"origin": [0.0, 0.5, 0.0], "u": [1.0, 0.0, 0.0], "v": [0.0, 0.0, 1.0], "n": [0.0, 1.0, 0.0]}
    two = [plane("P", distance=1), plane("P", distance=2)]
    assert pf.plane_frame(two, "P")["origin"] == [0.0, 0.0, 1.0]
    for distance in (None, 0, ""):
        assert pf.plane_frame([plane("P", base="XZ", distance=distance)], "P") == pf.base_frame("XZ")
    assert pf.plane_frame([plane("P")], "P") == pf.base_frame("XY")
    with pytest.raises(ValueError, match="^the plane 'Q' is not defined"):
        pf.plane_frame([feat("box", "Q")], "Q")


def test_angle_and_points_planes():
    f = pf.plane_frame([plane("P", how="angle", base="XY", axis="u", angle=90)], "P")
    assert np.allclose(f["u"], [1, 0, 0]) and np.allclose(f["v"], [0, 0, 1]) and np.allclose(f["n"], [0, -1, 0])
    f = pf.plane_frame([plane("P", how="angle", axis="v", angle=90)], "P")
    assert np.allclose(f["u"], [0, 0, -1]) and np.allclose(f["v"], [0, 1, 0]) and np.allclose(f["n"], [1, 0, 0])
    f = pf.plane_frame([plane("P", how="angle", angle=30, distance=0.1)], "P")
    assert np.allclose(f["origin"], 0.1 * np.asarray(f["n"]))
    assert np.allclose(f["n"], [0, -math.sin(math.radians(30)), math.cos(math.radians(30))])
    assert all(type(x) is float for x in f["origin"] + f["n"])

    pts = plane("P", how="points", p1=[0, 0, 0], p2=[1, 0, 0], p3=[0, 1, 0], base="nowhere")
    assert pf.plane_frame([pts], "P") == pf.base_frame("XY")
    swapped = plane("P", how="points", p1=[0, 0, 0], p2=[0, 1, 0], p3=[1, 0, 0])
    assert pf.plane_frame([swapped], "P")["n"] == [0.0, 0.0, -1.0]
    for p2, p3 in (([0, 0, 0], [0, 1, 0]), ([1, 0, 0], [0, 0, 0]), ([1, 0, 0], [3, 0, 0])):
        with pytest.raises(ValueError, match="^plane 'P': the three points must not lie on one line$"):
            pf.plane_frame([plane("P", how="points", p1=[0, 0, 0], p2=p2, p3=p3)], "P")
    with pytest.raises(ValueError, match="^plane 'P': unknown way 'mirror'$"):
        pf.plane_frame([plane("P", how="mirror")], "P")
    with pytest.raises(ValueError, match="^the plane 'Z' is not defined"):  # the base fails first
        pf.plane_frame([plane("P", how="mirror", base="Z")], "P")
    with pytest.raises(ValueError, match="^the plane 'P' is not defined"):
        pf.plane_frame([plane("P", base="P")], "P")
    with pytest.raises(KeyError):
        pf.plane_frame([plane("P", how="points", p1=[0, 0, 0])], "P")


def test_plane_chains_follow_their_base():
    a, b = plane("A", base="YZ", distance=1.0), plane("B", base="A", distance=0.5)
    assert pf.plane_frame([a, b], "B")["origin"] == [1.5, 0.0, 0.0]
    a["params"]["distance"] = 2.0
    assert pf.plane_frame([a, b], "B")["origin"] == [2.5, 0.0, 0.0]


def test_resolve_references_sketches():
    pf.resolve_references({})  # nothing to do
    p1 = plane("P1", base="XZ", distance=0.5)
    on_p1 = rect_sketch(0, 0, 1, 1, plane="P1", offset=None)
    on_p1_off = rect_sketch(0, 0, 1, 1, plane="P1", offset=0.02)
    stale = rect_sketch(0, 0, 1, 1, offset=0.3, frame={"origin": [9, 9, 9], "u": [1, 0, 0], "v": [0, 1, 0]})
    no_plane = {"entities": [], "frame": {"origin": [0, 0, 0]}}
    path = line_sketch((0, 0), (0, 1))
    path["frame"] = {"old": True}
    g = {"features": [p1, feat("extrude", sketch=on_p1), feat("extrude", sketch=on_p1_off),
                      feat("extrude", sketch=stale), feat("sketch", sketch=no_plane),
                      feat("sweep", sketch=rect_sketch(0, 0, 1, 1, plane="P1"), path=path)]}
    pf.resolve_references(g)
    assert on_p1["frame"] == {"origin": [0.0, 0.5, 0.0], "u": [1.0, 0.0, 0.0], "v": [0.0, 0.0, 1.0],
                              "n": [0.0, 1.0, 0.0]}
    assert on_p1["offset"] == 0.0 and on_p1_off["offset"] == 0.02
    assert "frame" not in stale and stale["offset"] == 0.3 and "frame" not in no_plane
    assert "frame" in g["features"][5]["params"]["sketch"] and "frame" not in path
    assert on_p1["frame"] is not on_p1_off["frame"]
    once = copy.deepcopy(g)
    pf.resolve_references(g)
    assert g == once

    late = {"features": [feat("extrude", sketch=rect_sketch(0, 0, 1, 1, plane="P1")), p1]}
    with pytest.raises(ValueError, match="^the plane 'P1' is not defined before it is used$"):
        pf.resolve_references(late)


def test_resolve_references_axes():
    axis = feat("axis", "A1", op="ref", p1=[1, 2, 3], p2=[1, 2, 5])
    own = dict(x=7, y=8, z=9, ax=1, ay=0, az=0)
    keep = feat("pattern_circular", "K", op="pattern", source="B", **own)
    empty = feat("pattern_circular", "E", op="pattern", source="B", axis_ref="", **own)
    pat = feat("pattern_circular", "Pat", op="pattern", source="B", axis_ref="A1")
    lin = feat("pattern_linear", "L", op="pattern", axis_ref="A1", dx=1)
    g = {"features": [feat("box", "B"), axis, keep, empty, pat, lin]}
    pf.resolve_references(g)
    assert [pat["params"][k] for k in ("x", "y", "z", "ax", "ay", "az")] == [1.0, 2.0, 3.0, 0.0, 0.0, 2.0]
    assert keep["params"] == dict(source="B", **own) and empty["params"]["x"] == 7
    assert lin["params"] == {"axis_ref": "A1", "dx": 1}
    for feats in ([pat, axis], [plane("A1"), pat]):
        with pytest.raises(ValueError, match="^pattern 'Pat': the axis 'A1' is not defined before it$"):
            pf.resolve_references({"features": feats})
    bad = feat("axis", "A1", p1=[1, 1, 1], p2=[1, 1, 1])
    pf.resolve_references({"features": [bad]})
    with pytest.raises(ValueError, match="^axis 'A1': the two points coincide$"):
        pf.resolve_references({"features": [bad, pat]})


# ---- feature boxes ---------------------------------------------------------------------------

@pytest.mark.parametrize("f, lo, hi", [
    (feat("rectangle", x=0, y=0, width=1, height=0.5, radius=0.1), (0, 0, 0), (1, 0.5, 0)),
    (feat("rectangle", op="cut", x="0", y=0, width=1, height=0.5), (0, 0, 0), (1, 0.5, 0)),
    (feat("disk", xc=0.5, yc=0.25, r=0.1), (0.4, 0.15, 0), (0.6, 0.35, 0)),
    (feat("ellipse", xc=0.5, yc=0.25, rx=0.2, ry=0.1), (0.3, 0.15, 0), (0.7, 0.35, 0)),
    (feat("polygon", points="0 0, 1 0, 0.5 0.5"), (0, 0, 0), (1, 0.5, 0)),
    (feat("box", x=0, y=0, z=0, dx=1, dy=0.2, dz=0.1), (0, 0, 0), (1, 0.2, 0.1)),
    (feat("cylinder", x=0.5, y=0.1, z=-0.01, ax=0, ay=0, az=0.12, r=0.04), (0.46, 0.06, -0.05), (0.54, 0.14, 0.15)),
    (feat("cylinder", x=1, y=0, z=0, ax=-1, ay=0, az=0, r=0.1), (-0.1, -0.1, -0.1), (1.1, 0.1, 0.1)),
    (feat("cone", x=0, y=0, z=0, ax=0, ay=0, az=0.2, r1=0.1, r2=0.05), (-0.1, -0.1, -0.1), (0.1, 0.1, 0.3)),
    (feat("cone", x=0, y=0, z=0, ax=0, ay=0, az=0.2, r1=0.05, r2=0.1), (-0.1, -0.1, -0.1), (0.1, 0.1, 0.3)),
    (feat("sphere", xc=0.5, yc=0.5, zc=0.5, r=0.2), (0.3, 0.3, 0.3), (0.7, 0.7, 0.7)),
    (feat("torus", xc=0, yc=0, zc=0, r1=0.2, r2=0.05), (-0.25, -0.25, -0.05), (0.25, 0.25, 0.05)),
    (feat("sketch", sketch=rect_sketch(0, 0, 1, 2, offset=0.1)), (0, 0, 0.1), (1, 2, 0.1)),
    (feat("extrude", sketch=rect_sketch(0, 0, 1, 2), depth=0.5), (0, 0, 0), (1, 2, 0.5)),
    (feat("extrude", op="cut", sketch=rect_sketch(0, 0, 1, 2), mode="through"), (0, 0, 0), (1, 2, 0)),
    (feat("loft", sections=[rect_sketch(0, 0, 0.1, 0.1), rect_sketch(0, 0, 0.1, 0.1, offset=0.02)]),
     (0, 0, 0), (0.1, 0.1, 0.02)),
    (feat("rib", sketch=line_sketch((0, 0), (1, 0)), thickness=0.1, depth=0.2), (-0.1, -0.1, -0.1), (1.1, 0.1, 0.3)),
    (feat("cad", bbox=[0, 0, 0, 1, 2, 3], file="/nowhere.step"), (0, 0, 0), (1, 2, 3)),
])
def test_feature_bbox(f, lo, hi):
    for dim in (2, 3):
        box = pf.feature_bbox(f, dim)
        close(box, lo, hi)
        assert box[0].dtype == float and box[0].shape == (3,)
    assert pf.feature_bbox(dim=3, f=f)[1].tolist() == pytest.approx(hi)


def test_feature_bbox_errors():
    for kind in ("fillet", "pattern_linear", "plane"):
        with pytest.raises(ValueError, match=f"^unknown shape '{kind}'$"):
            pf.feature_bbox(feat(kind), 3)
    with pytest.raises(KeyError):
        pf.feature_bbox({"kind": "box"}, 3)
    with pytest.raises(KeyError):
        pf.feature_bbox(feat("rectangle", x=0, y=0, width=1), 2)
    with pytest.raises(TypeError):
        pf.feature_bbox(feat("disk", xc=0, yc=0), 2)
    with pytest.raises(ValueError, match="at least three points"):
        pf.feature_bbox(feat("polygon", points="0 0, 1 1"), 2)
    with pytest.raises(ValueError):
        pf.feature_bbox(feat("loft", sections=[]), 3)
    with pytest.raises(ValueError, match="the sketch is empty"):
        pf.feature_bbox(feat("sketch", sketch={"plane": "XY", "entities": []}), 2)


def test_import_box_is_measured_once(monkeypatch):
    calls = []

    def fake_import(path, dim, **kw):
        calls.append((path, dim, kw))
        return {"params": {"bbox": [0.0, -1.0, 0.0, 2.0, 1.0, 0.5]}}
    monkeypatch.setattr(pf, "import_feature", fake_import)
    for stored in ({}, {"bbox": []}, {"bbox": None}):
        f = feat("stl", file="/parts/a.stl", units="mm", **stored)
        close(pf.feature_bbox(f, 3), (0, -1, 0), (2, 1, 0.5))
        assert f["params"]["bbox"] == [0.0, -1.0, 0.0, 2.0, 1.0, 0.5]
        pf.feature_bbox(f, 3)
    assert len(calls) == 3
    assert calls[0] == ("/parts/a.stl", 3, {"units": "mm", "scale": 1.0, "heal": True, "angle": 40.0, "remesh": True})


# ---- extrusion spans, sweeps and ribs ----------------------------------------------------------

def test_extrude_span():
    assert pf._extrude_span({"depth": 0.2}) == (0.0, 0.2)
    assert pf._extrude_span({"depth": 0.2, "reverse": True}) == (-0.2, 0.0)
    assert pf._extrude_span({"depth": 0.2, "mode": "mid", "reverse": True}) == (-0.1, 0.1)
    assert pf._extrude_span({"mode": "through"}, 0.5) == (-0.5, 0.5)
    assert pf._extrude_span({"depth": "0.3", "mode": "odd"}) == (0.0, 0.3)
    with pytest.raises(ValueError, match="^'through all' needs a body to cut through$"):
        pf._extrude_span({"mode": "through", "depth": 1}, 0.0)
    for q in ({}, {"depth": 0}, {"depth": None}, {"depth": ""}, {"depth": -1}, {"depth": float("nan")}):
        with pytest.raises(ValueError, match="^the extrusion depth must be greater than zero$"):
            pf._extrude_span(q)


def test_extrude_sweep_and_rib_boxes():
    sk = rect_sketch(0, 0, 1, 2)
    close(pf._extrude_bbox({"sketch": sk, "depth": 0.5, "reverse": True}), (0, 0, -0.5), (1, 2, 0))
    close(pf._extrude_bbox({"sketch": sk, "depth": 0.5, "mode": "mid"}), (0, 0, -0.25), (1, 2, 0.25))
    close(pf._extrude_bbox({"sketch": sk, "mode": "through"}, 3), (0, 0, -3), (1, 2, 3))
    with pytest.raises(ValueError, match="needs a body"):
        pf._extrude_bbox({"sketch": sk, "mode": "through"}, -1)
    with pytest.raises(ValueError, match="the sketch is empty"):  # the sketch is read before the depth
        pf._extrude_bbox({"sketch": {"plane": "XY"}, "depth": 0})
    close(pf._extrude_bbox({"sketch": rect_sketch(0, 0, 1, 2, "XZ", 0.1), "depth": 0.5}), (0, 0.1, 0), (1, 0.6, 2))

    r = math.sqrt(0.08)
    q = {"sketch": rect_sketch(-0.1, -0.1, 0.1, 0.1), "path": line_sketch((0, 0), (0, 1), "XZ")}
    close(pf._sweep_bbox(q), (-r, -r, -r), (r, r, 1 + r))

    rib = {"sketch": line_sketch((0, 0), (1, 0)), "thickness": 0.1, "depth": 0.2, "reverse": True}
    close(pf._rib_bbox(rib), (-0.1, -0.1, -0.3), (1.1, 0.1, 0.1))
    close(pf._rib_bbox({"sketch": line_sketch((0, 0), (1, 0))}), (0, 0, 0), (1, 0, 0))


# ---- holes -------------------------------------------------------------------------------------

def hole(**q):
    q.setdefault("sketch", {"plane": "XY", "offset": 0.0,
                            "entities": [{"type": "point", "id": "p", "x": 0.01, "y": 0.02}]})
    return q


def test_hole_dims():
    d = pf.hole_dims(hole(depth=0.012))
    assert list(d) == ["d", "thread_d", "pitch", "cbore_d", "cbore_depth", "csk_d", "csk_angle", "depth"]
    assert d == pytest.approx({"d": 0.0066, "thread_d": 0.006, "pitch": 0.001, "cbore_d": 0.011,
                               "cbore_depth": 0.006, "csk_d": 0.01344, "csk_angle": 90, "depth": 0.012})
    assert pf.hole_dims(hole(type="tapped", depth=0.012))["d"] == pytest.approx(0.005)
    t = pf.hole_dims(hole(type="tapped", size="M8", end="through", csk_angle=0))
    assert (t["d"], t["thread_d"], t["pitch"], t["csk_angle"]) == pytest.approx((0.00675, 0.008, 0.00125, 90))
    assert "depth" not in t
    c = pf.hole_dims(hole(size="custom", diameter=0.01, end="through", fit="weird"))
    assert list(c) == ["d", "cbore_d", "cbore_depth", "csk_d", "csk_angle"]
    assert c == pytest.approx({"d": 0.01, "cbore_d": 0.018, "cbore_depth": 0.01, "csk_d": 0.02, "csk_angle": 90})
    assert pf.hole_dims(hole(cbore_d=0.005, depth=1))["cbore_d"] == 0.005
    assert pf.hole_dims(hole(fit="loose", size="M10", depth="0.02"))["d"] == pytest.approx(0.012)


@pytest.mark.parametrize("q, message", [
    (hole(type="drilled", size="M99"), "unknown hole type 'drilled'"),
    (hole(size="custom", diameter=0), "give the hole diameter"),
    (hole(size="M7"), "unknown hole size 'M7'"),
    (hole(type="tapped", size="M8", fit="snug", depth=1), "the fit must be close, normal or loose"),
    (hole(), "the hole depth must be greater than zero"),
    (hole(type="cbore", cbore_d=0.005, depth=1), "the counterbore must be wider than the hole"),
    (hole(type="csk", csk_d=0.006, depth=1), "the countersink must be wider than the hole"),
])
def test_hole_dims_errors(q, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        pf.hole_dims(q)


def test_hole_points_axis_and_box():
    ents = [{"type": "point", "id": "c", "x": 9, "y": 9, "construction": True},
            {"type": "point", "id": "b", "x": 0.3, "y": 0.4}, {"type": "rectangle", "x": 0, "y": 0, "w": 1, "h": 1},
            {"type": "point", "id": "a", "x": "0.1", "y": 0.2}]
    pts = pf.hole_points({"sketch": {"plane": "XZ", "offset": 0.5, "entities": ents}})
    assert [p.tolist() for p in pts] == [[0.3, 0.5, 0.4], [0.1, 0.5, 0.2]]
    for sk in ({"plane": "XY"}, {"plane": "XY", "entities": ents[:1]}):
        with pytest.raises(ValueError, match="^place at least one hole: add points to the hole's sketch$"):
            pf.hole_points({"sketch": sk})
    assert pf.hole_axis(hole()).tolist() == [0, 0, -1] and pf.hole_axis(hole(reverse=True)).tolist() == [0, 0, 1]
    close(pf._hole_bbox(hole(size="custom", diameter=0.0066, depth=0.012)),
          (0.0067, 0.0167, -0.0153), (0.0133, 0.0233, 0.0033))
    close(pf._hole_bbox(hole(end="through")), (0.01 - 0.0033, 0.02 - 0.0033, -0.0033), (0.0133, 0.0233, 0.0033))
    close(pf._hole_bbox(hole(end="through"), 0.1), (0.0067, 0.0167, -0.1033), (0.0133, 0.0233, 0.0033))
    cb = pf._hole_bbox(hole(type="cbore", end="through"))
    assert cb[1][0] - cb[0][0] == pytest.approx(0.011)
    cs = pf._hole_bbox(hole(type="csk", end="through"))
    assert cs[1][0] - cs[0][0] == pytest.approx(0.01344)
    with pytest.raises(ValueError, match="depth"):  # the dimensions are checked before the points
        pf._hole_bbox({"sketch": {"plane": "XY"}})
    close(pf.feature_bbox(feat("hole", op="add", **hole(end="through")), 3), cs[0] + 0.00672 - 0.0033,
          cs[1] - 0.00672 + 0.0033)


# ---- imports -----------------------------------------------------------------------------------

@pytest.fixture
def fake_cad_info(monkeypatch):
    calls, answers = [], {}

    def cad_info(path, units, heal, scale):
        calls.append((path, units, heal, scale))
        return answers[os.path.basename(path)]
    monkeypatch.setattr(geometry, "cad_info", cad_info, raising=False)
    return calls, answers


def stl_info(open_edges=0, nonmanifold=0, lo=(0, 0, 0), hi=(1, 1, 1)):
    return {"volumes": int(open_edges == nonmanifold == 0), "surfaces": 1520, "curves": 0, "lo": list(lo),
            "hi": list(hi), "stl": {"triangles": 1520, "open_edges": open_edges, "nonmanifold_edges": nonmanifold,
                                    "watertight": open_edges == nonmanifold == 0}}


def test_import_extension_and_dimension_checks(fake_cad_info):
    calls, _ = fake_cad_info
    msg = "(use .step, .stp, .iges, .igs, .brep, .brp, .stl)"
    with pytest.raises(ValueError) as e:
        pf.import_feature("model.dxf", 3)
    assert str(e.value) == "cannot import '.dxf' files " + msg
    with pytest.raises(ValueError) as e:
        pf.import_feature("/tmp/README", 3)
    assert str(e.value) == "cannot import '' files " + msg
    with pytest.raises(ValueError, match="^an STL file describes a closed surface: use a 3D project$"):
        pf.import_feature("/does/not/exist.stl", 2)
    assert calls == []


def test_import_stl(fake_cad_info, tmp_path, monkeypatch):
    calls, answers = fake_cad_info
    answers["part.stl"] = stl_info(lo=(0, 0, 0), hi=(0.001, 0.002, 0.003))
    monkeypatch.chdir(tmp_path)
    f = pf.import_feature("part.stl", 3)
    path = str(tmp_path / "part.stl")
    assert calls == [(path, "m", True, 1.0)]
    assert list(f) == ["name", "kind", "op", "params"]
    assert (f["name"], f["kind"], f["op"]) == ("part", "stl", "add")
    assert list(f["params"].items()) == [
        ("file", path), ("units", "m"), ("scale", 1.0), ("heal", True), ("bbox", [0.0, 0.0, 0.0, 0.001, 0.002, 0.003]),
        ("info", "1520 triangles, closed surface"), ("volumes", 1), ("angle", 40.0), ("remesh", True)]
    g = pf.import_feature(path, 3, units="mm", scale=2, heal=0, angle="30", remesh=0, name="Wing")
    assert g["name"] == "Wing" and g["params"]["units"] == "mm" and g["params"]["scale"] == 2.0
    assert g["params"]["heal"] is False and g["params"]["angle"] == 30.0 and g["params"]["remesh"] is False
    assert calls[-1] == (path, "mm", 0, 2)
    answers["shell.stl"] = stl_info(open_edges=3)
    with pytest.raises(ValueError) as e:
        pf.import_feature("shell.stl", 3)
    assert str(e.value) == ("shell.stl is not a closed surface (3 open edges, 0 non-manifold edges); "
                            "repair it before importing")


def test_import_cad(fake_cad_info):
    _, answers = fake_cad_info
    answers["Bracket.STEP"] = {"volumes": 1, "surfaces": 12, "curves": 24, "lo": [0, 0, 0], "hi": [1, 2, 3]}
    answers["two.brep"] = {"volumes": 2, "surfaces": 20, "curves": 48, "lo": [0, 0, 0], "hi": [1, 2, 3]}
    answers["faces.step"] = {"volumes": 0, "surfaces": 3, "curves": 14, "lo": [0, 0, -1e-7], "hi": [0.5, 1, 1e-7]}
    answers["tilted.step"] = {"volumes": 0, "surfaces": 1, "curves": 1, "lo": [0, 0, 0], "hi": [0.5, 1, 0.002]}
    answers["wide.step"] = {"volumes": 0, "surfaces": 1, "curves": 1, "lo": [0, 0, 0], "hi": [5000, 1, 0.002]}
    f = pf.import_feature("/parts/Bracket.STEP", 3, units="mm", name="")
    assert (f["name"], f["kind"]) == ("Bracket", "cad")
    assert list(f["params"]) == ["file", "units", "scale", "heal", "bbox", "info", "volumes"]
    assert f["params"]["info"] == "1 solid, 12 faces, 24 edges" and f["params"]["units"] == "mm"
    assert pf.import_feature("/parts/two.brep", 3)["params"]["info"] == "2 solids, 20 faces, 48 edges"
    flat = pf.import_feature("/parts/faces.step", 2)
    assert flat["params"]["info"] == "3 faces, 14 edges" and flat["params"]["volumes"] == 0
    assert pf.import_feature("/parts/wide.step", 2)["params"]["bbox"][5] == 0.002  # allowance grows with x
    for name, dim, message in (("faces.step", 3, "faces.step contains no solids (only faces): use a 2D project "
                                                 "or a solid model"),
                               ("two.brep", 2, "two.brep contains solids: use a 3D project"),
                               ("tilted.step", 2, "the faces in tilted.step must lie in the plane z = 0 for a 2D "
                                                  "model")):
        with pytest.raises(ValueError) as e:
            pf.import_feature("/parts/" + name, dim)
        assert str(e.value) == message


@pytest.mark.skipif(shutil.which("gmsh") is None, reason="gmsh is not installed")
def test_import_a_step_part_written_by_gmsh(tmp_path):
    geo = tmp_path / "block.geo"
    geo.write_text('SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 1, 2, 3};\n')
    step = tmp_path / "block.step"
    subprocess.run(["gmsh", str(geo), "-0", "-o", str(step), "-format", "step"], check=True, capture_output=True,
                   timeout=60)
    f = pf.import_feature(str(step), 3)
    assert f["kind"] == "cad" and f["params"]["volumes"] == 1
    assert f["params"]["info"] == "1 solid, 6 faces, 12 edges"
    bb = np.array(f["params"]["bbox"])
    scale = bb[5] / 3
    assert scale > 0 and np.allclose(bb, np.array([0, 0, 0, 1, 2, 3]) * scale, atol=1e-4 * scale)
    g = {"features": [{k: v for k, v in f.items()}]}
    del g["features"][0]["params"]["bbox"]
    close(pf.body_bbox(g, 3), bb[:3], bb[3:])
    assert g["features"][0]["params"]["bbox"] == pytest.approx(list(bb))


# ---- revolves ------------------------------------------------------------------------------------

def test_revolve_axis():
    sk = rect_sketch(1, 0, 2, 1, offset=0.2)
    a, d2, p3, d3 = pf.revolve_axis({"sketch": sk})
    assert a.tolist() == [0, 0] and d2.tolist() == [0, 1] and p3.tolist() == [0, 0, 0.2] and d3.tolist() == [0, 1, 0]
    a, d2, p3, d3 = pf.revolve_axis({"sketch": sk, "axis": "u"})
    assert d2.tolist() == [1, 0] and d3.tolist() == [1, 0, 0]
    a, d2, p3, d3 = pf.revolve_axis({"sketch": sk, "axis": "custom", "u1": 1, "v1": "1", "u2": 1, "v2": 3})
    assert a.tolist() == [1, 1] and d2.tolist() == [0, 1] and p3.tolist() == [1, 1, 0.2]
    with pytest.raises(ValueError, match="^the two points of the axis coincide$"):
        pf.revolve_axis({"sketch": sk, "axis": "custom", "u1": 2, "v1": 2, "u2": 2, "v2": 2})
    pf.revolve_axis({"sketch": sk, "axis": "custom", "u1": 2, "v1": 2, "u2": 2 + 1e-12, "v2": 2})
    with pytest.raises(KeyError):
        pf.revolve_axis({"sketch": sk, "axis": "custom", "u1": 2})
    # an XZ sketch's v axis is the model's z
    assert pf.revolve_axis({"sketch": rect_sketch(1, 0, 2, 1, "XZ")})[3].tolist() == [0, 0, 1]


def test_rotate_points():
    P = np.array([[1.0, 0, 0], [0, 0, 3]])
    R = pf._rotate_points(P, (0, 0, 0), (0, 0, 5), math.pi / 2)
    assert np.allclose(R, [[0, 1, 0], [0, 0, 3]]) and P.tolist() == [[1, 0, 0], [0, 0, 3]]
    R = pf._rotate_points([[2.0, 1, 0]], [1, 1, 0], [0, 0, 1], math.pi)
    assert np.allclose(R, [[0, 1, 0]])


def test_revolve_bbox():
    q = {"sketch": rect_sketch(1, 0, 2, 1)}
    close(pf._revolve_bbox(q), (-2, 0, -2), (2, 1, 2), tol=1e-12)
    close(pf._revolve_bbox(dict(q, angle=90)), (0, 0, -2), (2, 1, 0), tol=1e-12)
    close(pf._revolve_bbox(dict(q, angle=0)), (1, 0, 0), (2, 1, 0))
    # 20 degrees: 4 steps, the far corner turned by 5 degree steps
    lo, hi = pf._revolve_bbox(dict(q, angle=20))
    assert hi[0] == pytest.approx(2) and lo[2] == pytest.approx(-2 * math.sin(math.radians(20)))
    with pytest.raises(ValueError, match="the sketch is empty"):
        pf._revolve_bbox({"sketch": {"plane": "XY"}})
    close(pf.feature_bbox(feat("revolve", **q), 3), (-2, 0, -2), (2, 1, 2), tol=1e-12)


def test_check_revolve():
    on_axis = {"sketch": rect_sketch(0, 0, 1, 1)}
    assert pf.check_revolve(on_axis) is None
    for angle in (360, 0.5, "90"):
        pf.check_revolve(dict(on_axis, angle=angle))
    for angle in (0, -90, 360.5, float("nan")):
        with pytest.raises(ValueError, match="^the angle of revolution must be more than 0 and at most 360 degrees$"):
            pf.check_revolve(dict(on_axis, angle=angle))
    crossing = {"sketch": rect_sketch(-0.001, 0, 1, 1), "angle": 0}
    with pytest.raises(ValueError, match="^the profile crosses the axis of revolution; move it to one side"):
        pf.check_revolve(crossing)
    pf.check_revolve({"sketch": rect_sketch(-1e-10, 0, 1, 1)})  # within the tolerance


# ---- patterns and mirrors ------------------------------------------------------------------------

def test_linear_transforms():
    t = pf.copy_transforms(feat("pattern_linear", dx=3, dy=4, count=3, spacing=5), 3)
    assert [k for k, _ in t] == ["translate", "translate"]
    assert np.allclose([d for _, d in t], [[3, 4, 0], [6, 8, 0]]) and type(t[0][1]) is list
    t = pf.copy_transforms(feat("pattern_linear", dx=3, dy=4, count=3, spacing=-5), 2)
    assert np.allclose([d for _, d in t], [[-3, -4, 0], [-6, -8, 0]])
    assert pf.copy_transforms(feat("pattern_linear", dz=1, dx=0, spacing=1), 3)[0][1] == [0.0, 0.0, 1.0]
    with pytest.raises(ValueError, match="^pattern 'P': give a direction$"):
        pf.copy_transforms(feat("pattern_linear", "P", dx=0, dz=1, spacing=1), 2)
    assert pf.copy_transforms(feat("pattern_linear", spacing=2), 2) == [("translate", [2.0, 0.0, 0.0])]
    counts = {2.5: 1, 3.5: 3, "3": 2}
    for count, copies in counts.items():
        assert len(pf.copy_transforms(feat("pattern_linear", count=count, spacing=1), 2)) == copies
    for q in ({"count": 1.4, "spacing": 1}, {"count": 5, "spacing": 0}):
        with pytest.raises(ValueError, match="^pattern 'P': at least 2 instances and a spacing other than 0$"):
            pf.copy_transforms(feat("pattern_linear", "P", **q), 3)
    with pytest.raises(ValueError):
        pf.copy_transforms(feat("pattern_linear", count=float("nan"), spacing=1), 3)
    # Past the most instances (a count of 1e30 once wrapped round to -2**63): refused, for both kinds.
    assert len(pf.copy_transforms(feat("pattern_linear", count=pf.MOST_INSTANCES, spacing=1), 3)) == pf.MOST_INSTANCES - 1
    for kind, count in (("pattern_linear", 1001), ("pattern_linear", 1e30), ("pattern_circular", 1e300)):
        with pytest.raises(ValueError, match="^pattern 'P': at most 1000 instances$"):
            pf.copy_transforms(feat(kind, "P", count=count, spacing=1), 3)
    with pytest.raises(ValueError, match="^pattern 'P': at least 2 instances and a spacing other than 0$"):
        pf.copy_transforms(feat("pattern_linear", "P", count=-1e30, spacing=1), 3)


def test_circular_transforms():
    def angles(dim=3, **q):
        return [d[2] for _, d in pf.copy_transforms(feat("pattern_circular", **q), dim)]
    assert np.allclose(angles(), [math.pi / 2, math.pi, 3 * math.pi / 2])
    assert np.allclose(angles(count=3, angle=90), [math.pi / 4, math.pi / 2])
    assert np.allclose(angles(count=2, angle=360), [math.pi])
    assert np.allclose(angles(count=4, angle=-360), [-math.pi / 2, -math.pi, -3 * math.pi / 2])
    assert np.allclose(angles(count=4, angle=359.9999999995), [math.pi / 2, math.pi, 3 * math.pi / 2], atol=1e-9)
    for angle in (0, 360.5, -361, float("nan")):
        with pytest.raises(ValueError, match="^pattern 'P': at least 2 instances and a total angle up to 360 degrees$"):
            pf.copy_transforms(feat("pattern_circular", "P", angle=angle), 3)
    with pytest.raises(ValueError, match="^pattern 'P': give an axis direction$"):
        pf.copy_transforms(feat("pattern_circular", "P", ax=0, ay=0, az=0, count=1), 3)
    kind, (point, axis, angle) = pf.copy_transforms(feat("pattern_circular", x=1, y=2, z=3, ax=0, ay=0, az=0, count=2), 2)[0]
    assert (kind, point, axis) == ("rotate", [1.0, 2.0, 0.0], [0.0, 0.0, 1.0])


def test_mirror_and_other_transforms():
    t = pf.copy_transforms(feat("mirror", plane="XZ", offset=0.25), 2)
    assert t == [("mirror", (0.0, 1.0, 0.0, -0.25))]
    assert np.allclose(pf.apply_transform_points([[1.0, 1, 0]], t[0]), [[1, -0.5, 0]])
    assert np.allclose(pf.apply_transform_points([[1.0, 1, 0]], ("mirror", (0, 2, 0, -0.5))), [[1, -0.5, 0]])
    assert pf.copy_transforms(feat("mirror"), 2)[0][1][:3] == (1.0, 0.0, 0.0)
    assert pf.copy_transforms(feat("mirror", plane="XY", offset=None), 3) == [("mirror", (0.0, 0.0, 1.0, -0.0))]
    for plane_name, dim in (("XY", 2), ("xy", 3), ("xy", 2)):
        with pytest.raises(ValueError, match=r"^mirror 'M': choose the plane x = c \(YZ\) or y = c \(XZ\)$"):
            pf.copy_transforms(feat("mirror", "M", plane=plane_name), dim)
    with pytest.raises(ValueError, match="^'extrude' does not make copies$"):
        pf.copy_transforms(feat("extrude"), 3)
    assert np.allclose(pf.apply_transform_points(np.zeros((2, 3)), ("translate", [1, 2, 3])), [[1, 2, 3]] * 2)


def test_box_corners_and_copies_bbox():
    assert pf._box_corners((0, 0, 0), (1, 2, 3)).tolist() == [
        [0, 0, 0], [0, 0, 3], [0, 2, 0], [0, 2, 3], [1, 0, 0], [1, 0, 3], [1, 2, 0], [1, 2, 3]]
    boxes = pf.copies_bbox(feat("pattern_linear", dx=1, count=3, spacing=2), (0, 0, 0), (1, 1, 1), 3)
    assert len(boxes) == 2
    close(boxes[0], (2, 0, 0), (3, 1, 1))
    close(boxes[1], (4, 0, 0), (5, 1, 1))
    (b,) = pf.copies_bbox(feat("pattern_circular", count=2, angle=90), (0, 0, 0), (1, 1, 1), 3)
    close(b, (-1, 0, 0), (0, 1, 1))
    (b,) = pf.copies_bbox(feat("pattern_circular", count=2, angle=45), (0, 0, 0), (1, 1, 1), 3)
    close(b, (-math.sqrt(0.5), 0, 0), (math.sqrt(0.5), math.sqrt(2), 1))


# ---- the whole body ---------------------------------------------------------------------------

BOX = feat("box", "B", x=0, y=0, z=0, dx=1, dy=1, dz=1)


def test_body_bbox_counts_only_added_material():
    inf = float("inf")
    for feats in ([], [feat("box", op="cut", x=0, y=0, z=0, dx=1, dy=1, dz=1), feat("fillet"), plane("P"),
                       feat("hole", op="add", **hole(end="through"))]):
        lo, hi = pf.body_bbox({"features": feats}, 3)
        assert lo.tolist() == [inf] * 3 and hi.tolist() == [-inf] * 3
    assert pf.body_bbox({}, 3)[0].tolist() == [inf] * 3
    big = feat("box", op="intersect", x=-5, y=-5, z=-5, dx=10, dy=10, dz=10)
    close(pf.body_bbox({"features": [BOX, big, {"name": "no op", "kind": "sphere",
                                                "params": {"xc": 2, "yc": 0, "zc": 0, "r": 0.5}}]}, 3),
          (0, -0.5, -0.5), (2.5, 1, 1))


def test_body_bbox_through_all_extrusions():
    through = feat("extrude", "Slot", op="cut", sketch=rect_sketch(0, 0, 0.1, 0.1), mode="through")
    close(pf.body_bbox({"features": [BOX, through]}, 3), (0, 0, 0), (1, 1, 1))
    through["op"] = "add"
    with pytest.raises(ValueError, match="^'Slot': 'through all' is for cuts$"):
        pf.body_bbox({"features": [BOX, through]}, 3)


def test_body_bbox_of_an_extruded_profile():
    cut = feat("rectangle", op="cut", x=0, y=0, width=1, height=1)
    lo, hi = pf.body_bbox({"features": [cut], "extrude": {"on": True, "depth": 0.2}}, 3)
    assert lo.tolist() == [float("inf")] * 2 + [0.0] and hi.tolist() == [float("-inf")] * 2 + [0.2]
    rect = feat("rectangle", x=0, y=0, width=2, height=1)
    close(pf.body_bbox({"features": [rect], "extrude": {"on": True, "depth": "0.3"}}, 3), (0, 0, 0), (2, 1, 0.3))
    close(pf.body_bbox({"features": [rect], "extrude": {"on": True}}, 2), (0, 0, 0), (2, 1, 0))
    for ex in ({"on": True, "depth": 0}, {"on": True}):
        with pytest.raises(ValueError, match="^the extrusion depth must be greater than zero$"):
            pf.body_bbox({"features": [rect], "extrude": ex}, 3)
    # copies of the profile are made in its plane: a pattern's z direction and a tilted axis do not count
    row = feat("pattern_linear", "P", source="rectangle", dx=1, dz=1, count=2, spacing=3)
    turn = feat("pattern_circular", "T", source="rectangle", x=0, y=0, z=5, ax=1, ay=0, az=1, count=2, angle=180)
    close(pf.body_bbox({"features": [rect, row, turn], "extrude": {"on": True, "depth": 0.3}}, 3),
          (-2, -1, 0), (5, 1, 0.3))


def test_body_bbox_with_copies():
    whole = feat("mirror", "M", op="pattern", source=pf.WHOLE_BODY, plane="YZ", offset=0)
    lo, hi = pf.body_bbox({"features": [whole]}, 3)
    assert lo.tolist() == [float("inf")] * 3
    close(pf.body_bbox({"features": [BOX, whole]}, 3), (-1, 0, 0), (1, 1, 1))
    pattern = feat("pattern_linear", "P", op="pattern", source="B", dx=1, count=3, spacing=2)
    close(pf.body_bbox({"features": [BOX, pattern]}, 3), (0, 0, 0), (5, 1, 1))
    cut = feat("box", "C", op="cut", x=0, y=0, z=0, dx=1, dy=1, dz=1)
    close(pf.body_bbox({"features": [BOX, cut, dict(pattern, params=dict(pattern["params"], source="C"))]}, 3),
          (0, 0, 0), (1, 1, 1))
    hole = feat("hole", "H", sketch={"plane": "XY", "offset": 1, "entities": [{"type": "point", "x": 0.5, "y": 0.5}]},
                depth=0.1)
    close(pf.body_bbox({"features": [BOX, hole, dict(pattern, params=dict(pattern["params"], source="H"))]}, 3),
          (0, 0, 0), (1, 1, 1))  # copies of a hole, whatever its op, remove material
    # a whole-body mirror repeats earlier copies; a pattern of one feature does not
    close(pf.body_bbox({"features": [BOX, pattern, whole]}, 3), (-5, 0, 0), (5, 1, 1))
    with pytest.raises(ValueError, match="not an earlier feature"):
        pf.body_bbox({"features": [pattern, BOX]}, 3)


def test_body_bbox_resolves_references_in_place():
    p1 = plane("P1", base="XY", distance=0.5)
    ext = feat("extrude", sketch=rect_sketch(0, 0, 1, 1, plane="P1"), depth=0.25)
    g = {"features": [p1, ext]}
    close(pf.body_bbox(g, 3), (0, 0, 0.5), (1, 1, 0.75))
    assert ext["params"]["sketch"]["frame"]["origin"] == [0.0, 0.0, 0.5]


def test_the_body_box_of_a_bent_sweep_is_its_own():
    # an r4 pipe along x that bends up through a quarter circle of r24: the box that sets the
    # mesh size, the view and the drawing scale is the pipe's own, not one padded on every side
    from kelmora import sketch
    path = sketch.new("XY")
    ids = [sketch.add_point(path, x, y) for x, y in ((0, 0), (0.06, 0), (0.06, 0.08))]
    for a, b in zip(ids, ids[1:]):
        sketch.add_line(path, a, b)
    sketch.corner_fillet(path, ids[1], 0.024)
    profile = {"plane": "YZ", "offset": 0.0, "entities": [{"type": "circle", "xc": 0, "yc": 0, "r": 0.004}]}
    g = {"features": [{"name": "Pipe", "kind": "sweep", "op": "add", "params": {"sketch": profile, "path": path}}]}
    close(pf.body_bbox(g, 3), (0, -0.004, -0.004), (0.064, 0.08, 0.004))
