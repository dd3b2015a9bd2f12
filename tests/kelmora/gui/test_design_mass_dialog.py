"""The mass-properties window over the stand-in main window, on a 10 mm cube meshed by gmsh
through the design builder and on small hand-made surfaces."""
import tkinter.messagebox

import numpy as np
import pytest

from kelmora import drawing, sketch, units
from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import widgets
from design_support import App
import property_support as S
from tk_support import grab, pump, pump_until

needs_gmsh = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


class Surface:
    """A closed triangulated box of sides a, b, c: what mass_properties reads of a ModelMesh."""

    def __init__(self, a=0.01, b=0.01, c=0.01, at=(0, 0, 0)):
        x0, y0, z0 = at
        self.nodes = np.array([[x0 + i * a, y0 + j * b, z0 + k * c] for k in (0, 1) for j in (0, 1) for i in (0, 1)],
                              float)
        quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
        self.faces = {n + 1: np.array([[q[0], q[1], q[2]], [q[0], q[2], q[3]]]) for n, q in enumerate(quads)}
        self.curves = {}

    def triangles(self):
        return np.vstack(list(self.faces.values()))

    @property
    def size(self):
        return float(np.max(self.nodes.max(0) - self.nodes.min(0)))


@pytest.fixture
def app(root, keep_look):
    a = App(root)
    a.project["material"] = {"name": "Steel", "density": 7850.0}
    saved = widgets.units()
    widgets.set_units(units.UnitSystem.preset("mm"))
    pump(root, 20)
    yield a
    widgets.set_units(saved)


def texts(dlg):
    out = []
    for c in dlg.winfo_children()[0].winfo_children():
        if c.winfo_class() == "TLabel":
            out.append(c.cget("text"))
    return out


@needs_gmsh
def test_steel_cube_from_gmsh_and_escape(app, monkeypatch):
    S.stand_ins(monkeypatch)
    ws = S.make_ws(app)
    ws.feats.append(S.cube("Cube", 0.01))
    got = []
    ws.builder.get(ws.geometry(), got.append, fine=True)
    ws.builder.wait()
    dlg = D.MassDialog(app, got[0])
    t = texts(dlg)
    rows = dict(zip(t[0:14:2], t[1:14:2]))
    assert rows["Volume"] == "1000 mm³" and rows["Surface area"] == "600 mm²"
    assert rows["Mass"] == "0.00785 kg" and rows["Density"] == "7850 kg/m³"
    assert rows["Centre of mass"] == "5, 5, 5 mm"
    lines = rows["Inertia about the centre of mass"].split("\n")
    assert lines[0].split("  ")[1:3] == ["+0", "+0"] and lines[2].endswith("  kg m²")
    assert t[-1] == "Worked out by the modeller from the exact shape of the part. Material: Steel."
    grab(dlg, "mass_dialog_cube")
    dlg.focus_force()
    dlg.update()
    dlg.event_generate("<Escape>")
    dlg.update()
    assert not dlg.winfo_exists()
    ws.builder.alive = False


def bar(name, draw):
    sk = sketch.new("XY")
    draw(sk)
    return {"name": name, "kind": "extrude", "op": "add", "params": {"sketch": sk, "mode": "mid", "depth": 0.02}}


@needs_gmsh
def test_a_centre_on_the_planes_of_symmetry_reads_0(app, monkeypatch):
    """A round and a square bar centred on the origin: the modeller leaves rounding noise of
    about 1e-18 m in the centre, which shows as 0; a centre 1 micrometre off still shows."""
    S.stand_ins(monkeypatch)
    ws = S.make_ws(app)
    shown = []
    for f in (bar("Round", lambda sk: sketch.circle(sk, 0.0, 0.0, 0.0123)),
              bar("Square", lambda sk: sketch.rectangle(sk, -0.01, -0.015, 0.02, 0.03))):
        ws.feats[:] = [f]
        got = []
        ws.builder.get(ws.geometry(), got.append, fine=True)
        ws.builder.wait()
        dlg = D.MassDialog(app, got[0])
        rows = dict(zip(texts(dlg)[0::2], texts(dlg)[1::2]))
        shown.append(rows["Centre of mass"])
        grab(dlg, "mass_dialog_" + f["name"].lower())
        dlg.destroy()
    assert shown == ["0, 0, 0 mm", "0, 0, 0 mm"]
    ws.builder.alive = False
    dlg = D.MassDialog(app, Surface(at=(-0.005 + 1e-6, -0.005, -0.005)))
    assert dict(zip(texts(dlg)[0::2], texts(dlg)[1::2]))["Centre of mass"] == "0.001, 0, 0 mm"
    dlg.destroy()


@pytest.mark.parametrize("material", [{}, {"density": None}, {"density": " "}, {"density": "abc"}, {"density": 0},
                                      {"density": -5}, {"density": float("nan")}, {"density": "inf"}])
def test_without_a_density_three_rows_and_the_hint(app, material):
    app.project["material"] = material
    dlg = D.MassDialog(app, Surface())
    t = texts(dlg)
    assert t[0:6:2] == ["Volume", "Surface area", "Centre of mass"] and len(t) == 7
    assert t[-1].endswith("Material: none set. Set a material in the Material step for the mass.")
    dlg.destroy()


def test_metres_placement_cleaning_and_failures(app, root):
    widgets.set_units(units.SI)
    s = Surface(0.01, 0.02, 0.03)
    dlg = D.MassDialog(app, s)
    t = texts(dlg)
    assert t[1] == "6e-06 m³" and t[3] == "0.0022 m²"
    assert dlg.result["inertia"][0][1] == pytest.approx(0, abs=1e-20)
    dlg.update_idletasks()
    x = root.winfo_rootx() + max(0, root.winfo_width() - dlg.winfo_width()) // 2
    y = root.winfo_rooty() + max(0, root.winfo_height() - dlg.winfo_height()) // 3
    assert (dlg.winfo_rootx(), dlg.winfo_rooty()) == (x, y) or dlg.geometry().endswith("+%d+%d" % (x, y))
    dlg.destroy()
    before = set(root.winfo_children())
    flat = Surface(0.01, 0.01, 0.0)
    with pytest.raises(ValueError, match="encloses no volume"):
        D.MassDialog(app, flat)
    assert set(root.winfo_children()) == before


def test_kept_on_the_screen_over_a_window_near_its_corner(app, root):
    sw, sh = root.winfo_screenwidth(), root.winfo_screenheight()
    root.geometry("+%d+%d" % (sw - 200, sh - 200))
    pump_until(root, lambda: root.winfo_rootx() > sw - 300, "the window at the corner")
    try:
        dlg = D.MassDialog(app, Surface())
        pump_until(root, lambda: dlg.winfo_ismapped(), "the dialog shown")
        pump(root, 50)
        grab(dlg, "mass_dialog_at_the_corner")
        assert 0 <= dlg.winfo_rootx() and dlg.winfo_rootx() + dlg.winfo_width() <= sw
        assert 0 <= dlg.winfo_rooty() and dlg.winfo_rooty() + dlg.winfo_height() <= sh
        dlg.destroy()
    finally:
        root.geometry("+0+0")
        pump_until(root, lambda: root.winfo_rootx() < 100, "the window back")


@pytest.mark.parametrize("feats", [[], [{"name": "Plane 1", "kind": "plane", "op": "ref", "params": {"base": "XY"}},
                                          dict(S.cube("Pocket"), op="cut")]])
def test_mass_properties_of_no_part_says_so(app, monkeypatch, feats):
    # Chosen with nothing solid to measure, the command once did nothing at all.
    S.stand_ins(monkeypatch)
    ws = S.make_ws(app)
    ws.feats.extend(feats)
    said = []
    monkeypatch.setattr(tkinter.messagebox, "showinfo", lambda *a, **k: said.append(a))
    ws.mass_properties()
    assert said == [("Mass properties", "There is no part yet: add a boss or another solid to measure it.")]
    assert app.root.cget("cursor") == "" and ws.builder.alive



def filleted_bracket():
    """The flanged bracket of the drawing tests: a plate with R20 corners, a round boss rounded
    R2 at its foot, a counterbored hole through the boss and four holes."""
    from part_support import filleted_bracket
    return filleted_bracket()["features"]


def mass_windows(root):
    return [w for w in root.winfo_children() if isinstance(w, D.MassDialog)]


@needs_gmsh
def test_one_window_worked_out_in_the_background(app, monkeypatch):
    # Each click once waited on its own and opened a window of its own when the part was done.
    S.stand_ins(monkeypatch)
    ws = S.make_ws(app)
    ws.feats.extend(filleted_bracket())
    ws.mass_properties()
    assert app.hints[-1] == "Working out the mass properties ... 0 s" and app.root.cget("cursor") == "watch"
    ws.mass_properties()
    pump_until(app.root, lambda: mass_windows(app.root), "the mass-properties window", timeout=120)
    pump(app.root, 50)
    assert len(mass_windows(app.root)) == 1 and app.hints[-1] == "" and app.root.cget("cursor") == ""
    (dlg,) = mass_windows(app.root)
    assert dlg.result["volume"] == pytest.approx(1.0253e-4, rel=1e-3)
    grab(dlg, "mass_dialog_bracket")
    # Asked again, the open window comes back to the front; after an edit the window of the
    # earlier part makes way for one of the new part.
    ws.mass_properties()
    pump(app.root, 50)
    assert mass_windows(app.root) == [dlg]
    ws.feats.pop()
    ws.mass_properties()
    pump_until(app.root, lambda: mass_windows(app.root) and mass_windows(app.root) != [dlg], "the new window",
               timeout=120)
    assert not dlg.winfo_exists()
    (new,) = mass_windows(app.root)
    # without the four M6 holes: 4 x pi x 3.3^2 x 10 mm^3 more
    assert new.result["volume"] - dlg.result["volume"] == pytest.approx(4 * 3.14159 * 0.0033 ** 2 * 0.01, rel=0.02)
    for w in mass_windows(app.root):
        w.destroy()
    ws.builder.alive = False


def test_the_count_stops_when_the_workspace_closes_first(app, monkeypatch):
    S.stand_ins(monkeypatch)
    ws = S.make_ws(app)
    ws.feats.append(S.cube("Cube", 0.01))
    monkeypatch.setattr(ws.builder, "get", lambda g, cb, fine=False: None)  # never done
    ws.mass_properties()
    pump_until(app.root, lambda: app.hints[-1] == "Working out the mass properties ... 1 s", "the count", timeout=5)
    ws.builder.alive = False
    pump_until(app.root, lambda: app.hints[-1] == "", "the status line cleared", timeout=5)
    assert app.root.cget("cursor") == "" and not mass_windows(app.root)


@pytest.mark.parametrize("name, shown", [("Structural steel (A36 type)", "Baustahl (Typ A36)"),
                                         ("Custom", "Eigene Werte"), ("My alloy", "My alloy")])
def test_the_material_is_named_in_the_window_language(app, name, shown):
    from kelmora.gui import translations
    translations.set_language("de")
    try:
        app.project["material"] = {"name": name, "density": 7850.0}
        dlg = D.MassDialog(app, Surface())
        assert texts(dlg)[-1].endswith(f"Werkstoff: {shown}.")
        dlg.destroy()
    finally:
        translations.set_language("en")
