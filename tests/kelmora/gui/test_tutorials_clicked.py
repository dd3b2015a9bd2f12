"""The CAD tutorials followed click by click in the real main window, as their texts say: the
toolbar's buttons and menus, the feature tree, the sketch editor's tools and dimensions, the
fields of the feature's panel and the view, each found by what the window shows, with the
tutorial window beside it; then what the window shows checked against what the text says."""
import math
import re

import numpy as np
import pytest

from kelmora import drawing
from kelmora.geometry import find_gmsh
from kelmora.gui.tutorials import TUTORIALS, TutorialWindow
from app_window_support import walk
from design_support import shows_stored_part
from tk_support import grab, pump, pump_until
from tutorial_support import User, until_idle

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


def index_of(name):
    return next(i for i, t in enumerate(TUTORIALS) if t["id"] == name)


class Designer(User):
    """A user of the design workspace."""

    @property
    def ws(self):
        return self.a.panel.ws

    def start(self, analysis):
        self.radio(analysis)
        box = next(x for x in walk(self.root) if x.winfo_class() == "TCombobox" and x.winfo_ismapped()
                   and "3D" in [str(v) for v in x.cget("values")])
        self.choose(box.cget("textvariable"), "3D")
        self.next()

    def tree(self):
        return next(x for x in walk(self.root) if x.winfo_class() == "Treeview" and x.winfo_ismapped()
                    and str(x).startswith(str(self.a.nav) if hasattr(self.a, "nav") else "."))

    def sketch(self):
        pump_until(self.root, lambda: self.ws.mode == "sketch" and self.ws.editor is not None, "the sketch")
        pump(self.root, 60)
        return self.ws.editor

    def in_sight(self, ed, points):
        """The first sketch point of `points` the tutorial window leaves in sight."""
        for p in points:
            x, y = ed.to_screen(p)
            if 0 <= x < ed.canvas.winfo_width() and 0 <= y < ed.canvas.winfo_height() and not self.covered(ed.canvas, x, y):
                return p
        raise AssertionError("the tutorial window covers the sketch")

    def circle(self, ed, centre, diameter, sizes=(0.02, 0.015, 0.01, 0.006, 0.004)):
        """Circle > Circle, the centre then a point; Dimension > Dimension on it, typed."""
        self.menu("Circle", "Circle")
        self.sketch_click(ed, *centre)
        r = self.in_sight(ed, [(centre[0] + d, centre[1] + d) for d in sizes])
        self.sketch_click(ed, *r)
        rad = math.hypot(r[0] - centre[0], r[1] - centre[1])
        self.menu("Dimension", "Dimension")
        at = self.in_sight(ed, [(centre[0] + rad * math.cos(t), centre[1] + rad * math.sin(t))
                                for t in (1.2, 1.9, 0.6, 2.6, 0.1)])
        place = (centre[0] + 1.25 * (at[0] - centre[0]), centre[1] + 1.25 * (at[1] - centre[1]))
        self.dimension(ed, at, place, diameter)

    def rectangle(self, ed, corner, other, width, height, at=None):
        """Rectangle > Corner rectangle from corner to other; Dimension > Horizontal dimension
        on its bottom line, Vertical dimension on its right-hand line, each typed; with `at`,
        the horizontal distance of the corner from the origin too."""
        (x0, y0), (x1, y1) = corner, other
        self.menu("Rectangle", "Corner rectangle")
        self.sketch_click(ed, x0, y0)
        self.sketch_click(ed, x1, y1)
        self.menu("Dimension", "Horizontal dimension")
        # A quarter along each line: the relation's mark sits in its middle.
        self.dimension(ed, (x0 + (x1 - x0) / 4, y0), ((x0 + x1) / 2, y1 + 0.2 * (y1 - y0) + 0.003), width)
        x1 = max(float(e["x"]) for e in ed.sk["entities"][-8:] if e["type"] == "point")  # its new width
        self.menu("Dimension", "Vertical dimension")
        self.dimension(ed, (x1, y0 + (y1 - y0) / 4), (x1 + 0.3 * (x1 - x0) + 0.003, (y0 + y1) / 2), height)
        if at:
            # Where the corner went, then its distances from the origin along x and y.
            points = [(float(e["x"]), float(e["y"])) for e in ed.sk["entities"][-8:] if e["type"] == "point"]
            x0, y0 = min(points)
            y1 = max(y for _, y in points)
            self.menu("Dimension", "Horizontal dimension")
            self.dimension(ed, [(0.0, 0.0), (x0, y0)], (x0 / 2, y1 + 0.01), at[0])
            assert float(at[1]) == 0                          # on the x axis: level with the origin
            points = [(float(e["x"]), float(e["y"])) for e in ed.sk["entities"][-8:] if e["type"] == "point"]
            x0, y0 = min(points)
            self.press(self.a.context.widgets["select"])
            self.sketch_click(ed, 0.0, 0.0)
            self.sketch_click(ed, x0, y0, ctrl=True)
            self.button("Horizontal", under=self.ws.editor.winfo_toplevel())
            assert ed.sk["relations"][-1]["type"] == "horizontal"

    def leave_sketch(self, ed):
        tick = next(x for x in walk(ed.canvas) if x.winfo_class() == "TButton")
        self.press(tick)
        pump_until(self.root, lambda: self.ws.mode == "property", "the feature's panel")

    def entry(self, label):
        """The entry beside the inspector's label `label`."""
        name = self.shown("TLabel", label, exact=True)
        row = name.master
        entries = [x for x in row.winfo_children() if x.winfo_class() == "TEntry" and x.winfo_ismapped()]
        grid = name.grid_info()
        for e in entries:
            if e.grid_info().get("row") == grid.get("row"):
                return e
        return entries[0]

    def set(self, label, text):
        e = self.entry(label)
        self.type(e, text)
        assert e.get() == text
        return e

    def ok(self):
        ok = self.ws.prop._ok_button


        assert self.hover(ok).startswith("OK")
        n = len(self.ws.feats)
        self.press(ok)
        pump_until(self.root, lambda: self.ws.mode == "model" and len(self.ws.feats) > n, "the feature", timeout=120)
        # The stored features' own build: any other picture (the panel's last preview, or a
        # part asked for before OK) may come first.
        pump_until(self.root, lambda: shows_stored_part(self.a), "the part", timeout=120)
        pump(self.root, 100)

    def seen(self, points):
        """The first model point of `points` drawn in the view where the tutorial window
        leaves it in sight."""
        v = self.a.viewer
        wdg = v.gl if v.gl_active else v.canvas.get_tk_widget()
        for p in points:
            x, y = v._project_px(np.array([p], float))[0]
            x, y = int(x), int(wdg.winfo_height() - y)
            if 4 <= x < wdg.winfo_width() - 4 and 4 <= y < wdg.winfo_height() - 4 and not self.covered(wdg, x, y):
                return p
        raise AssertionError("the tutorial window covers the points in the view")

    def pick(self, label):
        """Picks label in the inspector's drop-down list that offers it."""
        box = next(x for x in walk(self.root) if x.winfo_class() == "TCombobox" and x.winfo_ismapped()
                   and label in [str(v) for v in x.cget("values")])
        self.choose(box.cget("textvariable"), label)

    def tip(self):
        """The tip the step's text says the icon to press shows."""
        tip, = re.findall(r"tip reads '([^']+)'", self.text())[:1]
        return tip

    def volume(self):
        return drawing.mass_properties(self.a.viewer._solid["mm"])["volume"]


def begun(a, name, analysis):
    """The tutorial's window, and its first step and the start of its second done as they
    say: the analysis and 3D chosen, Next, 'Build from shapes'."""
    w = TutorialWindow(a, index_of(name))
    pump(a.root, 100)
    u = Designer(a, w)
    u.start(analysis)
    u.radio("Build from shapes")
    pump(a.root, 200)
    return w, u


def ring(r, f):
    """The volume a fillet of radius f adds in the corner round a cylinder of radius r."""
    area = f * f * (1 - math.pi / 4)
    return 2 * math.pi * (r + f * (10 - 3 * math.pi) / (12 - 3 * math.pi)) * area


@pytest.mark.spread
def test_the_flange_tutorial_clicked_through(win):
    a = win
    w, u = begun(a, "flange", "Static structural")
    assert (a.project["analysis"], a.project["dim"]) == ("static", 3)

    # Extrude the flange: a circle at the origin sized by its diameter, extruded.
    diameter, depth = u.lengths()
    u.tree_row(u.tree(), "Top plane (XY)")
    u.tool(u.tip())
    ed = u.sketch()
    u.circle(ed, (0.0, 0.0), diameter)
    u.leave_sketch(ed)
    u.set("Depth", depth)
    u.ok()
    grab(a.root, "tutorial_clicked_flange_1")
    assert u.volume() == pytest.approx(math.pi * 0.05 ** 2 * 0.01, rel=1e-6)
    u.next()

    # The hub on Top plane with an offset.
    offset, hub, depth = u.lengths()
    u.tree_row(u.tree(), "Top plane (XY)")
    u.tool("Extrude a sketch to add material")
    ed = u.sketch()
    u.circle(ed, (0.0, 0.0), hub)
    u.leave_sketch(ed)
    u.set("Depth", depth)
    u.set("Offset from the plane", offset)
    u.ok()
    grab(a.root, "tutorial_clicked_flange_2")
    assert u.volume() == pytest.approx(math.pi * (0.05 ** 2 * 0.01 + 0.028 ** 2 * 0.015), rel=1e-6)
    u.next()

    # The fillet where the hub meets the flange, its edge clicked in the view.
    radius, = u.lengths()
    u.tool(u.tip())
    u.set("Radius", radius)
    u.view_click(u.seen([(0.028 * math.cos(t), 0.028 * math.sin(t), 0.01) for t in np.linspace(0, 2 * math.pi, 13)]))
    u.ok()
    grab(a.root, "tutorial_clicked_flange_3")
    assert u.volume() == pytest.approx(math.pi * (0.05 ** 2 * 0.01 + 0.028 ** 2 * 0.015) + ring(0.028, 0.003), rel=1e-4)
    u.next()

    # The bore and one bolt hole cut through, the bolt hole patterned round the z axis.
    bore, bolt, at = u.lengths()
    u.tree_row(u.tree(), "Top plane (XY)")
    u.tool(u.tip())
    ed = u.sketch()
    u.circle(ed, (0.0, 0.0), bore)
    u.leave_sketch(ed)
    u.set("Name", "bore")
    u.pick("Through all (cuts only)")
    u.ok()
    assert u.volume() == pytest.approx(math.pi * (0.05 ** 2 * 0.01 + (0.028 ** 2 - 0.02 ** 2) * 0.015 - 0.02 ** 2 * 0.01)
                                       + ring(0.028, 0.003), rel=1e-4)
    u.tree_row(u.tree(), "Top plane (XY)")
    u.tool("Extrude a sketch to remove material")
    ed = u.sketch()
    centre = (0.038, 0.0)
    u.circle(ed, centre, bolt, sizes=(0.003, 0.002))
    u.menu("Dimension", "Horizontal dimension")
    u.dimension(ed, [(0.0, 0.0), centre], (0.019, -0.012), at)
    u.leave_sketch(ed)
    u.set("Name", "bolt hole")
    u.pick("Through all (cuts only)")
    u.ok()
    assert u.volume() == pytest.approx(8.441694e-5 - math.pi * 0.004 ** 2 * 0.01, rel=1e-4)
    u.menu("Modify", "Circular pattern")
    count, angle = [x for x in u.numbers() if x in ("6", "360")]
    u.pick("bolt hole")
    u.set("Number of instances", count)
    u.set("Total angle (degrees)", angle)
    u.ok()
    grab(a.root, "tutorial_clicked_flange_4")
    assert u.volume() == pytest.approx(8.441694e-5 - 6 * math.pi * 0.004 ** 2 * 0.01, rel=1e-4)
    assert [f["name"] for f in u.ws.feats] == ["Extrusion 1", "Extrusion 2", "Fillet 1", "bore", "bolt hole",
                                               "Circular pattern 1"]
    assert {k: u.ws.feats[-1]["params"][k] for k in ("x", "y", "z", "ax", "ay", "az")} == \
        {"x": 0, "y": 0, "z": 0, "ax": 0, "ay": 0, "az": 1}


@pytest.mark.spread
def test_the_heat_sink_tutorial_clicked_through(win):
    a = win
    w, u = begun(a, "heat_sink", "Steady thermal")
    assert (a.project["analysis"], a.project["dim"]) == ("thermal", 3)

    # The base: a rectangle from the origin, its two sides dimensioned, extruded.
    lx, ly, depth = u.lengths()
    u.tree_row(u.tree(), "Top plane (XY)")
    u.tool("Extrude a sketch to add material")
    ed = u.sketch()
    u.rectangle(ed, (0.0, 0.0), (0.05, 0.03), lx, ly)
    u.leave_sketch(ed)
    u.set("Depth", depth)
    u.ok()
    assert u.volume() == pytest.approx(0.06 * 0.04 * 0.005, rel=1e-6)
    u.next()

    # One fin on Top plane with an offset, then the linear pattern.
    offset, width, height, x0, y0, depth, pitch = u.lengths()
    assert float(y0) == 0
    u.tree_row(u.tree(), "Top plane (XY)")
    u.tool("Extrude a sketch to add material")
    ed = u.sketch()
    u.rectangle(ed, (0.006, 0.0), (0.012, 0.03), width, height, at=(x0, y0))
    corners = sorted((round(float(e["x"]), 9), round(float(e["y"]), 9)) for e in ed.sk["entities"] if e["type"] == "point")
    assert corners == [(0.001, 0.0), (0.001, 0.04), (0.003, 0.0), (0.003, 0.04)]
    u.leave_sketch(ed)
    u.set("Name", "fin")
    u.set("Depth", depth)
    u.set("Offset from the plane", offset)
    u.ok()
    grab(a.root, "tutorial_clicked_heat_sink_1")
    assert u.volume() == pytest.approx(0.06 * 0.04 * 0.005 + 0.002 * 0.04 * 0.025, rel=1e-6)
    u.menu("Modify", "Linear pattern")
    count = next(x for x in u.numbers() if x == "8")
    u.pick("fin")
    u.set("Spacing", pitch)
    u.set("Number of instances", count)
    u.ok()
    grab(a.root, "tutorial_clicked_heat_sink_2")
    assert u.volume() == pytest.approx(0.06 * 0.04 * 0.005 + 8 * 0.002 * 0.04 * 0.025, rel=1e-6)
    assert u.ws.feats[-1]["params"]["dx"] == 1 and u.ws.feats[-1]["params"]["count"] == 8

    # Mesh, material, loads and the solve as the tutorial's own steps do them; then the
    # results as the last step's text reads them.
    for _ in range(4):
        u.next()
        w.do_step()
        until_idle(a)
    u.next()
    w.do_step()
    pump(a.root, 300)
    values = a.result["values"]["heat_in"]
    assert values["bottom"] == pytest.approx(48, rel=1e-6)              # 20000 W/m² on 60 x 40 mm
    assert sum(values.values()) == pytest.approx(0, abs=1e-3 * 48)      # what goes in comes out
    assert round(a.result["fields"]["temperature"]["values"].max()) == 119
    grab(a.root, "tutorial_clicked_heat_sink_results")
