"""Extra boundary names of the Geometry step: the names list's commands, the boundary name
dialog, and face naming over a real mesh of an imported STEP part (real gmsh, the real
Viewer, names applied through the real runner), with faces picked in the list and by real
clicks in the view while the dialog is open."""

import numpy as np
from tkinter import ttk
import pytest

from kelmora import partfile
from kelmora.gui import fonts, panels, runner, translations
from kelmora.gui import widgets as w
from feature_support import drive, error_text, real_click
from geometry_step_support import GeoApp, box, step_file
from tk_support import event_time, grab, pump


@pytest.fixture(autouse=True)
def no_design(design_stub):
    return design_stub


@pytest.fixture
def mm_units():
    w.set_units(w.units().preset("mm"))
    yield
    w.set_units(w.units().preset("si"))


def fields(**values):
    def act(d):
        for key, text in values.items():
            if key.startswith("box"):
                d.box[int(key[3:])].set(text)
            else:
                getattr(d, key).set(text)
    return act


def press_ok(d):
    d.ok()


def cancel(d):
    d.destroy()


def expect(text):
    def check(d):
        assert error_text(d) == text
    return check


# ---- the boundary name dialog --------------------------------------------------------------

@pytest.mark.parametrize("dim, steps, result", [
    (3, [fields(name="a")], {"name": "a", "how": "x", "value": 0.0}),
    (3, [fields(name=" Inlet Wall-2 ", how="plane y =", value="25")], {"name": "inlet_wall_2", "how": "y", "value": 0.025}),
    (2, [fields(name="!!!", how="inside box", value="", box0="-5")],
     {"name": "shape", "how": "box", "box": [-0.005, 0.0, -1.0, 1.0, 1.0, 1.0]}),
    (3, [fields(name="   "), press_ok, expect("Enter a name"), fields(name="top", how="plane z =", value=""), press_ok,
         expect("Enter numbers for the selection"), fields(value="1", box3="x")], {"name": "top", "how": "z", "value": 0.001}),
    (3, [fields(name="b", how="inside box", box5="nan"), press_ok, expect("Enter numbers for the selection"), cancel], None),
    # Named like a set meshing makes itself, the plane would take that set's place.
    (3, [fields(name="Point_2"), press_ok,
         expect("'point_2' is the name of a set that meshing makes itself: choose another name"),
         fields(name="edge_3"), press_ok,
         expect("'edge_3' is the name of a set that meshing makes itself: choose another name"), fields(name="corner")],
     {"name": "corner", "how": "x", "value": 0.0}),
])
def test_name_dialog(root, keep_look, mm_units, dim, steps, result):
    seen = {}

    def look(d):
        seen.update(hows=[l for _, l in d.hows], box=[v.get() for v in d.box], how=d.how.get(), value=d.value.get())
    if result is not None:
        steps = steps + [press_ok]
    d = drive(root, lambda: panels.NameDialog(root, dim), look, *steps)
    assert seen["hows"] == ["plane x =", "plane y ="] + (["plane z ="] if dim == 3 else []) + ["inside box"]
    assert seen["box"] == ["0", "0", "-1000", "1000", "1000", "1000"] and seen["value"] == "0"
    assert seen["how"] == "plane x ="
    assert d.result == result
    if result:
        assert list(d.result) == list(result)


def test_name_dialog_picture(root, keep_look):
    GeoApp(root)                                                       # the program's look
    drive(root, lambda: panels.NameDialog(root, 3), lambda d: grab(d, "name_dialog"), cancel)


# ---- the names list's commands ---------------------------------------------------------------

def test_add_and_remove_names(root, keep_look, monkeypatch):
    app = GeoApp(root, "static", 3)
    names = [{"name": "inlet", "how": "x", "value": 0.0}, {"name": "holes", "how": "faces", "faces": [7]},
             {"name": "odd"}]
    app.project["geometry"].update(features=[box()], names=[dict(n) for n in names])
    p = app.show_step("geometry")
    p.auto.set(False)                                       # an edit of its own, at once
    assert app.project["geometry"]["auto_names"] is False and app.count("changed") == 1
    # Cancelled: nothing changes, and the typed value stays in its widget.
    drive(root, p.add_name, cancel)
    assert app.project["geometry"]["names"] == names and app.panel is p and app.count("changed") == 1 and not p.auto.get()
    drive(root, p.add_name, fields(name="inlet"), press_ok)
    assert app.project["geometry"]["names"][-1] == {"name": "inlet", "how": "x", "value": 0.0}
    assert app.project["geometry"]["auto_names"] is False and app.count("changed") == 2
    assert app.panel.names.get_children()[-1] == "3"
    p = app.panel
    p.remove_name()                                         # nothing selected
    assert app.count("changed") == 2
    for iid, left, applied in [("2", ["inlet", "holes", "inlet"], 0), ("1", ["inlet", "inlet"], 1), ("0", ["inlet"], 1)]:
        app.panel.names.selection_set(iid)
        pump(root, 10)
        app.panel.remove_name()
        assert [n["name"] for n in app.project["geometry"]["names"]] == left
        assert app.count("apply_face_names") == applied      # only a name by face numbers touches the mesh
    assert app.project["geometry"]["names"] == [{"name": "inlet", "how": "x", "value": 0.0}] and app.count("changed") == 5
    app.panel.name_faces()
    assert app.calls[-1] == ("name_faces",)


# ---- face naming over a real mesh ---------------------------------------------------------------

@pytest.fixture
def part(root, keep_look, tmp_path):
    """The stand-in main window with an imported STEP plate (a hole through it), meshed with
    one set per unnamed face."""
    app = GeoApp(root, "static", 3)
    g = app.project["geometry"]
    g.update(auto_names=False, separate_faces=True,
             features=[partfile.import_feature(step_file(str(tmp_path / "cad")), 3)])
    app.project["mesh"]["size"] = 0.008
    app.mesh_now()
    app.show_step("geometry")
    return app


def orange_pixels(image):
    """Pixels of the highlight's orange, also where it shows through the grey faces in front."""
    r, g, b = np.asarray(image).astype(int).reshape(-1, 3).T
    return int(((r - b > 60) & (r > g + 25) & (g > b + 20)).sum())


def face_dialog(app):
    d = panels.FaceDialog(app)
    pump(app.root, 50)
    return d


def choose(d, *names):
    lb = d.entities.list
    lb.selection_clear(0, "end")
    for n in names:
        lb.selection_set(d.entities.rows.index(n))
    lb.event_generate("<<ListboxSelect>>")
    pump(d, 30)


def test_face_dialog_lists_numbered_faces(part, mm_units):
    app = part
    d = face_dialog(app)
    try:
        rows = d.entities.rows
        assert rows == ["face_%d" % i for i in range(1, 8)] and error_text(d) == ""
        texts = d.entities.list.get(0, "end")
        table = {n: (m, c) for n, m, c in runner.face_table(app.mesh)}
        m, c = table["face_1"]
        assert texts[0].startswith("face_1     ") and texts[0].split("   (")[0].endswith(" mm\u00b2")
        assert "%.4g mm\u00b2" % (m * 1e6) in texts[0]
        assert texts[0].endswith("(%s)" % ", ".join("%.4g" % (v * 1000) for v in c))
        assert d.title() == "Name faces" and str(d.grab_current() or "") == ""
        grab(d, "face_dialog")
    finally:
        d.close()


def test_name_faces_from_the_list(part):
    app = part
    d = face_dialog(app)
    try:
        d.ok()
        assert error_text(d) == "Select at least one face"
        choose(d, "face_7", "face_3")
        assert app.calls[-1] == ("viewer.mesh", None, ["face_3", "face_7"])
        d.ok()
        assert error_text(d) == "Enter a name"
        d.name.set(" Hole Wall ")
        d.ok()
        g = app.project["geometry"]
        assert g["names"] == [{"name": "hole_wall", "how": "faces", "faces": [3, 7]}]
        assert "hole_wall" in app.mesh.facet_set_names and "face_3" not in app.mesh.facet_set_names
        assert app.calls[-1] == ("viewer.mesh", None, ["hole_wall"]) and app.count("changed") == 1
        assert d.name.get() == "" and error_text(d) == "" and "face_3" not in d.entities.rows
        assert orange_pixels(grab(app.viewer, "face_naming_orange")) > 2000    # the new set, in orange
        # The same name (sanitised) by faces again: merged into that entry, never refused.
        choose(d, "face_1")
        d.name.set("HOLE wall")
        d.ok()
        assert g["names"] == [{"name": "hole_wall", "how": "faces", "faces": [1, 3, 7]}] and len(g["names"]) == 1
        # A name of the sets meshing makes itself is refused, also one this mesh does not have
        # yet: named so, the faces would take that set's place.
        assert "edge_1" in app.mesh.sets and "point_99" not in app.mesh.sets
        choose(d, "face_2")
        for name in ("domain", "edge_1", "Point_99", "boundary"):
            d.name.set(name)
            d.ok()
            assert error_text(d) == "'%s' is the name of a set that meshing makes itself: choose another name" % name.lower()
        assert len(g["names"]) == 1 and app.count("changed") == 2
    finally:
        d.close()


@pytest.mark.filterwarnings("error:Glyph")
def test_names_in_any_script_stay_apart(part, monkeypatch):
    """Names without an ASCII letter all became "shape": an inlet named 入口 and an outlet named
    出口 were one boundary, and Düse was d_se. Names keep their script; two typed names are
    one boundary only when they are the same name, and where the rule makes another name
    alike, the faces get a name of their own and the dialog says so. The view's title draws
    the names in a face that has them (it drew boxes in an English window)."""
    import matplotlib
    monkeypatch.setitem(matplotlib.rcParams, "font.family", list(matplotlib.rcParams["font.family"]))
    fonts.configure_matplotlib("en")  # as the window's start sets the plots' faces
    app = part
    d = face_dialog(app)
    try:
        g = app.project["geometry"]
        for face, typed in (("face_1", "入口"), ("face_2", "出口"), ("face_3", "इनलेट"), ("face_4", "Düse")):
            choose(d, face)
            d.name.set(typed)
            d.ok()
            assert error_text(d) == ""
            grab(app.root, f"face_named_{face}")
        assert [n["name"] for n in g["names"]] == ["入口", "出口", "इनलेट", "düse"]
        assert d.said.cget("text") == "These faces are named 'düse'."
        assert {"入口", "出口", "इनलेट", "düse"} <= set(app.mesh.facet_set_names)
        choose(d, "face_5")
        d.name.set("DÜSE")                                 # the same name: the same boundary
        d.ok()
        assert g["names"][3] == {"name": "düse", "how": "faces", "faces": [4, 5]}
        choose(d, "face_6")
        d.name.set("Düse!")                                # another name the rule makes alike
        d.ok()
        assert g["names"][-1] == {"name": "düse_2", "how": "faces", "faces": [6]} and len(g["names"]) == 5
        assert d.said.cget("text") == ("'Düse!' makes the name 'düse', which another boundary has: these faces are "
                                       "named 'düse_2'.")
        grab(d, "face_dialog_named_apart")
        choose(d, "face_7")
        d.name.set("Düse!")                                # typed again here: that boundary
        d.ok()
        assert g["names"][-1] == {"name": "düse_2", "how": "faces", "faces": [6, 7]}
    finally:
        d.close()


def test_a_plane_name_the_rule_makes_alike_gets_its_own(root, keep_look):
    steps = [fields(name="Inlet!"), press_ok,
             expect("'Inlet!' makes the name 'inlet', which another boundary has: OK names this one 'inlet_2'."),
             lambda d: grab(d, "name_dialog_named_apart"), press_ok]
    d = drive(root, lambda: panels.NameDialog(root, 3, {"inlet", "出口"}), lambda d: None, *steps)
    assert d.result == {"name": "inlet_2", "how": "x", "value": 0.0}
    # The same name typed again is that boundary (one boundary of several planes).
    d = drive(root, lambda: panels.NameDialog(root, 3, {"inlet"}), fields(name="Inlet"), press_ok)
    assert d.result["name"] == "inlet"
    d = drive(root, lambda: panels.NameDialog(root, 3, {"inlet"}), fields(name="出口"), press_ok)
    assert d.result["name"] == "出口"


def test_faces_picked_in_the_view_under_the_open_dialog(part):
    app = part
    d = face_dialog(app)
    try:
        v = app.viewer
        d.geometry("+0+%d" % (app.root.winfo_height() - d.winfo_height()))   # beside the part, as a user would
        pump(app.root, 50)
        dx0, dy0, dx1, dy1 = d.winfo_rootx(), d.winfo_rooty(), d.winfo_rootx() + d.winfo_width(), d.winfo_rooty() + d.winfo_height()
        choose(d, "face_1")

        def spot_of(name):
            """A point of the set where the view's own look-up finds it (away from the dialog)."""
            v.canvas.draw()
            widget = v.canvas.get_tk_widget()
            height = widget.winfo_height()
            for x, y in v._project_px(np.asarray(panels.pick_points(app.mesh, [name])[name], float)):
                x, y = round(x), round(y)
                sx, sy = widget.winfo_rootx() + x, widget.winfo_rooty() + height - y
                if dx0 <= sx <= dx1 and dy0 <= sy <= dy1:
                    continue
                if 2 < x < widget.winfo_width() - 2 and 2 < y < height - 2 and all(
                        v.pick_at(x + i, y + j) == name for i in (-1, 0, 1) for j in (-1, 0, 1)):
                    return widget, x, height - y
            raise AssertionError("no spot of %s to click" % name)
        if not real_click(*spot_of("face_5")):
            pytest.skip("XTest is not available")
        assert d.entities.selected() == ["face_5"]          # a plain click: exactly the clicked set
        # Ctrl-click (the modifier as the view reads it from the pointer event's state).
        widget, x, y = spot_of("face_5")
        t = event_time()
        widget.event_generate("<ButtonPress-1>", x=x, y=y, time=t, state=4)
        widget.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + 40, state=4)
        pump(app.root, 50)
        assert d.entities.selected() == []                  # Ctrl-click on the only selected set
        d.entities.picked("face_1", False)
        d.entities.picked("face_5", True)
        assert d.entities.selected() == ["face_1", "face_5"]
        d.entities.picked("nothing", False)
        assert d.entities.selected() == ["face_1", "face_5"]
        # Named by a click: stored with its face number, regrouped in the mesh, shown in orange.
        assert real_click(*spot_of("face_5"))
        assert d.entities.selected() == ["face_5"]
        d.name.set("clicked")
        d.ok()
        assert app.project["geometry"]["names"] == [{"name": "clicked", "how": "faces", "faces": [5]}]
        assert "clicked" in app.mesh.facet_set_names and "face_5" not in d.entities.rows
        assert orange_pixels(grab(app.viewer, "face_named_by_click")) > 2000
    finally:
        d.close()


def test_close_saves_the_step_and_turns_picking_off(part, monkeypatch):
    app = part
    d = face_dialog(app)
    app.panel.auto.set(True)                 # typed in the step while the dialog is open
    offs = []
    real = app.viewer.set_pick
    monkeypatch.setattr(app.viewer, "set_pick", lambda cb, *a, **k: offs.append(cb) or real(cb, *a, **k))
    d.focus_force()
    pump(app.root, 30)
    d.event_generate("<Escape>")
    pump(app.root, 30)
    assert offs[-1] is None and not d.winfo_exists()
    assert app.project["geometry"]["auto_names"] is True
    assert ("show_step", "geometry", True) in app.calls


def test_every_face_named(root, keep_look):
    app = GeoApp(root, "static", 3)
    app.project["geometry"].update(features=[box()])
    app.mesh_now()
    d = face_dialog(app)
    try:
        assert d.entities.rows == [] and error_text(d) == "Every face already has a name."
    finally:
        d.close()


def test_names_kept_while_the_mesh_is_out_of_date(part):
    app = part
    d = face_dialog(app)
    try:
        app.project["mesh"]["size"] = 0.01              # edited meanwhile: the mesh is out of date
        choose(d, "face_4")
        d.name.set("side")
        d.ok()
        assert app.project["geometry"]["names"] == [{"name": "side", "how": "faces", "faces": [4]}]
        assert "side" not in app.mesh.facet_set_names and "face_4" in d.entities.rows
    finally:
        d.close()


def test_set_list_of_a_2d_mesh_with_edges_and_points(root, keep_look, mm_units):
    app = GeoApp(root, "static", 2)
    app.project["geometry"].update(features=[{"name": "r", "kind": "rectangle", "op": "add",
                                              "params": {"x": 0.0, "y": 0.0, "width": 0.2, "height": 0.1, "radius": 0.0}}])
    app.project["mesh"]["size"] = 0.02
    mesh = app.mesh_now()
    points = [n for n in mesh.node_set_names if n.startswith("point_")]
    frame = ttk.Frame(root)
    frame.pack()
    lst = panels.EntityList(root, frame, app, ["top", points[1], "no_such_set", "domain", "left", points[0]], height=10)
    assert lst.rows == ["domain", "left", points[0], points[1], "top"]     # by the text before the first "_"
    rows = dict(zip(lst.rows, lst.list.get(0, "end")))
    assert rows["left"] == "left       " + "100 mm".rjust(16) + "   (0, 50)"
    assert rows[points[0]].split("   (")[0].strip() == points[0]          # one node: no size
    assert rows["domain"].startswith("domain     " + ("%d nodes" % len(mesh.nodes)).rjust(16))
    assert rows["domain"].endswith("(100, 50)")                            # two coordinates in 2D
    assert str(lst.list.cget("selectmode")) == "extended" and int(lst.list.cget("height")) == 10
