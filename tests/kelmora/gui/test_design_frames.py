"""Whether a project is modelled in the design workspace, feature icons, sketch states, plane
frames, plane squares and sketches as polylines in model space."""
import copy

import numpy as np
import pytest

from kelmora import partfile as pf
from kelmora import sketch
from kelmora.gui import design as D
from kelmora.gui import project


def proj(dim=3, source="build", extrude=None):
    p = project.new_project("static", dim)
    p["geometry"]["source"] = source
    if extrude is None:
        del p["geometry"]["extrude"]
    else:
        p["geometry"]["extrude"]["on"] = extrude
    return p


@pytest.mark.parametrize("p, want", [
    (proj(), True),
    (proj(extrude=False), True),
    (proj(extrude=True), False),
    (proj(dim=2), False),
    (proj(source="simple"), False),
    (proj(source="file"), False),
])
def test_design_mode(p, want):
    assert D.design_mode(p) is want


def test_design_mode_needs_geometry_and_dim():
    with pytest.raises(KeyError):
        D.design_mode({"dim": 3})
    with pytest.raises(KeyError):
        D.design_mode({"geometry": {"source": "build"}})


@pytest.mark.parametrize("f, icon", [
    ({"kind": "extrude", "op": "cut"}, "extrude_cut"),
    ({"kind": "loft", "op": "cut"}, "loft_cut"),
    ({"kind": "extrude", "op": "add"}, "extrude"),
    ({"kind": "revolve"}, "revolve"),
    ({"kind": "hole", "op": "cut"}, "hole"),
    ({"kind": "fillet", "op": "modify"}, "fillet"),
    ({"kind": "cad"}, "import"),
    ({"kind": "stl"}, "import"),
    ({"kind": "box"}, "geometry"),
])
def test_feature_icon(f, icon):
    assert D.feature_icon(f) == icon


def points(**at):
    return [{"type": "point", "id": k, "x": x, "y": y} for k, (x, y) in at.items()]


@pytest.mark.parametrize("sk, want", [
    ({"plane": "XY"}, "empty"),
    ({"plane": "XY", "entities": []}, "empty"),
    ({"plane": "XY", "entities": points(a=(0, 0))}, "under defined"),
    ({"plane": "XY", "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 1, "h": 2}]}, "under defined"),
    ({"plane": "XY", "entities": points(a=(0, 0), b=(1, 0)) + [{"type": "line", "id": "l", "p1": "a", "p2": "b"}],
      "relations": [{"type": "horizontal", "items": ["nowhere"]}]}, "not solved"),
    ({"plane": "XY", "entities": points(a=(0, 0)), "relations": [{"type": "no such relation", "items": ["a"]}]},
     "not solved"),
    # A bow tie: solves, but the profile crosses itself.
    ({"plane": "XY", "entities": points(a=(0, 0), b=(1, 1), c=(1, 0), d=(0, 1)) +
      [{"type": "line", "id": f"l{i}", "p1": p, "p2": q} for i, (p, q) in enumerate(["ab", "bc", "cd", "da"])]},
     "crosses itself"),
    # Three lines from one point cannot be walked: still solved as it stands.
    ({"plane": "XY", "entities": points(a=(0, 0), b=(1, 0), c=(0, 1), d=(-1, 0)) +
      [{"type": "line", "id": f"l{i}", "p1": "a", "p2": q} for i, q in enumerate("bcd")]}, "under defined"),
])
def test_sketch_status(sk, want):
    before = copy.deepcopy(sk)
    assert D.sketch_status(sk) == want
    assert sk == before


def test_sketch_status_fully_defined():
    sk = {"plane": "XY", "entities": points(a=(0, 0)), "relations": [{"type": "coincident", "items": ["a", "O"]}]}
    assert D.sketch_status(sk) == "fully defined"


def plane(name, **params):
    return {"name": name, "kind": "plane", "op": "ref", "params": params}


def test_frames_of_planes():
    box = {"name": "b", "kind": "box", "op": "add", "params": {}}
    feats = [box] * 4 + [plane("P", base="XZ", distance=0.5)]
    assert D._frame_of(feats, "XZ") == pf.base_frame("XZ")
    assert D._frame_of(feats, "P", 5) == D._frame_of(feats, "P") == pf.plane_frame(feats, "P")
    assert D._frame_of(feats, "P", 4) is None
    assert D._frame_of(feats, "nowhere") is None
    assert D._frame_of([], ["unhashable"]) is None


def test_plane_square():
    sq = D.plane_square(pf.base_frame("XY"), (1, 2, 3), 1)
    assert sq.tolist() == [[0, 1, 0], [2, 1, 0], [2, 3, 0], [0, 3, 0]]
    with pytest.raises(KeyError):
        D.plane_square({"origin": [0, 0, 0], "u": [1, 0, 0], "v": [0, 1, 0]}, (0, 0, 0), 1)


def test_sketch_polylines():
    sk = {"plane": "XZ", "offset": 0.5,
          "entities": points(c=(0, 0), a=(1, 0), b=(0, 1), d=(-1, 0)) + [
              {"type": "line", "id": "k", "p1": "a", "p2": "b", "construction": True},
              {"type": "line", "id": "l", "p1": "a", "p2": "b"},
              {"type": "arc", "id": "q", "c": "c", "p1": "a", "p2": "b"},
              {"type": "arc", "id": "h", "c": "c", "p1": "a", "p2": "d"},
              {"type": "arc", "id": "x", "c": "gone", "p1": "a", "p2": "d"},
              {"type": "circle", "id": "o", "c": "c", "r": 1}]}
    before = copy.deepcopy(sk)
    lines = D.sketch_polylines([], sk, None)
    assert sk == before
    # The counts are those of the sketch module's sampling at 48.
    want = [len(sketch.segment_points(sk, e, 48)) for e in sk["entities"] if e["id"] in "lqho"]
    assert [len(p) for p in lines] == want == [2, 14, 26, 96]
    assert lines[0].tolist() == [[1, 0.5, 0], [0, 0.5, 1]]


def test_sketches_on_reference_planes():
    sk = {"plane": "P", "entities": points(a=(0, 0), b=(1, 0)) + [{"type": "line", "id": "l", "p1": "a", "p2": "b"}]}
    feats = [plane("P", base="XY", distance=2.0)]
    assert D.sketch_polylines(feats, sk, 0) == []
    (line,) = D.sketch_polylines(feats, sk, 1)
    assert line.tolist() == [[0, 0, 2], [1, 0, 2]]
    assert "frame" not in sk
