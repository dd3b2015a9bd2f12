"""The Mesh step (MeshPanel: layout, saving, view, lists and their commands) and its dialogs
(LocalDialog, BoxDialog, RefineDialog) with the mesh-set list EntityList, on a stand-in main
window with the real viewer and real gmsh meshes (mesh_support.py)."""
import copy
import faulthandler
import tkinter as tk
from tkinter import ttk

import numpy as np
import pytest

from kelmora import units
from kelmora.gui import panels, project, runner
from kelmora.gui import widgets as w
from mesh_support import box_project, drive, start, xclick
from tk_support import grab, pump

MM = units.UnitSystem.preset("mm")


@pytest.fixture
def ui(root, keep_look):
    faulthandler.dump_traceback_later(120, exit=True)
    yield root
    faulthandler.cancel_dump_traceback_later()
    w.set_units(units.SI)


def texts(widget):
    """The texts of every label, check button, button and group under a widget, in order."""
    out = []
    for c in widget.winfo_children():
        try:
            t = c.cget("text")
        except tk.TclError:
            t = ""
        if t:
            out.append(str(t))
        out += texts(c)
    return out


def key(d, sequence):
    """A key pressed in the dialog (which holds the keyboard focus)."""
    d.focus_force()
    d.update()
    d.event_generate(sequence)
    d.update()


def rows(tree):
    return [(i, tree.item(i, "text"), tuple(str(v) for v in tree.item(i, "values"))) for i in tree.get_children()]


def recorder(app, name):
    got = []
    setattr(app.viewer, name, lambda *a, **k: got.append((a, k)))
    return got


# ---- the panel's layout ------------------------------------------------------------------

def p_simple(dim, analysis="static", **mesh):
    p = project.new_project(analysis, dim)
    p["mesh"].update(mesh)
    return p


def test_file_source_shows_only_the_note_and_changes_nothing(ui):
    p = p_simple(3)
    p["geometry"]["source"] = "file"
    p["mesh"]["curvature"] = 24.0
    before = copy.deepcopy(p)
    app = start(ui, p)
    shown = texts(app.side)
    assert "The mesh comes from the file chosen in the Geometry step." in shown and "Generate mesh" in shown
    assert "No mesh yet." in shown and "Mesh quality" not in shown
    assert not any(hasattr(app.panel, a) for a in ("method", "element", "nx", "size", "algorithm", "layer_on"))
    assert p == before
    app.panel.save()
    before["mesh"]["curvature"] = 24
    assert p == before and type(p["mesh"]["curvature"]) is int


@pytest.mark.parametrize("case", ["simple3d", "simple2d_cfd", "swept", "build2d_cfd", "build3d_cfd"])
def test_layout_follows_source_dimension_analysis_and_method(ui, case):
    if case == "simple3d":
        p = p_simple(3)
    elif case == "simple2d_cfd":
        p = p_simple(2, "cfd", element="quad_dominant")
        del p["mesh"]["grading"], p["mesh"]["nx"]
    elif case == "swept":
        p = box_project(3)
        p["geometry"]["extrude"] = {"on": True, "depth": 0.1, "layers": 4}
        p["mesh"]["method"] = "free"
    else:
        p = box_project(2 if case == "build2d_cfd" else 3, "cfd")
        p["mesh"]["element"] = "tri6"
    app = start(ui, p)
    panel, shown, m = app.panel, texts(app.side), p["mesh"]
    assert app.calls == []                                        # corrections are no edit
    if case.startswith("simple"):
        assert "A simple shape is always meshed as a structured (mapped) grid." in shown
        assert not {"Method", "Algorithm", "Sizing", "Local mesh controls"} & set(shown)
        assert ("Divisions along z" in shown) == (case == "simple3d") and hasattr(panel, "nz")
        assert ("Wall clustering" in shown) == (case != "simple3d")
    if case == "simple3d":
        assert panel.choices == ["tet10", "hex8", "tet4"] and not hasattr(panel, "grading")
    if case == "simple2d_cfd":
        assert m["element"] == "quad4" and panel.element.get() == "Quadrilateral, linear (quad4)"
        assert panel.grading.get() == "0" and panel.nx.get() == "" and panel.nz.get() == panels._s(m["nz"])
    if case == "swept":
        assert panel.methods == ["swept"] and m["method"] == "swept" and panel.choices == ["hex8"]
        assert panel.method.get() == "Swept (extruded layers)" and not hasattr(panel, "algorithm")
        assert "Sizing" in shown and "Refine inside boxes" in shown
    if case == "build2d_cfd":
        assert panel.choices[0] == "quad_dominant" and m["element"] == "quad_dominant"
        assert shown.index("Boundary layer (CFD walls)") > shown.index("Refine inside boxes")
        assert panel.algos == project.ALGORITHMS[2]
    if case == "build3d_cfd":
        assert "Boundary layer (CFD walls)" not in shown and m["element"] == "hex8"
        assert panel.algos == ["auto", "delaunay", "frontal", "hxt"]


@pytest.mark.parametrize("dim, shaped, rows", [
    (2, "simple", ["nx", "ny", "grading"]),
    (3, "simple", ["nx", "ny", "nz"]),
    (2, "build", ["size", "min_size", "curvature", "layer_first", "layer_thick", "layer_ratio"]),
])
def test_a_bad_field_is_refused_in_the_words_of_its_row(ui, tmp_path, dim, shaped, rows):
    # "Smallest size" in the form was once "Minimum element size" in the problem it gave.
    if shaped == "simple":
        p = p_simple(dim)
    else:
        p = box_project(dim, "cfd")
        p["mesh"]["layer"].update(on=True, name="wall")
    app = start(ui, p)
    shown = texts(app.side)
    fields = [f for f in project.MESH_FIELDS if not f["check"] and f["label"] in shown]
    assert [f["attr"] for f in fields] == rows
    for f in fields:
        getattr(app.panel, f["attr"]).set("abc")
    app.panel.save()
    want = [f"{f['label']}: 'abc' is not a number" for f in fields]
    said = [m for step, m in project.check_steps(p) if step == "mesh"]
    assert [m for m in said if m in want] == want
    with pytest.raises(ValueError) as e:
        runner.build_mesh(copy.deepcopy(p), str(tmp_path / "w"))
    assert [m for m in str(e.value).splitlines() if m in want] == want


def test_mesh_summary_quality_group_and_its_buttons(ui):
    app = start(ui, box_project(2), mesh=True)
    shown = texts(app.side)
    assert "Mesh quality" in shown and app.quality_text() in shown and app.mesh_info() in shown
    buttons = {b.cget("text"): b for b in _walk(app.side) if isinstance(b, ttk.Button)}
    shown_mesh = recorder(app, "mesh")
    for label in ("Show quality", "Export mesh ...", "Show mesh", "Generate mesh"):
        buttons[label].invoke()
    assert app.names() == ["show_quality", "export_mesh", "generate_mesh"] and shown_mesh[0][0] == (app.mesh,)


def _walk(widget):
    for c in widget.winfo_children():
        yield c
        yield from _walk(c)


# ---- saving and the view -------------------------------------------------------------------

def test_save_converts_labels_numbers_and_units(ui):
    w.set_units(MM)
    p = box_project(2, "cfd")
    p["mesh"]["size"] = 0.1 + 0.2
    p["mesh"].pop("min_size")
    p["mesh"].pop("optimise")
    p["mesh"]["curvature"] = 24
    p["mesh"]["local"] = [{"type": "size", "kind": "faces", "tags": [1], "size": 0.001, "distance": 0.0}]
    app = start(ui, p)
    panel = app.panel
    assert (panel.size.get(), panel.min_size.get(), panel.curvature.get(), panel.optimise.get()) == ("300", "0", "24", True)
    assert (panel.layer_first.get(), panel.layer_thick.get(), panel.layer_ratio.get()) == ("1", "10", "1.15")
    panel.element.set("Triangle, linear (tri3)")
    panel.algorithm.set("Packing of parallelograms")
    panel.size.set(" 5 ")
    panel.min_size.set("")
    panel.curvature.set("24.5")
    panel.optimise.set(False)
    panel.layer_on.set(True)
    panel.layer_name.set("face_3")
    panel.layer_first.set("abc")
    panel.save()
    m = p["mesh"]
    assert (m["element"], m["algorithm"], m["size"], m["min_size"], m["curvature"], m["optimise"]) == \
        ("tri3", "packing", 0.005, "", 24.5, False)
    assert m["layer"] == {"on": True, "name": "face_3", "first": "abc", "thickness": 0.01, "ratio": 1.15}
    assert list(m["layer"]) == ["on", "name", "first", "thickness", "ratio"] and len(m["local"]) == 1
    panel.curvature.set("24")
    panel.save()
    assert m["curvature"] == 24 and type(m["curvature"]) is int


def test_save_of_a_simple_block_and_of_a_swept_mesh(ui):
    p = p_simple(2)
    p["mesh"]["nz"] = 10
    app = start(ui, p)
    app.panel.nx.set(" 12 ")
    app.panel.ny.set("")
    app.panel.save()
    assert (p["mesh"]["nx"], p["mesh"]["ny"], p["mesh"]["nz"]) == (12.0, "", 10.0)
    q = box_project(3)
    q["geometry"]["extrude"] = {"on": True, "depth": 0.1, "layers": 2}
    q["mesh"]["algorithm"] = "hxt"
    q["mesh"]["layer"]["name"] = "kept"
    app = start(ui, q)
    app.panel.save()
    assert (q["mesh"]["method"], q["mesh"]["algorithm"], q["mesh"]["layer"]["name"]) == ("swept", "hxt", "kept")


def test_view_shows_mesh_else_sketch_else_message(ui):
    p = box_project(2)
    app = start(ui, p)
    got = {n: recorder(app, n) for n in ("mesh", "sketch", "message")}
    app.panel.view()
    p["geometry"]["source"] = "file"
    app.panel.view()
    app.mesh = object()
    app.panel.view()
    assert got["sketch"] == [((p,), {})] and got["message"] == [(("No mesh yet", "Press Generate mesh."), {})]
    assert got["mesh"] == [((app.mesh,), {})]


# ---- the lists --------------------------------------------------------------------------------

LISTS = {
    "local": [{"type": "size", "kind": "faces", "tags": [2, 5], "size": 0.0025, "distance": 0.0},
              {"type": "divisions", "kind": "edges", "tags": [3], "n": 10},
              {"type": "divisions", "kind": "edges", "tags": [4, 9], "n": 10, "progression": 1.0},
              {"type": "divisions", "kind": "edges", "tags": [1], "n": 10, "progression": 1.25},
              {"type": "divisions", "kind": "edges", "tags": [1], "n": 12, "progression": 2},
              {"type": "size", "kind": "points", "tags": [7], "size": 0.1234567}],
    "refine": [{"name": "inlet", "size": 0.001, "distance": 0.01}],
    "boxes": [{"box": [0, 0, 0, 0.1, 0.05, 0.02], "size": 0.005},
              {"box": [0.1234567, 0, 0, 1, 1, 1], "size": 0.1234567}],
}


@pytest.mark.parametrize("dim, unit", [(2, "mm"), (3, "m")])
def test_lists_show_entries_in_display_units(ui, dim, unit):
    if unit == "mm":
        w.set_units(MM)
    p = box_project(dim)
    p["mesh"].update(copy.deepcopy(LISTS))
    app = start(ui, p)
    panel = app.panel
    faces = "edges" if dim == 2 else "faces"
    size, small = ("2.5 mm", "123.5 mm") if unit == "mm" else ("0.0025 m", "0.1235 m")
    assert rows(panel.local) == [
        ("0", "", (faces + " 2, 5", size)), ("1", "", ("edges 3", "10 elements")), ("2", "", ("edges 4, 9", "10 elements")),
        ("3", "", ("edges 1", "10 elements, x1.25")), ("4", "", ("edges 1", "12 elements, x2")), ("5", "", ("points 7", small))]
    assert [panel.local.heading(c, "text") for c in ("what", "set")] == ["Applies to", "Setting"]
    assert [panel.refine.heading(c, "text") for c in ("#0", "size", "dist")] == \
        ["Boundary", "Size there (%s)" % unit, "Grows over (%s)" % unit]
    assert panel.boxes.heading("size", "text") == "Size (%s)" % unit
    if unit == "mm":
        assert rows(panel.refine) == [("0", "inlet", ("1", "10"))]
        assert rows(panel.boxes)[0] == ("0", "(0 0 0) - (100 50 20)", ("5",))
    else:
        assert rows(panel.boxes)[1] == ("1", "(0.123457 0 0) - (1 1 1)", ("0.1235",))


def test_empty_or_missing_lists_still_offer_add_and_remove(ui):
    p = box_project(3)
    for k in ("local", "refine", "boxes"):
        p["mesh"].pop(k)
    app = start(ui, p)
    assert not any(t.get_children() for t in (app.panel.local, app.panel.refine, app.panel.boxes))
    assert texts(app.side).count("Remove") == 3 and "Add ..." in texts(app.side)


def test_remove_deletes_the_first_selected_entry(ui):
    p = box_project(3)
    p["mesh"]["local"] = [dict(LISTS["local"][i]) for i in (0, 1, 3)]
    p["mesh"]["boxes"] = copy.deepcopy(LISTS["boxes"])
    app = start(ui, p)
    app.panel.remove_local()                                       # nothing selected
    assert app.calls == []
    app.panel.size.set("0.03")                                      # typed: in the project at once
    assert p["mesh"]["size"] == 0.03 and app.calls == [("changed",)]
    app.panel.local.selection_set(("1", "2"))
    app.panel.remove_local()
    assert [e["tags"] for e in p["mesh"]["local"]] == [[2, 5], [1]] and p["mesh"]["size"] == 0.03
    assert app.calls == [("changed",), ("changed",), ("show_step", "mesh", False)]
    app.panel.boxes.selection_set("1")
    app.panel.remove_box()
    assert p["mesh"]["boxes"] == LISTS["boxes"][:1]


def test_method_change_keeps_typed_values_and_a_valid_element(ui):
    p = box_project(3)
    p["mesh"]["element"] = "tet4"
    app = start(ui, p)
    app.panel.size.set("0.007")
    app.panel.method.set("Mapped (structured)")
    app.panel.method_changed()
    assert (p["mesh"]["method"], p["mesh"]["element"], p["mesh"]["size"]) == ("mapped", "hex8", 0.007)
    assert app.calls == [("changed",)] * 2 + [("show_step", "mesh", False)] and app.panel.choices == ["hex8"]
    app.panel.method.set("Free (unstructured)")
    app.panel.method_changed()
    assert p["mesh"]["element"] == "hex8" and app.panel.method.get() == "Free (unstructured)"
    assert app.panel.algorithm.get() == "Automatic"


# ---- adding -----------------------------------------------------------------------------------

def test_add_refine_and_box_store_records_or_change_nothing(ui):
    w.set_units(MM)
    p = box_project(2)
    app = start(ui, p, mesh=True)
    app.panel.size.set("4")
    f = drive(ui, lambda d: d.destroy())
    app.panel.add_refine()
    f += drive(ui, lambda d: d.destroy())
    app.panel.add_box()
    assert not f and app.names() == ["changed"] and p["mesh"]["refine"] == [] and p["mesh"]["boxes"] == []

    def refine(d):
        assert d.name.get() == "face_1"
        d.size.set("2")
        d.dist.set("50")
        d.ok()

    def box(d):
        assert [v.get() for v in d.box] == ["0", "0", "-1000", "1000", "1000", "1000"]
        d.size.set("5")
        d.ok()
    f = drive(ui, refine)
    app.panel.add_refine()
    f += drive(ui, box)
    app.panel.add_box()
    assert not f
    assert p["mesh"]["refine"] == [{"name": "face_1", "size": 0.002, "distance": 0.05}]
    assert p["mesh"]["boxes"] == [{"box": [0.0, 0.0, -1.0, 1.0, 1.0, 1.0], "size": 0.005}]
    assert p["mesh"]["size"] == 0.004 and app.names() == ["changed"] + ["changed", "show_step"] * 2
    assert rows(app.panel.refine) == [("0", "face_1", ("2", "50"))]


@pytest.mark.parametrize("answer", [False, True])
def test_add_local_without_an_up_to_date_mesh_asks_to_mesh_first(ui, monkeypatch, answer):
    p = box_project(3)
    app = start(ui, p)
    asked = []
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda *a, **k: asked.append((a, k)) or answer)
    app.panel.size.set("0.025")
    app.panel.add_local()
    assert asked == [(("Local mesh control", "Entities are picked on the current mesh. Generate the mesh first?"),
                      {"parent": ui})]
    if not answer:
        assert app.names() == ["changed"] and p["mesh"]["size"] == 0.025     # the size typed is an edit
        return
    assert app.names() == ["changed", "generate_mesh"] and p["mesh"]["size"] == 0.025
    old = app.panel

    def pick(d):
        assert d.entities.rows == ["face_%d" % i for i in range(1, 7)] and d.master is ui
        assert app.panel is not old and d.grab_current() is None        # no grab: the view takes clicks
        d.entities.list.selection_set(4)
        d.size.set("0.004")
        d.ok()
    f = drive(ui, pick)
    app.mesh_now()                                                  # the run ends: the follow-up opens the dialog
    assert not f and p["mesh"]["local"] == [{"type": "size", "kind": "faces", "tags": [5], "size": 0.004, "distance": 0.0}]
    assert app.names() == ["changed", "generate_mesh", "show_step", "changed", "show_step"]
    assert rows(app.panel.local) == [("0", "", ("faces 5", "0.004 m"))]


def test_add_local_after_a_change_asks_and_cancel_keeps_typed_values(ui, monkeypatch):
    p = box_project(3)
    app = start(ui, p, mesh=True)
    asked = []
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda *a, **k: asked.append(a) or False)
    p["mesh"]["curvature"] = 12                                      # stored settings changed: out of date
    app.panel.add_local()
    assert len(asked) == 1
    p["mesh"]["curvature"] = 0

    def typed_meanwhile(d):
        app.panel.size.set("0.03")                                   # the panel stays usable
        app.panel.min_size.set("0.001")
        app.panel.add_local()                                        # a second Add: the same dialog
        assert [c for c in ui.winfo_children() if isinstance(c, panels.LocalDialog)] == [d]
        d.cancel()
    f = drive(ui, typed_meanwhile)
    app.panel.add_local()                                            # up to date again: opens at once
    assert not f and len(asked) == 1
    assert (p["mesh"]["size"], p["mesh"]["min_size"], p["mesh"]["local"]) == (0.03, 0.001, [])
    assert app.names() == ["changed", "changed", "show_step"] and app.panel.size.get() == "0.03"
    # The sizes typed are in the project at once: the mesh is out of date, and Add asks again.
    app.panel.add_local()
    assert len(asked) == 2


# ---- the local control dialog -------------------------------------------------------------------

def open_local(root, app, action):
    f = drive(root, action)
    app.panel._open_local()
    assert not f, f
    return app.project["mesh"]["local"]


def test_local_dialog_categories_types_and_lists(ui):
    app = start(ui, box_project(3), mesh=True)
    seen = {}

    def look(d):
        seen["cats"] = d.cat_box.cget("values")
        seen["start"] = (d.cat.get(), d.entities.rows[:2], str(d.n_row.cget("state")), str(d.size_row.cget("state")))
        d.type.set("Number of elements along edges")
        d.retype()
        seen["div"] = (d.cat.get(), str(d.cat_box.cget("state")), d.entities.rows[:3], str(d.n_row.cget("state")),
                       str(d.size_row.cget("state")))
        d.type.set("Element size near the selection")
        d.retype()
        seen["back"] = (d.cat.get(), str(d.cat_box.cget("state")), d.entities.rows[:1], str(d.size_row.cget("state")))
        d.cat.set("Points")
        d.recat()
        seen["points"] = (d.entities.rows[:2], d.err.cget("text"))
        key(d, "<Escape>")
    open_local(ui, app, look)
    assert tuple(seen["cats"]) == ("Faces", "Edges", "Points")
    assert seen["start"] == ("Faces", ["face_1", "face_2"], "disabled", "normal")
    assert seen["div"] == ("Edges", "disabled", ["edge_1", "edge_2", "edge_3"], "normal", "disabled")
    assert seen["back"] == ("Edges", "readonly", ["edge_1"], "normal")
    assert seen["points"] == (["point_1", "point_2"], "")
    assert app.project["mesh"]["local"] == [] and app.names() == ["show_step"]


def test_local_dialog_in_2d_offers_boundary_curves_as_edges(ui):
    app = start(ui, box_project(2), mesh=True)

    def divisions(d):
        assert tuple(d.cat_box.cget("values")) == ("Edges", "Points") and d.entities.rows[0] == "face_1"
        d.type.set("Number of elements along edges")
        d.retype()
        assert d._key(d.cats, d.cat.get()) == "faces" and d.entities.rows == ["face_1", "face_2", "face_3", "face_4"]
        d.entities.list.selection_set(2)
        d.n.set("2.7")
        d.prog.set("1.2")
        d.ok()
    assert open_local(ui, app, divisions) == [{"type": "divisions", "kind": "edges", "tags": [3], "n": 2,
                                               "progression": 1.2}]


def fake_rows(d, names):
    """Rows as the list would show sets of these names (numbers the box mesh lacks)."""
    d.entities.list.delete(0, "end")
    d.entities.list.insert("end", *names)
    d.entities.rows = list(names)


def test_local_dialog_refuses_bad_input_and_keeps_it(ui):
    w.set_units(MM)
    app = start(ui, box_project(3), mesh=True)
    size_msg = "Enter a positive element size (and a distance that is not negative)"
    div_msg = "Enter a whole number of elements and a positive growth ratio"
    got = []

    def try_all(d):
        d.ok()
        got.append(d.err.cget("text"))
        fake_rows(d, ["face_12", "face_3", "face_7", "face_top"])
        for size, dist in [("", ""), ("0", ""), ("-1", ""), ("5", "-1"), ("inf", ""), ("5", "nan")]:
            d.size.set(size)
            d.dist.set(dist)
            d.entities.list.selection_set(0, 2)
            d.ok()
            got.append(d.err.cget("text"))
        d.type.set("Number of elements along edges")
        d.retype()
        fake_rows(d, ["edge_12", "edge_3", "edge_7", "edge_top"])
        for n, prog in [("0.5", "1"), ("x", "1"), ("10", "0"), ("inf", "1"), ("10", "nan")]:
            d.n.set(n)
            d.prog.set(prog)
            d.entities.list.selection_set(0, 2)
            d.ok()
            got.append(d.err.cget("text"))
        d.entities.list.selection_set(0, 3)
        d.n.set("10")
        d.prog.set("1")
        d.ok()
        got.append(d.err.cget("text"))
        d.type.set("Element size near the selection")
        d.retype()
        fake_rows(d, ["face_12", "face_3", "face_7", "face_top"])
        d.entities.list.selection_set(0, 2)
        d.size.set("5")
        d.dist.set("  ")
        d.ok()
    stored = open_local(ui, app, try_all)
    assert got == ["Select at least one entity"] + [size_msg] * 6 + [div_msg] * 5 + \
        ["'edge_top' has no number: select numbered entities only"]
    assert stored == [{"type": "size", "kind": "edges", "tags": [3, 7, 12], "size": 0.005, "distance": 0.0}]


@pytest.mark.parametrize("how", ["cancel_button", "close_button"])
def test_local_dialog_cancel_and_close_store_nothing(ui, how):
    app = start(ui, box_project(3), mesh=True)

    def leave(d):
        d.entities.list.selection_set(0)
        d.entities.show()
        assert app.viewer.candidates
        d.size.set("0.01")
        if how == "cancel_button":
            [b for b in _walk(d) if isinstance(b, ttk.Button) and b.cget("text") == "Cancel"][0].invoke()
        else:
            d.tk.call(d.protocol("WM_DELETE_WINDOW"))
    assert open_local(ui, app, leave) == [] and "changed" not in app.names()
    assert app.viewer.candidates == {}                              # picking is off


def test_view_clicks_pick_sets_while_the_dialog_is_open(ui):
    """Real clicks (XTest) in the view select in the dialog's list: the dialog holds no grab."""
    app = start(ui, box_project(3), mesh=True)
    v = app.viewer
    got = []

    def click_faces(d):
        d.geometry("+700+600")
        pump(ui, 100)
        table = {name: c for name, _, c in runner.face_table(app.mesh)}
        canvas = v.canvas.get_tk_widget()
        H = canvas.winfo_height()

        def at(name):
            return v._project_px(np.array([table[name]]))[0]
        a, b = [n for n in sorted(table) if v.pick_at(*at(n)) == n][:2]   # faces in sight
        got.append((a, b))
        xclick(canvas, at(a)[0], H - at(a)[1])
        got.append(d.entities.selected())
        xclick(canvas, at(b)[0], H - at(b)[1], ctrl=True)              # added
        got.append(d.entities.selected())
        got.append(grab(ui, "mesh_local_picked"))
        xclick(canvas, at(a)[0], H - at(a)[1], ctrl=True)              # taken out again
        got.append(d.entities.selected())
        d.size.set("0.005")
        d.ok()
    stored = open_local(ui, app, click_faces)
    a, b = got[0]
    assert got[1] == [a] and got[2] == [a, b] and got[4] == [b]
    assert stored == [{"type": "size", "kind": "faces", "tags": [int(b[5:])], "size": 0.005, "distance": 0.0}]
    img = got[3]
    orange = sum(1 for x in range(400, img.width, 4) for y in range(0, img.height, 4)
                 if _near(img.getpixel((x, y)), (0xE0, 0x73, 0x1F), 60))
    assert orange > 50


def _near(c, ref, tol):
    return all(abs(a - b) <= tol for a, b in zip(c[:3], ref))


# ---- the box and refinement dialogs -----------------------------------------------------------

def run_dialog(root, make, action):
    f = drive(root, action)
    d = make()
    assert not f, f
    return d.result


@pytest.mark.parametrize("box, size, ok", [
    (None, "", False), (None, "0", False), (None, "-1", False), (("0", "0", "0", "1", "0", "1"), "0.1", False),
    (("0", "0", "x", "1", "1", "1"), "0.1", False), (("0", "0", "0", "inf", "1", "1"), "0.1", False),
    (None, "0.1", True),
])
def test_box_dialog_checks(ui, box, size, ok):
    w.setup_style(ui)
    got = []

    def act(d):
        if box:
            for v, t in zip(d.box, box):
                v.set(t)
        d.size.set(size)
        d.ok()
        got.append(d.err.cget("text") if d.winfo_exists() else "")
        if d.winfo_exists():
            d.destroy()
    res = run_dialog(ui, lambda: panels.BoxDialog(ui, 3), act)
    if ok:
        assert res == {"box": [0.0, 0.0, 0.0, 1.0, 1.0, 1.0], "size": 0.1} and got == [""]
    else:
        assert res is None and got == ["Enter a box with minimum below maximum and a positive size"]


def test_box_dialog_in_millimetres_and_cancel_after_a_failed_ok(ui):
    w.setup_style(ui)
    w.set_units(MM)

    def act(d):
        assert [v.get() for v in d.box] == ["0", "0", "0", "1000", "1000", "1000"]
        d.box[3].set("10")
        d.size.set("2")
        d.ok()
    assert run_dialog(ui, lambda: panels.BoxDialog(ui, 3), act) == {"box": [0.0, 0.0, 0.0, 0.01, 1.0, 1.0], "size": 0.002}

    def fail_then_cancel(d):
        d.ok()
        assert d.err.cget("text") and d.winfo_exists()
        key(d, "<Escape>")
    assert run_dialog(ui, lambda: panels.BoxDialog(ui, 2), fail_then_cancel) is None


@pytest.mark.parametrize("names, name, size, dist, want", [
    (["inlet", "wall"], None, "", "", "Enter two positive numbers"),
    (["inlet", "wall"], None, "2", "0", "Enter two positive numbers"),
    (["inlet"], None, "0", "5", "Enter two positive numbers"),
    ([], "", "2", "50", "Choose a boundary"),
    ([], "  ", "x", "50", "Enter two positive numbers"),
    ([], "  ", "nan", "50", "Enter two positive numbers"),
    ([], " Inlet Wall! ", "2", "50", {"name": "inlet_wall", "size": 0.002, "distance": 0.05}),
    (["inlet", "wall"], None, "2", "50", {"name": "inlet", "size": 0.002, "distance": 0.05}),
])
def test_refine_dialog_checks_in_millimetres(ui, names, name, size, dist, want):
    w.setup_style(ui)
    w.set_units(MM)
    got = []

    def act(d):
        got.append((d.name.get(), d.size.get(), d.dist.get()))
        if name is not None:
            d.name.set(name)
        d.size.set(size)
        d.dist.set(dist)
        key(d, "<Return>")
        got.append(d.err.cget("text") if d.winfo_exists() else "")
        if d.winfo_exists():
            d.destroy()
    res = run_dialog(ui, lambda: panels.RefineDialog(ui, names), act)
    assert got[0] == ((names or [""])[0], "", "")
    if isinstance(want, dict):
        assert res == want
    else:
        assert res is None and got[1] == want


# ---- the mesh-set list ------------------------------------------------------------------------

class Dialog(tk.Toplevel):
    pass


def entity_list(root, app, names):
    d = Dialog(root)
    return panels.EntityList(d, d, app, names), d


def test_entity_list_rows_sort_sizes_and_positions(ui):
    w.set_units(MM)
    app = start(ui, box_project(3), mesh=True)
    armed = []
    app.viewer.set_pick = lambda cb, cand=None, **k: armed.append((cb, dict(cand or {})))
    names = ["point_1", "face_10", "face_2", "edge_3", "face_top", "face_9", "nothing", "face_1"]
    real = app.mesh

    class Mesh:  # the real mesh with three more facet sets, named as a user might
        facet_set_names = tuple(real.facet_set_names) + ("face_10", "face_9", "face_top")

        def __getattr__(self, name):
            return getattr(real, name)
    app.mesh = Mesh()
    import kelmora.gui.panels as P
    table = runner.face_table(real)
    extra = [("face_10", 2e-4, np.array([0.1, 0.2, 0.3])), ("face_9", 1e-6, np.array([0, 0, 0.0])),
             ("face_top", 5e-3, np.array([0.05, 0.025, 0.02]))]
    saved = P.face_table
    P.face_table = lambda m: table + extra
    try:
        lst, d = entity_list(ui, app, names)
    finally:
        P.face_table = saved
    assert lst.rows == ["edge_3", "face_top", "face_1", "face_2", "face_9", "face_10", "point_1"]
    got = lst.list.get(0, "end")
    assert got[0].startswith("edge_3     ") and got[0].split("   (")[0].endswith(" nodes")
    assert got[1] == "face_top   " + "5000 mm²".rjust(16) + "   (50, 25, 20)"
    assert got[5] == "face_10    " + "200 mm²".rjust(16) + "   (100, 200, 300)"
    corner = real.nodes[real.node_set("point_1")][0] * 1000
    assert got[6] == "point_1    " + " " * 16 + "   (%s)" % ", ".join(format(c, ".4g") for c in corner)
    assert armed[-1][0] == lst.picked and sorted(armed[-1][1]) == ["edge_3", "face_1", "face_2", "point_1"]
    d.destroy()


def test_entity_list_on_a_2d_mesh_and_empty(ui):
    w.set_units(MM)
    app = start(ui, box_project(2), mesh=True)
    armed = []
    app.viewer.set_pick = lambda cb, cand=None, **k: armed.append(cand)
    lst, d = entity_list(ui, app, ["face_3", "point_2"])
    np.testing.assert_array_equal(runner.facet_centroids(app.mesh, "face_3"), runner.facet_geometry(app.mesh, "face_3")[0])
    assert lst.list.get(0) == "face_3     " + "100 mm".rjust(16) + "   (50, 50)"
    assert lst.list.get(1).endswith("   (100, 0)")
    lst.fill([])
    assert lst.rows == [] and lst.list.size() == 0 and armed[-1] == {}
    lst.fill(["face_3"])
    app.mesh = None                                               # no mesh: an empty list
    lst.fill(["face_3"])
    assert lst.rows == [] and lst.list.size() == 0 and armed[-1] == {}
    d.destroy()


def test_entity_list_selection_and_view_picks(ui):
    app = start(ui, box_project(3), mesh=True)
    drawn = recorder(app, "mesh")
    lst, d = entity_list(ui, app, ["face_%d" % i for i in range(1, 7)])
    pump(ui, 50)
    lst.list.selection_set(1, 3)
    lst.list.event_generate("<<ListboxSelect>>")
    pump(ui, 20)
    assert drawn[-1] == ((app.mesh,), {"highlight": ["face_2", "face_3", "face_4"]}) and len(drawn) == 1
    lst.picked("face_3", False)                                   # a plain click: only that one
    assert lst.selected() == ["face_3"] and drawn[-1][1]["highlight"] == ["face_3"]
    lst.picked("face_5", True)
    assert lst.selected() == ["face_3", "face_5"]
    lst.picked("face_5", True)
    lst.picked("face_3", True)                                    # the last one out: the view keeps its picture
    assert lst.selected() == [] and len(drawn) == 4
    lst.picked("edge_1", False)                                   # not listed: nothing
    assert lst.selected() == [] and len(drawn) == 4
    d.destroy()


# ---- meshing with the controls ---------------------------------------------------------------

def cell_sizes(mesh):
    cells = np.concatenate([c[0][:, :3] for c in mesh.cells_by_type().values()])
    P = mesh.nodes[cells][:, :, :2]
    area = 0.5 * np.abs(np.cross(P[:, 1] - P[:, 0], P[:, 2] - P[:, 0]))
    return P.mean(axis=1), np.sqrt(area)


def test_a_2d_part_meshes_with_its_refinement_box_and_boundary_refinement(ui):
    w.set_units(MM)
    p = box_project(2)
    p["geometry"]["auto_names"] = True                               # left, right, bottom, top
    p["mesh"]["element"] = "tri3"
    app = start(ui, p, mesh=True)
    f = drive(ui, lambda d: (d.box[0].set("60"), d.box[3].set("100"), d.box[4].set("50"), d.size.set("1"), d.ok()))
    app.panel.add_box()
    f += drive(ui, lambda d: (d.name.set("bottom"), d.size.set("0.5"), d.dist.set("5"), d.ok()))
    app.panel.add_refine()
    assert not f
    mesh = app.mesh_now()
    centre, size = cell_sizes(mesh)
    in_box = centre[:, 0] > 0.062
    near_bottom = (centre[:, 1] < 0.001) & (centre[:, 0] < 0.05)
    far = (centre[:, 0] < 0.04) & (centre[:, 1] > 0.02)
    assert size[in_box].mean() < 0.0015 and size[near_bottom].mean() < 0.001 and size[far].mean() > 0.004


def test_twenty_divisions_on_an_edge_picked_in_the_view(ui):
    p = box_project(3)
    p["mesh"]["element"] = "tet4"
    app = start(ui, p, mesh=True)
    v, m = app.viewer, app.mesh
    picked = []

    def pick(d):
        d.type.set("Number of elements along edges")
        d.retype()
        d.geometry("+700+650")
        pump(ui, 100)
        canvas = v.canvas.get_tk_widget()
        mid = {n: v._project_px(m.nodes[m.node_set(n)].mean(axis=0)[None])[0] for n in d.entities.rows}
        edge = [n for n in d.entities.rows if v.pick_at(*mid[n]) == n][0]
        xclick(canvas, mid[edge][0], canvas.winfo_height() - mid[edge][1])
        picked.append(edge)
        assert d.entities.selected() == [edge]
        d.n.set("20")
        d.ok()
    stored = open_local(ui, app, pick)
    edge = picked[0]
    assert stored == [{"type": "divisions", "kind": "edges", "tags": [int(edge[5:])], "n": 20, "progression": 1.0}]
    mesh = app.mesh_now()
    assert len(mesh.node_set(edge)) == 21


# ---- pictures ---------------------------------------------------------------------------------

@pytest.mark.parametrize("theme", ["light", "dark"])
def test_mesh_step_pictures(ui, theme):
    w.set_units(MM)
    p = box_project(2, "cfd")
    app = start(ui, p, theme=theme, mesh=True)
    p["mesh"].update(copy.deepcopy(LISTS))
    app.show_step("mesh", save=False)
    pump(ui, 100)
    grab(app.side, "mesh_step_%s" % theme)
    for make, name in [(lambda: panels.BoxDialog(ui, 2), "box"), (lambda: panels.RefineDialog(ui, ["inlet", "wall"]), "refine")]:
        f = drive(ui, lambda d, name=name: (d.ok(), grab(d, "mesh_%s_dialog_%s" % (name, theme)), d.destroy()))
        make()
        assert not f, f

    def local(d):
        d.entities.list.selection_set(0, 1)
        d.entities.show()
        pump(ui, 100)
        grab(d, "mesh_local_dialog_%s" % theme)
        grab(ui, "mesh_local_window_%s" % theme)
        d.cancel()
    open_local(ui, app, local)
