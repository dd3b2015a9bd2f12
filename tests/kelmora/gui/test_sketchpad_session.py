"""A sketch drawn in a real editor window by real pointer and key events, every tool once,
then grabbed: grid, origin arrows, construction dashes, definition colours, dimensions
with arrows and boxes, and relation badges."""
import types

import numpy as np
import pytest

from kelmora import sketch
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets
from tk_support import event_time, grab, hex_at, pump

MM = 0.001


@pytest.fixture
def ed(root):
    root.geometry("1000x800+0+0")
    app = types.SimpleNamespace(icons=widgets.Icons(root), settings={"sketch_snap": True})
    e = sp.SketchEditor(root, app, sketch.new(), title="Bracket",
                        references=[([(-0.005, 0.13), (0.18, 0.13)], [(-0.005, 0.13, 0.0), (0.18, 0.13, 0.0)])])
    e.pack(fill="both", expand=True)
    pump(root, 100)
    e.scale, e.origin_x, e.origin_y = 5000.0, 50.0, 690.0  # 5 pixels a millimetre
    e.redraw()
    return e


def at(ed, u, v):
    """The canvas pixel of a sketch position in millimetres."""
    x, y = ed.to_screen((u * MM, v * MM))
    return int(round(x)), int(round(y))


def press(ed, u, v, button=1):
    x, y = at(ed, u, v)
    t = event_time()
    ed.canvas.event_generate("<ButtonPress-%d>" % button, x=x, y=y, time=t)
    ed.canvas.event_generate("<ButtonRelease-%d>" % button, x=x, y=y, time=t + 300)
    ed.update()


def clicks(ed, tool, *uvs):
    ed.set_tool(tool)
    n = len(ed.sk["entities"])
    for uv in uvs:
        ed.canvas.event_generate("<Motion>", x=at(ed, *uv)[0], y=at(ed, *uv)[1])
        press(ed, *uv)
    return ed.sk["entities"][n:]


def types_of(records):
    return [e["type"] for e in records]


def key(ed, seq):
    ed.canvas.focus_force()
    ed.update()
    ed.canvas.event_generate(seq)
    ed.update()


def test_every_tool_by_real_events_then_grab(ed):
    sk = lambda: ed.sk  # noqa: E731  (change may put another sketch object in place)

    # A chain closed back on the origin: level and upright sides get their relations.
    new = clicks(ed, "line", (0, 0), (40, 0.4), (40, 20), (0, 20), (0, 0))
    assert types_of(new) == ["point", "line", "point", "line", "point", "line", "line"]
    assert [r["type"] for r in sk()["relations"]] == ["horizontal", "vertical", "horizontal", "vertical"]
    assert ed.state == {} and new[-1]["p2"] == "O"

    assert types_of(clicks(ed, "rectangle", (50, 0), (75, 20))).count("line") == 4
    new = clicks(ed, "rect_centre", (95, 10), (105, 18))
    assert sum(bool(e.get("construction")) for e in new) == 2
    new = clicks(ed, "rect_3pt", (120, 0), (140, 5), (137, 15))
    assert [r["type"] for r in sk()["relations"][-3:]] == ["perpendicular", "parallel", "parallel"]

    c1 = clicks(ed, "circle", (10, 50), (18, 50))[-1]
    assert c1["type"] == "circle" and c1["r"] == pytest.approx(0.008)
    assert clicks(ed, "circle_2pt", (30, 45), (46, 45))[-1]["r"] == pytest.approx(0.008)
    assert clicks(ed, "circle_3pt", (60, 42), (70, 52), (60, 62))[-1]["r"] == pytest.approx(0.01)
    arc = clicks(ed, "arc", (90, 50), (100, 50), (90, 60))[-1]
    assert arc["type"] == "arc" and sp.point_xy(sk(), arc["p1"]) == pytest.approx([0.1, 0.05])
    assert types_of(clicks(ed, "slot", (110, 50), (130, 50), (120, 55))).count("arc") == 2

    ed.opts["sides"] = 5
    assert types_of(clicks(ed, "polygon", (20, 100), (30, 100))).count("line") == 5
    start = clicks(ed, "point", (50, 90))[0]["id"]
    spl = clicks(ed, "spline", (50, 90), (60, 105), (75, 95), (50, 90))[-1]
    assert spl["type"] == "spline" and spl["closed"] and spl["pts"][0] == start

    # Fillet a corner of the corner rectangle.
    rect_corner = ed.find(*at(ed, 75, 20), curves=False, dims=False)
    n_arcs = types_of(sk()["entities"]).count("arc")
    clicks(ed, "fillet", (75, 20))
    assert rect_corner and types_of(sk()["entities"]).count("arc") == n_arcs + 1

    # Trim the left piece of the first circle off at a line across it.
    clicks(ed, "line", (5, 38), (5, 62))
    key(ed, "<Escape>")
    clicks(ed, "trim", (2.2, 50))
    assert c1["id"] not in [e["id"] for e in sk()["entities"]]

    # Offset the closed square's chain by 2 mm: four new lines.
    lines = types_of(sk()["entities"]).count("line")
    clicks(ed, "offset", (20, 20))
    assert types_of(sk()["entities"]).count("line") == lines + 4

    # Mirror a small circle about a centreline.
    clicks(ed, "centreline", (150, 35), (150, 70))
    key(ed, "<Escape>")
    small = clicks(ed, "circle", (143, 50), (146, 50))[-1]
    ed.selection = [small["id"]]
    mirrored = clicks(ed, "mirror", (150, 60))
    assert [e["type"] for e in mirrored if e["type"] == "circle"] == ["circle"] and ed.selection == []

    # Merge two points into one.
    a = clicks(ed, "point", (160, 80))[0]["id"]
    b = clicks(ed, "point", (166, 84))[0]["id"]
    clicks(ed, "merge", (160, 80), (166, 84))
    ids = [e["id"] for e in sk()["entities"]]
    assert a in ids and b not in ids and ed.message == "Click a point."

    # A linear and a circular pattern of small circles.
    dot = clicks(ed, "circle", (100, 90), (102.5, 90))[-1]
    ed.set_tool("pattern_linear")
    press(ed, 102.5, 90)  # choose the circle
    assert ed.selection == [dot["id"]]
    key(ed, "<Return>")
    assert ed.state == {"phase": "place"}
    copies = len(sk()["entities"])
    press(ed, 100, 90)
    press(ed, 110, 90)
    assert len(sk()["entities"]) == copies + 4 and ed.selection == []
    ring = clicks(ed, "circle", (165, 105), (167.5, 105))[-1]
    ed.selection = [ring["id"]]
    ed.set_tool("pattern_circular")
    copies = len(sk()["entities"])
    press(ed, 155, 105)
    assert types_of(sk()["entities"][copies:]).count("circle") == 5

    # Project the model edge drawn in grey.
    new = clicks(ed, "project", (90, 130.5))
    assert types_of(new).count("line") == 1

    # A dimension placed under the square's bottom side and typed to a new size.
    ed.set_tool("dimension")
    press(ed, 20, 0)
    press(ed, 20, 27)
    d = sk()["dims"][-1]
    assert d["value"] == pytest.approx(0.04) and ed._entry is not None
    assert ed._entry.selection_present() and ed._entry.get() == "0.04"
    ed._entry.focus_force()
    ed._entry.delete(0, "end")
    ed._entry.insert(0, "0.045")
    ed._entry.event_generate("<Return>")
    ed.update()
    assert ed._entry is None and sk()["dims"][-1]["value"] == 0.045
    assert sp.point_xy(sk(), sk()["entities"][0]["id"])[0] == pytest.approx(0.045)
    press(ed, 45, 10)  # the square's right side, then its text beside it
    press(ed, -6, 10)
    key(ed, "<Escape>")
    key(ed, "<Escape>")
    ed.set_tool("dim_r")
    press(ed, 46, 45)
    press(ed, 50, 38)
    assert sk()["dims"][-1]["type"] == "radius" and sk()["dims"][-1]["value"] == pytest.approx(0.008)
    key(ed, "<Escape>")
    key(ed, "<Escape>")
    # An angle between two sides of a chain, its arc in the sector of its text.
    clicks(ed, "line", (160, 0), (180, 0), (172, 15))
    key(ed, "<Escape>")
    ed.set_tool("dim_angle")
    press(ed, 170, 0)
    press(ed, 176, 7.5)
    press(ed, 172, 4)
    key(ed, "<Escape>")
    key(ed, "<Escape>")
    assert sk()["dims"][-1]["type"] == "angle"
    # One relation more than the sketch can take shows in the over-defined colour.
    ed.selection = [sk()["entities"][1]["id"]]
    ed.add_relation("horizontal")
    ed.selection = []
    ed.set_tool("select")
    ed.redraw()

    image = grab(ed.canvas, "sketchpad_session")
    col = ed.col
    c = ed.canvas
    found = {c.type(i) for i in c.find_all()}
    assert {"line", "rectangle", "text", "oval", "arc"} <= found
    # Construction dashes, origin arrows, dimension arrows and boxes, badges in the picture.
    dashed = [i for i, k in ed._items.items() if c.type(i) == "line" and c.itemcget(i, "dash")]
    assert dashed and all(c.itemcget(i, "dash") == "8 4 2 4" for i in dashed)
    assert any(c.itemcget(i, "arrow") == "both" for i in c.find_all() if c.type(i) == "line")
    assert any(k.startswith("rel:") for k in ed._items.values())
    assert ed.status["status"] == "over defined"
    over = [i for i, k in ed._items.items() if c.type(i) == "line" and c.itemcget(i, "fill").upper() == col["over"]]
    assert over
    hexes = {hex_at(image, x, y) for x in range(0, image.width, 2) for y in range(0, image.height, 2)}
    assert (col["free"], col["fixed"], col["over"]) == ("#1F5FD0", "#14191F", "#D0362B")
    for role in ("grid", "free", "fixed", "over", "origin_u", "origin_v", "badge_bg", "badge_fg", "dim"):
        assert col[role] in hexes, role
