"""The scrolling frame: the bar only while needed, the content as wide as the canvas, the
wheel while the pointer is over it, and the wheel bindings gone with the frame."""
import sys
import tkinter as tk
from tkinter import ttk

import pytest

from kelmora.gui import widgets as w
from tk_support import pump, pump_until, wheel


pytestmark = pytest.mark.usefixtures("keep_look")


@pytest.fixture
def sf(root):
    w.setup_style(root)
    root.geometry("300x200+0+0")
    f = w.ScrollFrame(root, width=300)
    f.pack(fill="both", expand=True)
    pump(root, 50)
    return f


def cross(widget, sequence):
    """The pointer crossing into or out of the widget. (Warping the pointer into a window
    that is then destroyed upsets a focus_force of later tests under Xvfb: Tk crashes.)"""
    widget.event_generate(sequence, x=20, y=20)
    widget.update()


def fill(f, height):
    box = tk.Frame(f.inner, height=height, width=10)
    box.pack()
    f.update()
    return box


def slack(f):
    """Extra height that makes the content exactly as tall as the visible area."""
    return f.canvas.winfo_height() - f.inner.winfo_reqheight()


@pytest.mark.parametrize("extra, shown", [(-50, False), (0, False), (2, False), (3, True), (200, True)])
def test_bar_only_when_more_than_two_pixels_taller(root, sf, extra, shown):
    box = fill(sf, 10)
    box.configure(height=10 + slack(sf) + extra)
    pump(root, 50)
    assert bool(sf.bar.winfo_manager()) == shown
    if shown:
        assert sf.bar.pack_info()["side"] == "right"
        assert sf.pack_slaves()[0] == sf.bar   # packed before the canvas
    assert sf.inner.winfo_width() == sf.canvas.winfo_width()


def test_width_follows_and_shrinking_content_returns_to_top(root, sf):
    box = fill(sf, 1000)
    pump(root, 50)
    assert sf.bar.winfo_manager() == "pack"
    root.geometry("420x200")
    pump(root, 80)
    assert sf.inner.winfo_width() == sf.canvas.winfo_width() > 300
    sf.canvas.yview_moveto(1.0)
    pump(root, 50)
    assert sf.canvas.yview()[0] > 0.5
    # Shrinks while scrolled to the bottom: Tk unmaps inner, which must come back.
    box.configure(height=20)
    pump_until(root, lambda: sf.bar.winfo_manager() == "", "the scroll bar to go")
    assert sf.canvas.yview()[0] == 0.0
    assert sf.inner.winfo_ismapped()


def test_clear(root, sf):
    fill(sf, 1000)
    sf.canvas.yview_moveto(0.5)
    sf.clear()
    assert sf.inner.winfo_children() == []
    assert sf.canvas.yview()[0] == 0.0
    fill(sf, 20)   # the new, short content resizes inner: the bar goes
    pump(root, 50)
    assert sf.bar.winfo_manager() == ""


def test_recolour_and_style(root, sf):
    assert sf.cget("style") == "Panel.TFrame"
    saved = dict(w.PAL)
    try:
        w.PAL["panel"] = "#123456"
        sf.recolour()
        assert sf.canvas.cget("background") == "#123456"
    finally:
        w.PAL.clear()
        w.PAL.update(saved)
    with pytest.raises(TypeError):
        w.ScrollFrame(root, style="Other.TFrame")


@pytest.mark.parametrize("platform, delta, units", [
    ("win32", -120, 2), ("win32", 240, -2), ("win32", 0, 2), ("linux", 120, -2),
    ("darwin", 3, -3), ("darwin", -1, 1), ("darwin", 0, 0),
])
def test_wheel_steps(root, sf, monkeypatch, platform, delta, units):
    seen = []
    monkeypatch.setattr(sys, "platform", platform)
    sf.canvas.yview_scroll = lambda n, what: seen.append((n, what))
    sf._wheel(type("E", (), {"delta": delta})())
    assert seen == [(units, "units")]


def test_wheel_scrolls_only_while_pointer_over_it(root, sf):
    fill(sf, 2000)
    pump(root, 50)
    root.bind_all("<MouseWheel>", lambda e: None)   # someone else's binding
    cross(sf.canvas, "<Enter>")
    assert root.bind_all("<Button-5>") != ""
    wheel(sf.canvas, -120, to=sf.canvas)
    pump(root, 30)
    top = sf.canvas.yview()[0]
    assert top > 0
    sf.canvas.event_generate("<Button-5>", x=20, y=20)
    pump(root, 30)
    assert sf.canvas.yview()[0] > top
    cross(sf.canvas, "<Leave>")
    assert [root.bind_all(s) for s in ("<MouseWheel>", "<Button-4>", "<Button-5>")] == ["", "", ""]
    before = sf.canvas.yview()[0]
    wheel(sf.canvas, -120, to=sf.canvas)
    pump(root, 30)
    assert sf.canvas.yview()[0] == before


@pytest.mark.parametrize("height, turns", [(50, (-120, 120)), (2000, (120,))])
def test_the_wheel_never_scrolls_above_the_top(root, sf, height, turns):
    # Content shorter than the frame stays where it is; long content stops at its top.
    fill(sf, height)
    pump(root, 50)
    cross(sf.canvas, "<Enter>")
    for delta in turns:
        for _ in range(3):
            wheel(sf.canvas, delta, to=sf.canvas)
            sf.canvas.event_generate("<Button-4>" if delta > 0 else "<Button-5>", x=20, y=20)
            pump(root, 20)
        assert sf.canvas.canvasy(0) == 0 or (height > 200 and delta < 0)
    cross(sf.canvas, "<Leave>")


def test_frame_destroyed_under_the_pointer_leaves_no_wheel_binding(root, sf):
    fill(sf, 2000)
    cross(sf.canvas, "<Enter>")
    assert root.bind_all("<MouseWheel>") != ""
    errors = []
    root.report_callback_exception = lambda *exc: errors.append(exc)
    sf.destroy()
    pump(root, 30)
    assert [root.bind_all(s) for s in ("<MouseWheel>", "<Button-4>", "<Button-5>")] == ["", "", ""]
    root.event_generate("<MouseWheel>", delta=-120, x=20, y=20)
    pump(root, 30)
    assert errors == []


def test_wheel_over_a_form_combobox_scrolls_instead_of_picking(root, sf):
    v = tk.StringVar(root, "Static")
    calls = []
    form = w.Form(sf.inner).pack()
    box = form.combo("Analysis", v, ("Static", "Modal", "Buckling"), command=lambda: calls.append(v.get()))
    fill(sf, 2000)
    pump(root, 50)
    cross(sf.canvas, "<Enter>")
    for seq in ("<Button-5>", "<Button-5>"):
        box.event_generate(seq, x=10, y=5)
    wheel(box, -120, to=box)
    pump(root, 30)
    assert v.get() == "Static" and calls == []
    assert sf.canvas.yview()[0] > 0
    # Outside a scrolling frame the combobox keeps ttk's own wheel.
    lone = w.Form(root)
    other = lone.combo("x", tk.StringVar(root, "a"), ("a", "b"))
    assert other.bind("<Button-5>") != ""


# ---- laid out to the width --------------------------------------------------------------------

def test_content_laid_out_to_the_width_and_back(root, sf):
    """Texts wider than the frame wrap (labels, check and radio buttons), a row of buttons
    flows onto more rows, rows at the top keep clear of the corner widget; all of it whole at
    300 px, and back to the texts' own wrapping and one button row at 900 px."""
    from layout_support import problems

    corner = ttk.Button(sf, text="»", width=2)
    corner.place(relx=1.0, x=-4, y=4, anchor="ne")
    sf.corner = corner
    head = ttk.Frame(sf.inner)
    head.pack(fill="x")
    ttk.Label(head, text="Heading").pack(side="left")
    close = ttk.Button(head, text="Cancel")
    close.pack(side="right")
    long = "Verformung und Spannung unter ruhenden Lasten (lineare Elastizität) " * 2
    label = ttk.Label(sf.inner, text=long, wraplength=500)
    label.pack(anchor="w")
    radio = ttk.Radiobutton(sf.inner, text="Vorhandene Gmsh-Netzdatei verwenden (.msh) mit langem Text")
    radio.pack(anchor="w")
    row = ttk.Frame(sf.inner)
    row.pack(fill="x")
    buttons = [ttk.Button(row, text=t) for t in ("Namen hinzufügen", "Flächen benennen ...", "Entfernen")]
    for i, b in enumerate(buttons):
        b.pack(side="left", padx=(4 if i else 0, 0))
    grid = ttk.Frame(sf.inner)
    grid.pack(fill="x")
    views = [ttk.Checkbutton(grid, text=t, width=12) for t in ("Vorne", "Oben", "Rechts", "Isometrisch", "Hinten")]
    for i, c in enumerate(views):
        c.grid(row=i // 3, column=i % 3, sticky="w", padx=(0, 10))
    form = w.Form(sf.inner).pack()
    form.entry("Teilungen in x", tk.StringVar(root, "40"))
    for _ in range(40):
        pump(root, 20)
        if not problems(root):
            break
    assert problems(root) == []
    assert 0 < label.winfo_fpixels(label.cget("wraplength")) < 300
    assert len({b.winfo_rooty() for b in buttons}) > 1
    assert close.winfo_rootx() + close.winfo_width() <= corner.winfo_rootx()
    # The grid of like cells takes fewer columns, in reading order; the form keeps its own.
    cols = max(int(c.grid_info()["column"]) for c in views) + 1
    assert cols < 3 and [int(c.grid_info()["row"]) * cols + int(c.grid_info()["column"]) for c in views] == list(range(5))
    assert [int(x.grid_info()["column"]) for x in form.frame.grid_slaves(row=0)] == [1, 0]

    root.geometry("900x400")
    for _ in range(40):
        pump(root, 20)
        if label.winfo_fpixels(label.cget("wraplength")) == 500 and len({b.winfo_rooty() for b in buttons}) == 1:
            break
    assert label.winfo_fpixels(label.cget("wraplength")) == 500
    assert str(radio.cget("style")) == ""
    assert len({b.winfo_rooty() for b in buttons}) == 1
    assert sorted(int(c.grid_info()["column"]) for c in views) == [0, 0, 1, 1, 2]
    assert problems(root) == []


def test_content_built_again_wraps_without_a_theme_change(root, sf):
    """A check button wrapped by a style of its own: the content built again wraps with the
    style made before and tells no widget that the theme changed (each would be laid out and
    drawn anew: the whole window at every step change); in another theme the style is made there."""
    text = "Pfeile der Strömung oder der Verschiebung in der Ebene anzeigen"

    def build():
        sf.clear()
        box = ttk.Checkbutton(sf.inner, text=text)
        box.pack(anchor="w")
        for _ in range(40):
            pump(root, 20)
            if str(box.cget("style")).startswith("W"):
                break
        return box

    changed = []
    root.bind_all("<<ThemeChanged>>", lambda e: changed.append(e.widget), add="+")
    try:
        style = ttk.Style(root)
        first = build()
        name = str(first.cget("style"))
        assert name.startswith("W") and 0 < first.winfo_reqwidth() <= sf.canvas.winfo_width()
        changed.clear()
        again = build()
        pump(root, 50)
        assert str(again.cget("style")) == name and changed == []
        assert str(style.lookup(name, "wraplength")) == name[1:name.index(".")]
        theme = style.theme_use()
        style.theme_use("default")
        try:
            pump(root, 50)
            made = str(build().cget("style"))
            assert made.startswith("W") and str(style.lookup(made, "wraplength")) == made[1:made.index(".")]
        finally:
            style.theme_use(theme)
    finally:
        root.unbind_all("<<ThemeChanged>>")


def test_a_message_set_after_the_layout_is_fitted_too(root, sf):
    """A one-line message put into an empty label once the frame has settled changes neither
    the label's height nor the content's (no event comes): a few pixels too wide for its room,
    it is still wrapped to fit, however long after the layout it arrives (a part built on a
    slow machine reports late)."""
    from tkinter import font

    text = "Section 1 of Loft 1: the sketch is empty"
    width = font.Font(root=root, font=ttk.Style(root).lookup("TLabel", "font") or "TkDefaultFont").measure(text)
    label = ttk.Label(sf.inner, text="", wraplength=width)
    label.pack(anchor="w", fill="x")
    # Room for the text itself, not for the label's few pixels of padding around it.
    root.geometry("%dx200" % (width + 28 + 1))
    pump_until(root, lambda: label.winfo_width() == width + 1 and sf._layout_due is None, "the layout to settle")
    pump(root, 50)
    label.configure(text=text)
    w.wrap_label(label)
    assert label.winfo_reqwidth() > label.winfo_width() + 1, "the message must start out too wide"
    pump_until(root, lambda: label.winfo_reqwidth() <= label.winfo_width() + 1, "the message to be wrapped to fit",
               timeout=5)
    assert label.winfo_fpixels(label.cget("wraplength")) < width
