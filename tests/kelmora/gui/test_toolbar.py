"""The window chrome: colours and shapes, the rainbow line, the toolbar row and the
segmented control, on real Tk widgets (grabs of each theme under build/grabs/)."""
import colorsys
import tkinter as tk
from tkinter import ttk

import pytest

from kelmora.gui import toolbar as T, widgets as w
from tk_support import click, grab, hex_at, pump


pytestmark = pytest.mark.usefixtures("keep_look")


# ---- colours and shapes --------------------------------------------------------------

def test_step_hues_and_colours():
    assert T.STEP_HUES == (0.0, 0.08, 0.15, 0.33, 0.5, 0.6, 0.76)
    assert T.hue_colour(0.6, 0.85, 0.98) == "#257AF9"
    assert T.hue_colour(0.3, 0, 0.5) == "#7F7F7F"
    assert T.hue_colour(1.0, 0.85, 0.98) == T.hue_colour(0.0, 0.85, 0.98) == "#F92525"
    assert T.hue_colour(0.6, 1.7, 2.0) == "#0066FF"   # s and v held to [0, 1]
    assert (T.rainbow(-0.5), T.rainbow(7), T.rainbow(0.5)) == ("#F92525", "#F525F9", "#25F98D")
    assert T.rainbow(0, s=0.42, v=1.0) == "#FF9393"
    # The same as colorsys, any hue (its sector is taken with floor modulo).
    for h in (-1.3, -0.5, 0.0, 0.17, 0.5, 0.99, 1.0, 2.6):
        rgb = colorsys.hsv_to_rgb(h, 0.7, 0.9)
        assert T.hue_colour(h, 0.7, 0.9) == "#" + "".join("%02X" % int(255 * c) for c in rgb)


def test_round_rect(root):
    c = tk.Canvas(root)
    item = T.round_rect(c, 0, 0, 100, 20, 50, fill="red", outline="", tags=("plate",))
    assert isinstance(item, int) and c.type(item) == "polygon"
    assert c.coords(item)[:12] == [10, 0, 90, 0, 100, 0, 100, 10, 100, 10, 100, 20]
    assert c.itemcget(item, "smooth") in ("1", "true", "bezier") and c.itemcget(item, "splinesteps") == "12"
    assert c.itemcget(item, "fill") == "red" and c.gettags(item) == ("plate",)
    back = T.round_rect(c, 100, 0, 0, 20, 8)
    assert c.coords(back)[:4] == [100, 0, 0, 0]
    with pytest.raises(TypeError):
        T.round_rect(c, 0, 0, 10, 10, 2, smooth=False)


def test_layout_names():
    assert T.layout_names([]) == []
    assert T.layout_names(["exit", "extrude", ("More", ["revolve", "sweep"])]) == ["exit", "extrude", "revolve", "sweep"]
    names = ["a", ["b", "c"]]
    assert T.layout_names(names) == names and T.layout_names(names) is not names
    with pytest.raises(IndexError):
        T.layout_names([("caption",)])


# ---- rainbow line --------------------------------------------------------------------

@pytest.mark.parametrize("theme, left, right", [
    ("light", "#FF9393", "#FC93FF"), ("dark", "#FF9393", "#FC93FF"), ("contrast", "#F92525", "#F525F9"),
    (None, "#FF9393", "#FC93FF"),
])
def test_rainbow_line(root, theme, left, right):
    saved = dict(w.PAL)
    try:
        if theme is None:
            w.PAL.pop("theme")
        else:
            w.PAL.clear()
            w.PAL.update(w.make_palette(theme))
        line = T.RainbowLine(root, height=4)
        line.draw()   # not yet laid out: width 1
        assert len(line.find_all()) == 96
        line.pack(fill="x", ipady=3)
        root.geometry("960x40")
        pump(root, 80)
        for _ in range(3):
            line.configure(width=900)
            pump(root, 20)
        root.geometry("960x40")
        pump(root, 60)
        items = line.find_all()
        assert len(items) == 96
        if line.winfo_width() == 960:
            assert line.coords(items[3]) == [30, 0, 41, 4] and line.coords(items[-1])[2] == 961
        assert line.itemcget(items[0], "fill") == left and line.itemcget(items[-1], "fill") == right
        assert line.cget("background") == saved["chrome"] if theme in (None, "light") else True
        image = grab(line, "rainbow_line_%s" % (theme or "none"))
        assert hex_at(image, 2, 1) == left
    finally:
        w.PAL.clear()
        w.PAL.update(saved)


# ---- toolbar row ---------------------------------------------------------------------

class FakeIcons:
    def __init__(self, root):
        self.image = tk.PhotoImage(master=root, width=16, height=16)
        self.image.put("#3874D8", to=(0, 0, 16, 16))

    def get(self, name, big=False):
        return self.image if name != "none" else None


@pytest.fixture
def icons(root):
    w.setup_style(root)
    return FakeIcons(root)


def test_glass_platters(root, icons):
    row = T.ToolGroup(root, icons)
    assert row.cget("style") == "Chrome.TFrame" and row.style_name == "Glass"
    row.separator()
    row.button("a", "A", "x", lambda: None)
    row.separator()
    row.separator()
    row.button("b", "B", "x", lambda: None)
    row.separator()
    platters = row.winfo_children()
    assert len(platters) == 2 and all(p.cget("style") == "Platter.TFrame" for p in platters)
    assert [len(p.winfo_children()) for p in platters] == [1, 1]
    assert row.host() is not platters[1]   # a separator closed the last one
    b = row.widgets["a"]
    assert (b.cget("style"), str(b.cget("compound")), str(b.cget("takefocus"))) == ("Glass.TButton", "top", "0")


def test_plain_style_draws_separators(root, icons):
    row = T.ToolGroup(root, icons, style="Flat")
    row.separator()
    row.separator()
    b = row.button("a", "A", "none", lambda: None)
    assert row.host() is row and b.master is row and b.cget("image") == ""
    assert b.cget("style") == "Flat.TButton"
    assert [c.winfo_class() for c in row.winfo_children()] == ["TSeparator", "TSeparator", "TButton"]


def test_menu_owner_entries_press_and_compact(root, icons):
    row = T.ToolGroup(root, icons)
    ran = []
    row.button("sketch", "Sketch", "x", lambda: ran.append("sketch"), tip="Draw")
    mb = row.menu("menu:More", "More", "x", [("revolve", "Revolve", "x", lambda: ran.append("revolve")),
                                             ("sweep", "Sweep", "none", lambda: None)])
    assert mb.cget("text") == "More \u25BE" and mb.cget("style") == "Glass.TMenubutton"
    menu = root.nametowidget(mb.cget("menu"))
    assert menu.entrycget(0, "label") == "  Revolve" and menu.entrycget(0, "compound") == "left"
    assert menu.entrycget(1, "image") == ""
    assert row.owner == {"sketch": "sketch", "revolve": "menu:More", "sweep": "menu:More"}
    assert [e[0] for e in row.entries] == ["sketch", "revolve", "sweep"]
    assert row.entries[0][4] == "" and row.entries[1][4] == "More"
    menu.invoke(0)
    assert ran == ["revolve"]

    def pressed():
        return [n for n, x in row.widgets.items() if "pressed" in x.state()]
    for name, want in (("revolve", ["menu:More"]), ("sketch", ["sketch"]), (None, []), ("", []),
                       ("nothing", []), ("menu:More", [])):
        row.press(name)
        assert pressed() == want, name

    row.set_compact(True)
    assert [str(x.cget("compound")) for x in row.widgets.values()] == ["image", "image"]
    assert mb.cget("text") == "More \u25BE" and menu.entrycget(0, "label") == "  Revolve"
    row.clear()
    assert row.widgets == {} and row.owner == {} and row.entries == [] and row.winfo_children() == []
    assert row.compact is True
    b = row.button("x", "X", "x", lambda: None)
    assert str(b.cget("compound")) == "image"
    with pytest.raises(ValueError, match="not enough values"):
        row.menu("m", "M", "x", [("a", "A", "x", None), ("b", "B", "x")])
    assert row.owner == {"x": "x", "a": "m"} and "m" not in row.widgets


def test_the_active_tool_keeps_its_mark_through_clicks(root, icons):
    row = T.ToolGroup(root, icons)
    row.pack()
    a = row.button("a", "A", "x", lambda: None)
    b = row.button("b", "B", "x", lambda: None)
    mb = row.menu("m", "M", "x", [("c", "C", "x", lambda: None)])
    pump(root, 50)
    row.press("a")
    click(a)
    pump(root, 30)
    assert "pressed" in a.state()
    click(b)
    pump(root, 30)
    assert "pressed" in a.state() and "pressed" not in b.state()
    a.event_generate("<ButtonPress-1>", x=3, y=3)
    a.event_generate("<Leave>", state=0x100)
    pump(root, 30)
    assert "pressed" in a.state()
    a.event_generate("<ButtonRelease-1>", x=3, y=3)
    row.press("c")
    menu = root.nametowidget(mb.cget("menu"))
    menu.post(mb.winfo_rootx(), mb.winfo_rooty() + mb.winfo_height())
    pump(root, 30)
    menu.unpost()
    mb.state(["!pressed"])   # what the class binding does when its menu goes away
    pump(root, 30)
    assert "pressed" in mb.state() and "pressed" not in a.state()


def test_tips_and_replaced_names(root, icons):
    row = T.ToolGroup(root, icons)
    first = row.button("a", "A", "x", lambda: None)
    second = row.button("a", "A2", "x", lambda: None)
    assert row.widgets["a"] is second and first.winfo_exists() and len(row.entries) == 2
    row.set_compact(True)
    assert str(first.cget("compound")) == "top"
    row.set_compact(True)   # no change: nothing reconfigured
    tips = [t for t in first.bind("<Enter>").split("\n") if t]
    assert tips


# ---- segmented control ---------------------------------------------------------------

def test_segmented(root, icons):
    seg = T.Segmented(root, icons)
    seg.pack(fill="x")
    assert seg.cget("style") == "Segmented.TFrame" and [str(p) for p in seg.cget("padding")] == ["2"]
    got = []
    seg.on_change = got.append
    seg.set([("model", "Model", "x"), ("drawing", "Drawing", "none")])
    assert list(seg.buttons) == ["model", "drawing"] and seg.var.get() == ""
    m, d = seg.buttons["model"], seg.buttons["drawing"]
    assert (str(m.cget("compound")), m.cget("style"), str(m.cget("takefocus"))) == ("top", "Segment.TRadiobutton", "0")
    assert d.cget("image") == "" and m.grid_info()["padx"] == 0 and d.grid_info()["padx"] in ((1, 0), "1 0")
    pump(root, 50)
    assert abs(m.winfo_width() - d.winfo_width()) <= 1
    click(d, 5, 5)
    click(d, 5, 5)
    assert seg.var.get() == "drawing" and got == ["drawing", "drawing"]
    later = []
    seg.on_change = later.append
    click(m, 5, 5)
    assert later == ["model"]
    seg.choose("nothing")
    assert seg.var.get() == "nothing" and later == ["model"]
    seg.set(None)
    seg.set([])
    assert seg.winfo_children() == [] and seg.var.get() == "nothing"
    seg.set([("a", "A", "x"), ("b", "B", "x"), ("c", "C", "x")], "b")
    seg.set([("p", "P", "x")], "p")
    assert list(seg.buttons) == ["p"] and len(seg.winfo_children()) == 1
    with pytest.raises(ValueError, match="too many values"):
        seg.set([("k", "K", "x"), ("q", "Q", "x", "extra")], "k")
    assert list(seg.buttons) == ["k"] and seg.var.get() == "k"


# ---- grabs of the row and the control in each theme ----------------------------------

@pytest.mark.parametrize("theme, scale", [("light", 1.0), ("dark", 1.0), ("contrast", 1.0), ("light", 1.5),
                                          ("dark", 1.5)])
def test_grab_row_and_segments(root, theme, scale):
    from kelmora.gui import look
    saved = dict(w.PAL)
    try:
        look.apply_look(root, {"theme": theme, "ui_scale": scale})
        icons = w.Icons(root, scale)
        band = ttk.Frame(root, style="Chrome.TFrame", padding=6)
        band.pack(fill="x")
        for compact in (False, True):
            row = T.ToolGroup(band, icons)
            row.pack(anchor="w")
            row.button("sketch", "Sketch", "sketch", lambda: None)
            row.button("extrude", "Extrude", "extrude", lambda: None)
            row.separator()
            row.menu("menu:Pattern", "Pattern", "pattern_circular", [("revolve", "Revolve", "revolve", None)])
            row.set_compact(compact)
            row.press("sketch")
        seg = T.Segmented(band, icons)
        seg.pack(anchor="w", pady=6)
        seg.set([("model", "Model", "part"), ("drawing", "Drawing", "drawing")], "model")
        pump(root, 80)
        image = grab(band, "toolbar_%s_%s" % (theme, scale))
        # The chosen segment stands out from the track.
        chosen = seg.buttons["model"]
        x, y = chosen.winfo_x() + chosen.winfo_width() // 2, seg.winfo_y() + 3
        assert image.getpixel((x, y)) != image.getpixel((seg.winfo_x() + 1, seg.winfo_y() + 1))
    finally:
        w.PAL.clear()
        w.PAL.update(saved)
        w.set_pixel_scale(root, 1.0)
