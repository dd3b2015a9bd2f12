"""Rebuilding a designed part after an earlier feature changed, in the stand-in main window
with a real design Workspace and real gmsh builds: fillets follow the edit; a fillet whose
edge is gone is marked in the tree and its reason is written in the user's words."""
import copy

import numpy as np
import pytest

from kelmora import drawing, sketch
from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import translations
from design_support import App, Panel
from tk_support import grab, pump

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


def block(depth=0.02):
    sk = sketch.new("XY")
    sketch.rectangle(sk, 0, 0, 0.08, 0.05)
    return {"name": "Block", "kind": "extrude", "op": "add", "params": {"sketch": sk, "depth": depth}}


def pocket(depth=0.02):
    sk = sketch.new("XY", depth)
    sketch.circle(sk, 0.04, 0.025, 0.01)
    return {"name": "Pocket", "kind": "extrude", "op": "cut", "params": {"sketch": sk, "depth": 0.008,
                                                                         "reverse": True}}


@pytest.fixture
def ws(root, keep_look):
    app = App(root)
    panel = Panel(app)
    app.panel = panel
    w = D.Workspace(panel)
    panel.ws = w
    w.open(None)
    pump(root, 20)
    yield w
    w.builder.alive = False
    translations.set_language("en")


def built(ws, feats):
    ws.feats[:] = copy.deepcopy(feats)
    ws.rebuild()
    ws.builder.wait()
    pump(ws.app.root, 50)


def picks(ws, upto, chosen):
    mm = ws.builder.cache[ws.builder.cache_key(ws.geometry(upto))]
    tags = [t for t, polys in mm.curves.items()
            if chosen(mm.nodes[np.concatenate([np.asarray(p, int) for p in polys])])]
    return {"radius": 0.005, "edges": [D.curve_box(mm, t) for t in tags],
            "edge_traits": [D.curve_traits(mm, t) for t in tags]}


def test_a_fillet_follows_the_block_and_one_whose_edge_is_gone_is_marked(ws):
    feats = [block(), pocket()]
    built(ws, feats)
    vertical = picks(ws, None, lambda P: np.ptp(P[:, 2]) > 0.01 and np.ptp(P[:, 0]) < 1e-9 and np.ptp(P[:, 1]) < 1e-9
                     and min(abs(P[0, 0]), abs(P[0, 0] - 0.08)) < 1e-9 and min(abs(P[0, 1]), abs(P[0, 1] - 0.05)) < 1e-9)
    rim = picks(ws, None, lambda P: np.ptp(P[:, 2]) < 1e-9 and abs(P[0, 2] - 0.02) < 1e-9 and np.ptp(P[:, 0]) < 0.021
                and np.ptp(P[:, 0]) > 0.019)
    assert len(vertical["edges"]) == 4 and len(rim["edges"]) == 1
    fillet = {"name": "Round", "kind": "fillet", "op": "modify", "params": vertical}
    # The block made deeper: the fillet follows and nothing is marked.
    built(ws, [block(0.025), pocket(0.025), fillet])
    assert ws.error is None and ws.marks == {} and ws.status.cget("text") == ""
    volume = drawing.mass_properties(ws.builder.cache[ws.builder.cache_key(ws.geometry())])["volume"]
    assert volume == pytest.approx(0.08 * 0.05 * 0.025 - 4 * (1 - np.pi / 4) * 0.005 ** 2 * 0.025 -
                                   np.pi * 0.01 ** 2 * 0.008, rel=0.01)
    # The pocket gone, the rim it rounded is gone too.
    edge = {"name": "Edge", "kind": "fillet", "op": "modify", "params": dict(rim, radius=0.002)}
    translations.set_language("de")
    built(ws, [block(), edge])
    why = "'Edge': Kante 1 ist nicht mehr am Teil. Bearbeiten Sie das Feature und wählen Sie diese Kante erneut."
    assert ws.marks == {1: why} and ws.status.cget("text") == why
    assert ws.tree.item("f:1", "text").strip().startswith("\u26A0") and ws.tree.item("f:1", "tags") == ("problem",)
    assert ws.tree.tag_configure("problem", "foreground")
    grab(ws.app.root, "design_rebuild_marked")
    # Mended: the mark goes.
    built(ws, [block()])
    assert ws.marks == {} and not ws.tree.item("f:0", "text").strip().startswith("\u26A0")



def test_a_shell_thicker_than_its_part_is_marked_in_the_users_words(ws):
    # It was Gmsh's "Could not build thick solid" behind "for the drawing", and no mark.
    top = [-0.001, -0.001, 0.019, 0.081, 0.051, 0.021]
    walls = {"name": "Walls", "kind": "shell", "op": "modify", "params": {"faces": [top], "thickness": 0.03}}
    built(ws, [block(), walls])
    why = "'Walls': the walls cannot be made with this thickness. Try a thinner wall or other faces to open."
    assert ws.error.startswith("Gmsh could not mesh the part: ") and "for the drawing" not in ws.error
    assert "shell 'Walls': the walls could not be made with this thickness" in ws.error
    assert ws.marks == {1: why} and ws.status.cget("text") == why
    assert ws.tree.item("f:1", "text").strip().startswith("\u26A0")
    # The block as the features before the shell build it stays in view, in place of a placard.
    ws.builder.wait()
    pump(ws.app.root, 50)
    shown = ws.app.viewer._solid
    assert shown is not None and shown["mm"] is ws.builder.cache[ws.builder.cache_key(ws.geometry(1))]
    assert ws.error is not None and ws.marks == {1: why}
    # A wall that fits: built, nothing marked.
    walls["params"]["thickness"] = 0.004
    built(ws, [block(), walls])
    assert ws.error is None and ws.marks == {}


def test_a_rebuild_error_of_the_library_is_said_in_the_window_language(ws):
    """The part description's refusals reached the tree's status line, the view and the
    feature panel in English whatever the interface language."""
    lost = {"name": "Row", "kind": "pattern_linear", "op": "pattern", "params": {"source": "Gone", "spacing": 0.01}}
    translations.set_language("de")
    built(ws, [block(), lost])
    said = "Fehler beim Neuaufbau: \u201eRow\u201c wiederholt \u201eGone\u201c, das kein fr\u00fcheres Feature ist"
    assert ws.error == "'Row' repeats 'Gone', which is not an earlier feature"   # kept as the library said it
    assert ws.status.cget("text") == said


def test_a_part_that_starts_with_a_fillet_is_refused_in_the_window_language(ws):
    # The refusal came through in English, the one rule of the part's first feature.
    first = {"name": "Round", "kind": "fillet", "op": "modify", "params": {"radius": 0.002, "edges": []}}
    translations.set_language("de")
    try:
        built(ws, [first, block()])
        said = "the first feature must make material (a shape, a sketch feature or an imported part)"
        assert ws.error == said
        shown = "".join(ws.status.cget("text").split())   # wrapped anywhere in a text without spaces
        assert shown == "".join(translations.tr("Rebuild error: {e}").format(e=translations.tr(said)).split())
    finally:
        translations.set_language("en")


def drafted(angle):
    f = block()
    f["params"]["draft"] = angle
    return f


def holes_at_no_point():
    sk = sketch.new("XY", 0.02)
    params = {"sketch": sk, "type": "simple", "size": "custom", "diameter": 0.005, "depth": 0.01}
    return {"name": "Drill", "kind": "hole", "op": "cut", "params": params}


def open_outline():
    f = block()
    f["params"]["sketch"] = sk = sketch.new("XY")
    sketch.polyline(sk, [(0, 0), (0.05, 0), (0.05, 0.03)], closed=False)
    return f


# Each refusal: the texts of the table it is made of (in order, one space apart) and the
# values of their placeholders.
@pytest.mark.parametrize("lang, feats, said, values", [
    ("de", [drafted(95.0)], ["the draft angle must be between 0 and 89 degrees"], {}),
    ("ja", [block(), {"name": "Row", "kind": "pattern_linear", "op": "pattern",
                      "params": {"source": "Block", "count": 3, "spacing": 0.01, "dx": 0.0, "dy": 0.0, "dz": 0.0}}],
     ["pattern '{name}': give a direction"], {"name": "Row"}),
    ("fr", [block(), {"name": "Round", "kind": "fillet", "op": "modify", "params": {"radius": 0.002, "edges": []}}],
     ["fillet '{name}': pick at least one edge"], {"name": "Round"}),
    ("de", [block(), {"name": "Flip", "kind": "mirror", "op": "pattern",
                      "params": {"source": "Block", "plane": "ZZ", "offset": 0.0}}],
     ["mirror '{name}': choose the plane x = c (YZ) or y = c (XZ)"], {"name": "Flip"}),
    ("ja", [block(), holes_at_no_point()], ["place at least one hole: add points to the hole's sketch"], {}),
    ("fr", [block(0.0)], ["the extrusion depth must be greater than zero"], {}),
    ("ja", [open_outline()], ["sketch of '{name}':",
                              "the sketch has an open contour: close it, or make it construction geometry"],
     {"name": "Block"}),
])
def test_the_part_builders_refusals_are_said_in_the_window_language(ws, lang, feats, said, values, monkeypatch):
    # These came through in English in every language.
    import matplotlib
    from kelmora.gui import fonts
    monkeypatch.setitem(matplotlib.rcParams, "font.family", list(matplotlib.rcParams["font.family"]))
    fonts.configure_matplotlib(lang)   # the view's faces, as a window started in this language has them
    def filled(texts):
        out = " ".join(texts)
        for key, value in values.items():
            out = out.replace("{" + key + "}", value)
        return "".join(out.split())   # the status line wraps anywhere in a text without spaces
    translations.set_language(lang)
    try:
        built(ws, feats)
        assert ws.error is not None and filled(said) in "".join(ws.error.split())   # as the library said it
        shown = "".join(ws.status.cget("text").split())
        assert filled([translations.tr(t) for t in said]) in shown and filled(said) not in shown
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("error, want", [
    ("Gmsh could not mesh the part: shell 'Walls': face 2 was not found where it was picked; "
     "edit the shell 'Walls' and pick the faces again",
     (2, "'Walls': face 2 is no longer on the part. Edit the feature and pick that face again.")),
    ("chamfer 'Bevel': the edges could not be bevelled by this distance; try a smaller distance or fewer edges",
     (1, "'Bevel': the edges cannot be bevelled by this distance. Try a smaller distance or fewer edges.")),
    ("Gmsh failed:\nError   : fillet 'Round': the edges could not be rounded with this radius; try a smaller radius "
     "or fewer edges",
     (0, "'Round': the edges cannot be rounded with this radius. Try a smaller radius or fewer edges.")),
    ("fillet 'Round': several edges of the part fit edge 3 equally; edit the fillet 'Round' and pick the edges again",
     (0, "'Round': edge 3 now fits several edges of the part alike. Edit the feature and pick that edge again.")),
    # a name that holds ": "
    ("fillet 'A: B': edge 12 was not found where it was picked; edit the fillet 'A: B' and pick the edges again",
     (3, "'A: B': edge 12 is no longer on the part. Edit the feature and pick that edge again.")),
    ("Gmsh could not mesh the part: sweep 'Rod': the profile could not be swept along the path; try a smaller "
     "profile or a path with gentler bends",
     (4, "'Rod': the profile cannot be swept along the path. Try a smaller profile or a path with gentler bends.")),
    ("loft 'Neck': no solid could be made through the sections; try sections of simpler shape or farther apart",
     (5, "'Neck': no solid can be made through the sections. Try sections of simpler shape or farther apart.")),
    # Another feature's name, a kind that picks nothing, a message cut short: not ours.
    ("fillet 'Other': edge 1 was not found where it was picked; edit the fillet 'Other' and pick the edges again",
     (None, None)),
    ("extrude 'Round': edge 1 was not found where it was picked; edit the extrude 'Round' and pick the edges again",
     (None, None)),
    ("fillet 'Round': edge 1 was not found", (None, None)),
    (None, (None, None)),
])
def test_the_feature_a_build_error_names(error, want):
    feats = [{"name": "Round", "kind": "fillet"}, {"name": "Bevel", "kind": "chamfer"}, {"name": "Walls", "kind": "shell"},
             {"name": "A: B", "kind": "fillet"}, {"name": "Rod", "kind": "sweep"}, {"name": "Neck", "kind": "loft"}]
    assert D.build_problem(feats, error) == want


def test_a_plane_left_off_its_face_is_marked_and_put_back_on_one(ws):
    ws.feats[:] = [block()]
    plane = ws.add_face_plane((0.04, 0.025, 0.02), (0, 0, 1), 1, 0.08)
    sk = sketch.new(plane)
    sketch.circle(sk, 0.04, 0.025, 0.01)
    ws.feats.append({"name": "Pocket", "kind": "extrude", "op": "cut",
                     "params": {"sketch": sk, "depth": 0.008, "reverse": True}})
    feats = copy.deepcopy(ws.feats)
    assert feats[1]["params"]["face"] is True
    built(ws, feats)
    assert ws.marks == {} and ws.status.cget("text") == ""
    # The block made deeper: the plane stays at 20 mm, inside the part.
    feats[0] = block(0.03)
    built(ws, feats)
    why = ("'Plane 1' no longer lies on a face of the part, so what is sketched on it is not where the face is. "
           "Right-click the plane and choose \"Put on a face ...\".")
    assert ws.feats[1]["params"]["p1"][2] == pytest.approx(0.02)
    assert ws.marks == {1: why, 2: why} and ws.status.cget("text") == why
    assert [ws.tree.item(r, "tags") for r in ("f:0", "f:1", "f:2")] == ["", ("problem",), ("problem",)]
    grab(ws.app.root, "design_rebuild_plane_off")
    # Put back on the top face by a click: the plane moves up, the pocket with it.
    ws.put_on_face(1)
    ws.builder.wait()
    pump(ws.app.root, 50)
    mm = ws.builder.cache[ws.builder.cache_key(ws.geometry(1))]
    top = next(t for t, (c, n) in D.flat_faces(mm).items() if n[2] > 0.99)
    ws.app.viewer.pick("face:%d" % top)
    ws = ws.app.panel.ws
    assert ws.feats[1]["params"]["p1"][2] == pytest.approx(0.03) and ws.feats[1]["params"]["face"] is True
    built(ws, copy.deepcopy(ws.feats))
    assert ws.marks == {} and ws.status.cget("text") == ""


def test_every_plane_on_the_old_face_and_what_cuts_nothing_are_marked_after_an_edit(ws):
    # Three planes made on the 10 mm plate's top face, a pocket sketched on each, and a boss
    # on the first; the plate made 6 mm thick leaves the planes, the pockets and the boss's
    # floating underside at 10 mm.
    ws.feats[:] = [block(0.01)]
    for k, x in enumerate((0.015, 0.04, 0.065)):
        plane = ws.add_face_plane((x, 0.025, 0.01), (0, 0, 1), len(ws.feats), 0.08)
        sk = sketch.new(plane)
        sketch.circle(sk, x, 0.025, 0.005)
        ws.feats.append({"name": f"Pocket {k + 1}", "kind": "extrude", "op": "cut",
                         "params": {"sketch": sk, "depth": 0.003, "reverse": True}})
        if k == 0:
            boss = sketch.new(plane)
            sketch.rectangle(boss, 0.0, 0.0, 0.01, 0.01)
            ws.feats.append({"name": "Boss", "kind": "extrude", "op": "add", "params": {"sketch": boss, "depth": 0.004}})
    feats = copy.deepcopy(ws.feats)
    built(ws, feats)
    assert ws.marks == {}
    feats[0] = block(0.006)
    built(ws, feats)
    planes = [i for i, f in enumerate(ws.feats) if f["kind"] == "plane"]
    pockets = [i for i, f in enumerate(ws.feats) if f["name"].startswith("Pocket")]
    assert set(planes) | set(pockets) <= set(ws.marks)
    assert all("no longer lies on a face" in ws.marks[i] for i in planes + pockets)
    grab(ws.app.root, "design_rebuild_planes_off")
    # Planes kept where they are, off any face: each pocket, read on its plane 4 mm above the
    # plate and cutting 3 mm down, is told it falls short, not to turn the switch it has on.
    for i in planes:
        ws.feats[i]["params"]["face"] = False
    built(ws, copy.deepcopy(ws.feats))
    miss = ("This cut removes no material: it does not reach the part. Move the hole or its sketch onto the "
            "part, or cut deeper.")
    assert {i: ws.marks.get(i) for i in pockets} == {i: miss for i in pockets}


def test_a_hole_beside_the_part_is_told_to_move_whichever_way_it_points(ws):
    # the foot made shorter than where its hole stands
    drill = sketch.new("XY", 0.02)
    sketch.add_point(drill, 0.1, 0.025)
    for reverse in (False, True):
        hole = {"name": "Drill", "kind": "hole", "op": "cut",
                "params": {"sketch": drill, "size": "M4", "end": "through", "reverse": reverse}}
        built(ws, [block(), hole])
        assert ws.marks == {1: "This cut removes no material: it does not reach the part. Move the hole or its "
                               "sketch onto the part, or cut deeper."}, reverse


def test_pattern_instances_off_the_part_are_counted(ws):
    drill = sketch.new("XY", 0.01)
    sketch.add_point(drill, 0.07, 0.025)
    feats = [block(0.01), {"name": "Drill", "kind": "hole", "op": "cut",
                           "params": {"sketch": drill, "size": "M4", "end": "through"}},
             {"name": "Ring", "kind": "pattern_circular", "op": "cut",
              "params": {"source": "Drill", "x": 0.04, "y": 0.025, "count": 4}}]
    built(ws, feats)
    # At 90 and 270 degrees the copies lie beyond the plate's long sides.
    assert ws.marks == {2: "2 of 4 instances cut nothing: they lie off the part."}
    assert ws.status.cget("text") == ws.marks[2]
    feats[2]["params"]["count"] = 2
    built(ws, feats)
    assert ws.marks == {}
