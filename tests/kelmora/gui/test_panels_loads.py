"""The Loads and supports step on a stand-in main window with real meshes (structured grids and
gmsh meshes with named faces): the list of boundaries and their summaries, the condition
form, body loads, saving, and picking a boundary with a real click in the view."""
import copy
from tkinter import ttk

import numpy as np
import pytest

from kelmora import Mesh, units
from kelmora.gui import panels, project
from kelmora.gui import widgets as w
from steps_support import StepApp, meshed, plate_mesh
from tk_support import event_time, grab, pump

KW = units.UnitSystem({"heat_flux": "kW/m²", "heat_source": "kW/m³"})


@pytest.fixture
def ui(root, keep_look):
    yield root
    w.set_units(units.SI)


def loads(root, analysis, dim, mesh, units_=None):
    if units_ is not None:
        w.set_units(units_)
    app = StepApp(root, analysis, dim, mesh=mesh)
    return app, app.show_step("loads")


def rows(tree, parent=""):
    out = []
    for iid in tree.get_children(parent):
        out.append((iid, tree.item(iid, "text"), tree.set(iid, "cond") if not iid.startswith("#") else None,
                    tree.item(iid, "open")))
        out.extend(rows(tree, iid))
    return out


def choose(root, panel, name):
    panel.tree.selection_set(name)
    pump(root, 10)


def labels(widget):
    out = []
    for c in widget.winfo_children():
        if isinstance(c, ttk.Label):
            out.append(c.cget("text"))
        out.extend(labels(c))
    return out


def group_texts(frame):
    return [c.cget("text") for c in frame.winfo_children() if isinstance(c, ttk.Labelframe)]


# ---- the list of boundaries ------------------------------------------------------------

def test_gmsh_plate_lists_edges_and_points(ui):
    _, mesh, _ = meshed("plate_with_hole_2d")
    app, panel = loads(ui, "static", 2, mesh)
    assert panel.sets == ["left", "right", "bottom", "top", "hole"] + ["point_%d" % i for i in range(1, 6)]
    got = rows(panel.tree)
    assert [r[0] for r in got if r[0].startswith("#")] == ["#edges", "#points"]
    assert got[0] == ("#edges", "Edges", None, 1) and got[6][:2] == ("#points", "Points")
    assert all(r[2] == "Free (no condition)" for r in got if not r[0].startswith("#"))
    assert int(panel.tree.cget("height")) == 10
    assert group_texts(app.inspector) == ["Boundaries", "Condition", "Gravity"]
    grab(app.inspector, "loads_plate_list")


def test_3d_groups_and_flow_lists_faces_only(ui):
    _, mesh, _ = meshed("bracket_3d")
    _, panel = loads(ui, "static", 3, mesh)
    tops = panel.tree.get_children("")
    assert tops == ("#faces", "#edges", "#points")
    assert panel.tree.get_children("#edges")[0] == "edge_1" and len(panel.tree.get_children("#points")) == 10
    _, panel = loads(ui, "cfd", 3, mesh)
    assert panel.tree.get_children("") == tuple(mesh.facet_set_names)
    assert panel.tree.set("bolt_hole", "cond") == "Wall (no slip) (default)"


class SetsOnly:
    """A mesh that has only sets: what the list needs of the solver package's mesh."""

    def __init__(self, facets, nodes, dim=3):
        self.facet_set_names, self.node_set_names, self.dim = tuple(facets), tuple(nodes), dim
        self.sets = ("domain",) + self.facet_set_names + self.node_set_names

    def node_set(self, name):
        return np.array([0])


@pytest.mark.parametrize("facets, points, height, flat, points_open", [
    ([], 0, 4, True, None), (["domain"], 0, 4, True, None), (["a", "b"], 11, 10, False, 1),
    (["a"], 12, 10, False, 0), ([], 12, 10, True, None), (["a", "b", "c", "d", "e", "f"], 0, 8, True, None),
])
def test_list_height_and_points_group(ui, facets, points, height, flat, points_open):
    app = StepApp(ui, "static", 3, mesh=SetsOnly(facets, ["p%d" % i for i in range(points)]))
    panel = panels.LoadsPanel(app)
    panel.build(app.inspector)
    assert int(panel.tree.cget("height")) == height
    assert ("#points" not in panel.tree.get_children("")) == flat
    if points_open is not None:
        assert panel.tree.item("#points", "open") == points_open


@pytest.mark.parametrize("scale", [1.0, 1.5])
def test_boundary_names_fit_their_column_at_every_interface_size(ui, scale):
    # At 150 % the name column kept its 120 pixels and cut "bolt_hole" under the condition.
    from tkinter import font
    from kelmora.gui import look
    app = StepApp(ui, "static", 3, mesh=SetsOnly(["bolt_hole", "top_face"], ["p1", "p2"]))
    look.apply_look(ui, {"theme": "light", "ui_scale": scale})
    panel = panels.LoadsPanel(app)
    panel.build(app.inspector)
    pump(ui, 20)
    tree, style = panel.tree, ttk.Style(ui)
    face = font.nametofont(style.lookup("Treeview", "font"))
    indent = int(float(style.lookup("Treeview", "indent") or 20))
    assert tree.get_children("#faces") == ("bolt_hole", "top_face")
    for name in tree.get_children("#faces"):
        assert 2 * indent + face.measure(name) <= int(tree.column("#0", "width")), name
    for name in tree.get_children("#faces"):
        assert face.measure(tree.set(name, "cond")) <= int(tree.column("cond", "width")), name


@pytest.mark.parametrize("lang, scale, label", [
    ("zh", 1.0, "力"), ("ja", 1.5, "力"), ("de", 1.5, "Kraft"), ("hi", 1.0, "बल"), ("en", 1.5, "Force")])
def test_summaries_in_the_list_never_cut_a_number(ui, lang, scale, label):
    # Chinese and Japanese write the label's explanation in a full-width bracket with no space
    # before it: the label was kept whole and the list cut "Fy -1000" to "Fy -1".
    from tkinter import font
    from kelmora.gui import look, translations
    app = StepApp(ui, "static", 3, mesh=SetsOnly(["top_face", "side"], []))
    try:
        look.apply_look(ui, {"theme": "light", "ui_scale": scale, "language": lang})
        app.project["bcs"]["top_face"] = {"type": "force", "fx": "0", "fy": "-1000", "fz": "250000"}
        app.project["bcs"]["side"] = {"type": "force", "fx": "-1000", "fy": "", "fz": ""}
        panel = panels.LoadsPanel(app)
        panel.build(app.inspector)
        pump(ui, 20)
        face = font.nametofont(ttk.Style(ui).lookup("Treeview", "font"))
        tree = panel.tree

        def room():  # what shows of the column (it may reach past the list)
            return min(int(tree.column("cond", "width")), tree.winfo_width() - int(tree.column("#0", "width")))
        width = room()
        for name in ("top_face", "side"):
            whole, shown = panel.describe(name), panel.tree.set(name, "cond")
            assert whole.startswith(label + ": "), whole
            assert face.measure(shown) <= width, (name, shown)
            # Whole, or the whole parts that fit followed by "...".
            assert shown == whole or (shown.endswith("...") and whole.startswith(shown[:-3].rstrip(", :"))
                                      and whole[len(shown[:-3].rstrip(", :"))] in ",:"), (whole, shown)
        # The list made narrower fits its summaries again.
        app.inspector.configure(width=int(panel.tree.column("#0", "width")) + face.measure("Fx 0, Fy -1000") + 40)
        pump(ui, 20)
        shown = panel.tree.set("top_face", "cond")
        assert shown.endswith("...") and face.measure(shown) <= room(), shown
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("analysis, bc, text", [
    ("static", {"type": "force", "fx": "0", "fy": "-1000", "fz": ""}, "Force: Fx 0 N, Fy -1000 N"),
    ("static", {"type": "displacement", "ux": "0", "uy": "", "uz": "0.002"}, "Prescribed displacement: ux 0 mm"),   # no z on a plane model
    ("static", {"type": "pressure", "p": "100000"}, "Pressure: p 0.1 MPa"),
    ("static", {"type": "force", "fx": "12345", "fy": " ", "fz": ""}, "Force: Fx 1.234e+04 N"),
    ("static", {"type": "force", "fx": "1", "fy": "2", "fz": "abc"}, "Force: Fx 1 N, Fy 2 N"),
    ("static", {"type": "free"}, "Free"),
    ("static", {"type": "convection", "h": "25"}, "?"),
    ("modal", {}, "Free (no condition)"),
    ("thermal", {"type": "temperature", "t": "100"}, "Fixed temperature: T 212 °F"),
    ("cfd", {"type": "inlet", "vx": "2", "vy": "0", "t": "", "intensity": "0.05", "profile": "parabolic"},
     "Velocity inlet: Velocity x 2 m/s, Velocity y 0 m/s, Turbulence intensity 0.05, parabolic"),
    ("cfd", {"type": "wall", "vx": "1", "vy": "2", "vz": "3", "t": "4"},
     "Wall: Wall velocity x 1 m/s, Wall velocity y 2 m/s, Temperature 4 °C"),
    ("cfd", {"type": "outlet"}, "Pressure outlet"),
])
def test_summaries(ui, analysis, bc, text):
    preset = "us" if analysis == "thermal" else "mm"
    app, panel = loads(ui, analysis, 2, plate_mesh(), units.UnitSystem.preset(preset))
    app.project["bcs"]["top"] = bc
    assert panel.describe("top") == text


def test_node_sets_take_no_loads_per_area(ui):
    _, mesh, _ = meshed("plate_with_hole_2d")
    app, panel = loads(ui, "static", 2, mesh)
    app.project["bcs"]["point_1"] = {"type": "pressure", "p": "1", "profile": "x"}
    assert list(panel.types("point_1")) == ["free", "fixed", "displacement", "force"]
    assert list(panel.types("hole")) == list(project.BC_TYPES["structural"])
    assert panel.describe("point_1") == "?"
    choose(ui, panel, "point_1")        # looking changes nothing; the checks refuse the pressure
    assert app.project["bcs"]["point_1"] == {"type": "pressure", "p": "1", "profile": "x"}
    assert panel.type_var.get() == "Free (no condition)" and app.count("changed") == 0
    assert labels(panel.form_box)[-1] == ("Edges and points take supports, prescribed values and forces; loads per "
                                          "area need a face.")


# ---- the condition form ----------------------------------------------------------------

def test_choosing_opens_the_form_and_changes_nothing(ui):
    app, panel = loads(ui, "thermal", 2, plate_mesh())
    assert panel.tree.set("left", "cond") == "Insulated (no heat flow)"
    choose(ui, panel, "left")
    assert panel.current == "left" and app.selected_set == "left"
    assert "left" not in app.project["bcs"] and app.count("changed") == 0
    assert panel.tree.set("left", "cond") == "Insulated (no heat flow)"
    assert app.viewer.ax.get_title().startswith("Boundary 'left'")
    assert [c[0] for c in app.calls] == ["show_step"]


@pytest.mark.parametrize("dim, set_name, text", [
    (3, "top", "Spread uniformly over the boundary."),
    (2, "top", "Spread uniformly over the boundary and the thickness."),
])
def test_force_notes(ui, dim, set_name, text):
    mesh = plate_mesh() if dim == 2 else Mesh.cuboid(0.2, 0.05, 0.05, 4, 1, 1, "hex8")
    app, panel = loads(ui, "static", dim, mesh)
    app.project["bcs"][set_name] = {"type": "force"}
    choose(ui, panel, set_name)
    assert labels(panel.form_box)[-1] == text
    assert list(panel.field_vars) == ["fx", "fy", "fz"][:dim]


def test_type_change_resets_to_defaults(ui):
    app, panel = loads(ui, "static", 2, plate_mesh())
    bcs = app.project["bcs"]
    bcs["right"] = {"type": "displacement", "ux": "0.001", "uy": "", "uz": "5"}
    choose(ui, panel, "right")
    assert list(panel.field_vars) == ["ux", "uy"]
    box = next(c for c in panel.form_box.winfo_children()[0].winfo_children() if isinstance(c, ttk.Combobox))
    for label, want in [("Force (total over the boundary)", {"type": "force", "fx": "0", "fy": "0"}),
                        ("Prescribed displacement", {"type": "displacement", "ux": "", "uy": ""})]:
        box = next(c for c in panel.form_box.winfo_children()[0].winfo_children() if isinstance(c, ttk.Combobox))
        box.set(label)
        box.event_generate("<<ComboboxSelected>>")
        pump(ui, 10)
        assert bcs["right"] == want
    assert app.count("changed") == 2 and panel.current == "right"


@pytest.mark.parametrize("analysis, free", [("static", "Free (no condition)"), ("cfd", "Wall (no slip)")])
def test_conditions_on_boundaries_the_mesh_lost_are_listed_and_removed(ui, analysis, free):
    # A face renamed or taken away by a geometry edit kept its condition, which the solve
    # refused, while the list showed only the mesh's boundaries: there was no way to remove it.
    app, panel = loads(ui, analysis, 2, plate_mesh())
    bcs = app.project["bcs"]
    bcs["old_hole"] = {"type": "pressure", "p": "1e5"} if analysis == "static" else {"type": "outlet", "p": "0"}
    bcs["left"] = {"type": "fixed"} if analysis == "static" else {"type": "wall"}
    panel = app.show_step("loads")
    assert panel.tree.get_children("")[0] == "#missing"
    assert panel.tree.item("#missing", "text") == "Missing" and panel.tree.get_children("#missing") == ("old_hole",)
    assert panel.describe("old_hole") == ("Pressure: p 1e+05 Pa" if analysis == "static" else "Pressure outlet: Gauge pressure 0 Pa")
    choose(ui, panel, "old_hole")
    assert any(t.startswith(f"This boundary is not on the mesh any more: choose the type {free} ")
               for t in labels(panel.form_box))
    box = next(c for c in panel.form_box.winfo_children()[0].winfo_children() if isinstance(c, ttk.Combobox))
    box.set(free)
    box.event_generate("<<ComboboxSelected>>")
    pump(ui, 20)
    assert "old_hole" not in bcs and "left" in bcs and app.count("changed") == 1
    panel = app.panel
    assert "#missing" not in panel.tree.get_children("") and not panel.tree.exists("old_hole")
    assert not [m for _, m in project.check_steps(app.project, set(app.mesh.sets)) if "old_hole" in m]


def test_inlet_profile_and_type_change(ui):
    app, panel = loads(ui, "cfd", 3, Mesh.cuboid(0.2, 0.05, 0.05, 4, 1, 1, "hex8"))
    choose(ui, panel, "left")
    assert "left" not in app.project["bcs"]
    assert labels(panel.form_box)[-1] == "Blank velocity: stationary wall. Blank temperature and heat flux: insulated wall."
    panel.type_var.set("Velocity inlet")
    panel.type_changed()
    assert app.project["bcs"]["left"] == {"type": "inlet", "vx": "1", "vy": "0", "vz": "0", "t": "",
                                          "intensity": "0.05", "profile": "uniform"}
    assert panel.profile.get() == "Uniform"
    panel.profile.set("Parabolic (peak value given)")
    panel.live_update()
    assert app.project["bcs"]["left"]["profile"] == "parabolic" and app.count("changed") == 2
    # The list shows the new summary, as much of it as its column holds.
    shown = panel.tree.set("left", "cond")
    assert panel.describe("left").endswith(", parabolic") and panel.describe("left").startswith(shown.rstrip("."))
    panel.type_var.set("Wall (no slip)")
    panel.type_changed()
    assert "profile" not in app.project["bcs"]["left"]
    grab(app.inspector, "loads_wall_3d")


# ---- saving -----------------------------------------------------------------------------

@pytest.mark.parametrize("typed, stored", [("1.5", "1500"), ("", ""), (" abc ", "abc"), ("0.1", "100")])
def test_heat_flux_field_is_stored_as_si_text(ui, typed, stored):
    app, panel = loads(ui, "thermal", 2, plate_mesh(), KW)
    app.project["bcs"]["top"] = {"type": "heat_flux", "q": "1000"}
    choose(ui, panel, "top")
    assert panel.field_vars["q"].get() == "1"
    panel.field_vars["q"].set(typed)
    assert app.project["bcs"]["top"] == {"type": "heat_flux", "q": stored}


def test_save_before_any_choice_writes_only_the_body(ui):
    app, panel = loads(ui, "static", 2, plate_mesh())
    app.project["bcs"] = {"left": {"type": "fixed"}}
    before = copy.deepcopy(app.project["bcs"])
    panel.g[1].set("-10")
    assert app.project["bcs"] == before
    assert app.project["body"]["gravity"] == [0.0, -10.0, 0.0] and app.count("changed") == 1


def test_force_typed_on_a_picked_edge_with_a_real_click(ui):
    w.set_units(units.UnitSystem({"force": "kN", "length": "mm"}))
    _, mesh, _ = meshed("plate_with_hole_2d")
    app, panel = loads(ui, "static", 2, mesh)
    v = app.viewer
    ax, canvas = v.ax, v.canvas.get_tk_widget()
    pump(ui, 50)
    points = panels.pick_points(mesh, ["top"])["top"]
    mid = points[len(points) // 2]
    x, y = ax.transData.transform((mid[0], mid[1]))
    H = canvas.winfo_height()
    t = event_time()
    canvas.event_generate("<ButtonPress-1>", x=int(x), y=int(H - y), time=t, state=4)  # with Ctrl: the same
    canvas.event_generate("<ButtonRelease-1>", x=int(x), y=int(H - y), time=t + 40, state=4)
    pump(ui, 30)
    assert panel.tree.selection() == ("top",) and panel.current == "top"
    assert ax is not v.ax and v.ax.get_title().startswith("Boundary 'top'")
    panel.type_var.set("Force (total over the boundary)")
    panel.type_changed()
    entry = next(e for e in _entries(panel.form_box) if str(e.cget("textvariable")) == str(panel.field_vars["fy"]))
    entry.focus_force()
    ui.update()
    before = app.count("changed")
    entry.delete(0, "end")
    for keysym in ("minus", "2", "period", "5"):
        entry.event_generate("<KeyPress>", keysym=keysym)
    ui.update()
    assert app.count("changed") == before + 5           # the clearing and each keystroke
    assert app.project["bcs"]["top"] == {"type": "force", "fx": "0", "fy": "-2500"}
    assert panel.tree.set("top", "cond") == "Force: Fx 0 kN, Fy -2.5 kN"
    grab(app.inspector, "loads_force_on_top")
    grab(v, "loads_view_top")


def _click_model(root, viewer, x, y, dx=0, dy=0):
    """A real click at model point (x, y) of a 2D picture, moved by (dx, dy) screen pixels."""
    canvas = viewer.canvas.get_tk_widget()
    X, Y = viewer.ax.transData.transform((x, y))
    H = canvas.winfo_height()
    t = event_time()
    canvas.event_generate("<ButtonPress-1>", x=int(round(X + dx)), y=int(round(H - Y - dy)), time=t)
    canvas.event_generate("<ButtonRelease-1>", x=int(round(X + dx)), y=int(round(H - Y - dy)), time=t + 40)
    pump(root, 30)


@pytest.mark.parametrize("x, y, dx, dy, picked", [
    (0.0, 0.05, 0, 0, "left"),        # the short edges, far from any facet's middle on the screen
    (0.0, 0.05, -10, 0, "left"),
    (2.0, 0.07, 0, 0, "right"),
    (2.0, 0.07, 10, 3, "right"),
    (1.0, 0.0, 0, -10, "bottom"),
    (0.7, 0.1, 0, 0, "top"),
    (0.0, 0.05, -20, 0, None),        # beyond the pick distance of 14 pixels
])
def test_edges_of_a_picture_not_to_scale_are_picked_along_their_whole_length(ui, x, y, dx, dy, picked):
    app, panel = loads(ui, "static", 2, Mesh.rectangle(2.0, 0.1, 40, 8, "quad9", 0.0))
    v = app.viewer
    pump(ui, 50)
    assert v.ax.get_title().endswith("(axes not to scale)")
    _click_model(ui, v, x, y, dx, dy)
    assert panel.current == picked and (picked is None or panel.tree.selection() == (picked,))


def test_a_corner_point_beats_the_edges_that_meet_there(ui):
    _, mesh, _ = meshed("plate_with_hole_2d")
    app, panel = loads(ui, "static", 2, mesh)
    pump(ui, 50)
    corner = mesh.nodes[mesh.node_set("point_3")[0]]
    _click_model(ui, app.viewer, corner[0], corner[1], 3, 0)
    assert panel.current == "point_3"
    # Along an edge away from the point, the edge.
    edge = "right" if corner[0] > 0.05 else "left"
    _click_model(ui, app.viewer, corner[0], corner[1], 0, -12 if corner[1] > 0.05 else 12)
    assert panel.current == edge


def _entries(widget):
    out = []
    for c in widget.winfo_children():
        if isinstance(c, ttk.Entry):
            out.append(c)
        out.extend(_entries(c))
    return out


def test_picked_names_outside_the_list_do_nothing(ui):
    app, panel = loads(ui, "static", 2, plate_mesh())
    panel.picked("nowhere", False)
    panel.picked("domain", True)
    pump(ui, 10)
    assert panel.current is None and panel.tree.selection() == ()


# ---- body loads ------------------------------------------------------------------------

@pytest.mark.parametrize("analysis, dim, title, shown", [
    ("static", 2, "Gravity", ["0", "-9.81"]),
    ("transient", 3, "Gravity", ["0", "-9.81", "0"]),
    ("cfd", 2, "Gravity (buoyancy)", ["0", "-9.81"]),
    ("thermal", 2, "Heat generated inside the body", ["0"]),
    ("modal", 3, None, []),
])
def test_body_groups(ui, analysis, dim, title, shown):
    mesh = plate_mesh() if dim == 2 else Mesh.cuboid(0.2, 0.05, 0.05, 4, 1, 1, "hex8")
    app = StepApp(ui, analysis, dim, mesh=mesh)
    del app.project["body"]["gravity_on"]
    before = copy.deepcopy(app.project)
    panel = app.show_step("loads")
    assert group_texts(app.inspector)[2:] == ([title] if title else [])
    vars_ = panel.g if hasattr(panel, "g") else [panel.q] if hasattr(panel, "q") else []
    assert [v.get() for v in vars_] == shown
    if hasattr(panel, "g_on"):
        assert panel.g_on.get() is False
    note = "Drives natural convection through the expansion coefficient; needs the energy equation (Solve step)."
    assert (note in labels(app.inspector)) == (analysis == "cfd")
    assert app.project == before and app.count("changed") == 0
    app.project.pop("body")
    if analysis == "modal":
        panel.save()
        assert "body" not in app.project


def test_body_edits_store_si_at_once(ui):
    w.set_units(units.UnitSystem({"acceleration": "ft/s²"}))
    app, panel = loads(ui, "static", 3, Mesh.cuboid(0.2, 0.05, 0.05, 4, 1, 1, "hex8"))
    assert [v.get() for v in panel.g] == ["0", w.num_text(-9.81 / 0.3048), "0"]
    panel.g_on.set(True)
    app.panel.save()
    panel.g[2].set("abc")
    panel.g[0].set("")
    body = app.project["body"]
    assert body["gravity_on"] is True and body["gravity"][:2] == ["", pytest.approx(-9.81)] and body["gravity"][2] == "abc"
    assert app.count("changed") == 2
    w.set_units(KW)
    app, panel = loads(ui, "thermal", 2, plate_mesh())
    panel.q.set("2")
    assert app.project["body"]["heat_source"] == 2000.0 and app.count("changed") == 1
    assert "gravity_on" in app.project["body"] and app.project["body"]["gravity"] == [0.0, -9.81, 0.0]


def test_short_gravity_list_is_padded(ui):
    app = StepApp(ui, "static", 3, mesh=Mesh.cuboid(0.2, 0.05, 0.05, 4, 1, 1, "hex8"))
    app.project["body"]["gravity"] = [1.0]
    panel = app.show_step("loads")
    assert [v.get() for v in panel.g] == ["1"]
    panel.save()
    assert app.project["body"]["gravity"] == [1.0, 0.0, 0.0]


# ---- view --------------------------------------------------------------------------------

def test_without_mesh_only_the_prompt(ui):
    app = StepApp(ui, "static", 2)
    app.project["geometry"]["source"] = "file"
    panel = app.show_step("loads")
    assert not hasattr(panel, "tree") and panel.current is None
    assert [t.get_text() for t in app.viewer.fig.texts] == ["No mesh yet", "Press Generate mesh."]
    button = next(c for c in app.inspector.winfo_children() if isinstance(c, ttk.Button))
    assert button.cget("text") == "Generate mesh"
    button.invoke()
    panel.save()
    assert app.names() == ["show_step", "generate_mesh"] and app.viewer.candidates == {}
    grab(app.inspector, "loads_no_mesh")


def test_remembered_set_lights_up_again_when_the_mesh_has_it(ui):
    app = StepApp(ui, "static", 2, mesh=plate_mesh())
    app.selected_set = "top"
    panel = app.show_step("loads")
    pump(ui, 20)
    assert panel.current == "top" and app.viewer.ax.get_title().startswith("Boundary 'top'")
    assert set(app.viewer.candidates) == set(panel.sets)
    app.selected_set = "hole"
    panel = app.show_step("loads")
    pump(ui, 20)
    assert panel.current is None and "Boundary" not in app.viewer.ax.get_title()


def test_a_face_clicked_in_the_3d_view_opens_its_form(ui):
    # The 3D mesh is drawn by Matplotlib here: the OpenGL side's mesh hand-over is not in the viewer yet.
    mesh = Mesh.cuboid(0.2, 0.05, 0.05, 4, 2, 2, "hex8")
    app, panel = loads(ui, "static", 3, mesh)
    v = app.viewer
    pump(ui, 30)
    centres = panels.pick_points(mesh, ["front"])["front"]
    x, y = v._project_px(np.array([centres[len(centres) // 2]], float))[0]
    canvas = v.canvas.get_tk_widget()
    H = canvas.winfo_height()
    t = event_time()
    canvas.event_generate("<ButtonPress-1>", x=int(x), y=int(H - y), time=t)
    canvas.event_generate("<ButtonRelease-1>", x=int(x), y=int(H - y), time=t + 40)
    pump(ui, 30)
    assert panel.tree.selection() == ("front",) and panel.current == "front"
    assert labels(panel.form_box) == ["Type"]
    grab(v, "loads_view_front_3d")


# A part standing on z was pulled sideways (along -y) once gravity was switched on: an unchosen
# gravity pulls down the axis the part stands on, and stays unchosen while it is only looked at.
@pytest.mark.parametrize("geometry, body, shown, on", [
    ({"up": "z"}, {}, ["0", "0", "-9.81"], [0.0, 0.0, -9.81]),
    ({"source": "build", "features": [{"kind": "extrude", "name": "e"}]}, {}, ["0", "0", "-9.81"],
     [0.0, 0.0, -9.81]),                                                       # a designed part stands on z
    ({"up": "y"}, {}, ["0", "-9.81", "0"], [0.0, -9.81, 0.0]),
    ({"up": "z"}, {"gravity": [1.0, 0.0, 0.0]}, ["1", "0", "0"], [1.0, 0.0, 0.0]),   # a chosen one stays
    ({"up": "z"}, {"gravity_on": True}, ["0", "-9.81", "0"], [0.0, -9.81, 0.0]),    # switched on as it was
])
def test_an_unchosen_gravity_pulls_down_the_part(ui, geometry, body, shown, on):
    app = StepApp(ui, "static", 3, mesh=Mesh.cuboid(0.2, 0.05, 0.05, 4, 1, 1, "hex8"))
    app.project["geometry"].update(geometry)
    app.project["body"].update(body)
    before = copy.deepcopy(app.project)
    assert project.gravity(app.project) == [float(v) for v in shown]
    panel = app.show_step("loads")
    assert [v.get() for v in panel.g] == shown
    panel.save()
    assert app.project == before
    panel.g_on.set(True)
    panel.save()
    assert app.project["body"]["gravity_on"] is True and app.project["body"]["gravity"] == on


def test_in_a_narrow_inspector_the_columns_share_the_list(make_app, root):
    # At 150 % in the window of a 1366 x 768 screen the names kept their 180 px and the
    # condition column ran past the list: its heading read "Co", every row "Free (no co...".
    from tkinter import font
    a = make_app(ui_scale=1.5, geometry="1202x698+0+0")
    root.geometry("1202x698+0+0")
    a.load_project(project.new_project("static", 3), None)
    a.mesh = Mesh.cuboid(2, 1, 1, 4, 2, 2, "hex8")
    a.show_step("loads")
    pump(root, 100)
    tree = a.panel.tree
    first, cond = int(tree.column("#0", "width")), int(tree.column("cond", "width"))
    assert first + cond <= tree.winfo_width(), (first, cond, tree.winfo_width())
    heading = font.Font(root=root, font=ttk.Style(root).lookup("Treeview.Heading", "font") or "TkHeadingFont")
    assert heading.measure("Condition") < cond and heading.measure("Boundary") < first
    assert all(tree.set(i, "cond") == "Free (no condition)" for i in tree.get_children(""))
    grab(root, "loads_columns_150")
