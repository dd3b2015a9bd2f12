"""The New project window: tiles, lists, the three ways of starting, the settings it
remembers and where it sits, driven with real events."""
import pytest

from kelmora.gui import templates, translations, tutorials, widgets
from kelmora.gui.starter import ANALYSES, CATEGORIES, StarterDialog
from app_support import App
from tk_support import click, grab, pump

P = widgets.PAL


@pytest.fixture
def app(root):
    root.geometry("1100x900+0+0")
    pump(root, 50)
    yield App(root)
    translations.set_language("en")
    P.clear()
    P.update(widgets.make_palette())


def ring(dialog):
    """The tiles whose ring carries the accent colour."""
    return [k for k, t in dialog.tiles.items() if t.cget("highlightbackground") == P["accent"]]


def later(app, action):
    """Runs action(dialog) from the event loop once run() waits, then returns run()'s result."""
    d = StarterDialog(app)
    app.root.after(150, lambda: action(d))
    return d, d.run()


def key(widget, sequence):
    widget.focus_force()
    widget.update()
    widget.event_generate(sequence)
    widget.update()


def closing_button(d):
    """The button that closes the window without a choice (Cancel, or Close at first start)."""
    todo = [d]
    while todo:
        w = todo.pop()
        todo.extend(w.winfo_children())
        if w.winfo_class() == "TButton" and w.cget("text") in ("Cancel", "Close"):
            return w


def double_click(lb, row):
    x, y, w, h = lb.bbox(row)
    for t in (10000, 10100):  # two presses 100 ms apart
        lb.event_generate("<ButtonPress-1>", x=x + 5, y=y + h // 2, time=t)
        lb.event_generate("<ButtonRelease-1>", x=x + 5, y=y + h // 2, time=t + 20)
    lb.update()


@pytest.mark.parametrize("settings, tile", [
    ({}, (3, "mechanical")),
    ({"new_dim": 2, "new_category": "thermal"}, (2, "thermal")),
    ({"new_dim": 2, "new_category": "optics"}, (3, "mechanical")),  # hand-edited settings
    ({"new_dim": 4, "new_category": "fluid"}, (3, "mechanical")),
    ({"new_dim": "two", "new_category": "fluid"}, (3, "mechanical")),
])
def test_opens_on_the_stored_tile(app, settings, tile):
    app.settings.update(settings)
    d = StarterDialog(app)
    assert ring(d) == [tile] and (d.dim.get(), d.cat.get()) == tile
    assert d.at_start.get() is True
    d.destroy()


def test_tiles_are_chosen_by_a_click_on_any_of_their_parts(app):
    d = StarterDialog(app)
    pump(app.root, 50)
    tile = d.tiles[(2, "fluid")]
    for part in [tile] + tile.winfo_children():
        d.select(3, "thermal")
        click(part, 3, 3)
        assert ring(d) == [(2, "fluid")]
    assert d.heading.cget("text") == "Fluid, 2D"
    assert [(w.cget("text"), w.cget("value")) for w in d.blank_row.winfo_children()] == [("Fluid flow (CFD)", "cfd")]
    assert d.ex_idx == templates.templates_for(2, "fluid") and d.tut_idx == [1]
    assert d.examples.get(0, "end") == tuple(templates.TEMPLATES[i][0] for i in d.ex_idx)
    assert d.ex_text.cget("text") == templates.TEMPLATES[d.ex_idx[0]][3]
    assert d.tut_text.cget("text") == tutorials.TUTORIALS[1]["summary"]
    d.destroy()


def test_the_same_tile_again_starts_from_the_first_entries(app):
    d = StarterDialog(app)
    keys = [w.cget("value") for w in d.blank_row.winfo_children()]
    assert keys == ANALYSES["mechanical"] == ["static", "modal", "buckling", "transient"]
    d.analysis.set("modal")
    d.examples.selection_clear(0, "end")
    d.examples.selection_set(2)
    d.select(3, "mechanical")
    assert d.analysis.get() == "static" and d.examples.curselection() == (0,)
    d.destroy()


def test_a_missing_icon_leaves_an_empty_place(app, monkeypatch):
    monkeypatch.setattr(app.icons, "get", lambda name, big=False: None)
    d = StarterDialog(app)
    pump(app.root, 50)
    pic = d.tiles[(2, "thermal")].winfo_children()[0]
    assert pic.cget("image") == ""
    click(pic, 3, 3)
    assert ring(d) == [(2, "thermal")]
    d.destroy()


def test_titles_are_translated_but_not_the_dimensions(app):
    translations.set_language("de")
    d = StarterDialog(app)
    texts = [w.cget("text") for w in d.tiles[(3, "mechanical")].master.winfo_children() if w.winfo_class() == "TLabel"]
    assert texts == ["2D", "3D"]
    title = d.tiles[(2, "fluid")].winfo_children()[1].cget("text")
    assert title == translations.tr("Fluid") != "Fluid"
    d.destroy()


def test_a_selection_in_one_list_leaves_the_other(app):
    d = StarterDialog(app)
    pump(app.root, 50)
    x, y, w, h = d.examples.bbox(1)
    click(d.examples, x + 5, y + h // 2)
    x, y, w, h = d.tuts.bbox(1)
    click(d.tuts, x + 5, y + h // 2)
    assert d.examples.curselection() == (1,) and d.tuts.curselection() == (1,)
    assert d.ex_text.cget("text") == templates.TEMPLATES[d.ex_idx[1]][3]
    assert d.tut_text.cget("text") == tutorials.TUTORIALS[d.tut_idx[1]]["summary"]
    d.destroy()


def test_double_clicks_start_an_example_or_a_tutorial_by_table_index(app):
    def on_examples(d):
        pump(app.root, 50)
        double_click(d.examples, 2)
    d, result = later(app, on_examples)
    assert result == ("example", templates.templates_for(3, "mechanical")[2]) == ("example", 10)

    def on_tutorials(d):
        d.select(2, "thermal")
        pump(app.root, 50)
        double_click(d.tuts, 0)
    d, result = later(app, on_tutorials)
    assert result == ("tutorial", 2)
    assert app.settings["new_dim"] == 2 and app.settings["new_category"] == "thermal"


def test_create_a_blank_project(app):
    def create(d):
        click(d.tiles[(2, "fluid")], 3, 3)
        create = [w for w in d.blank_row.master.winfo_children() if w.winfo_class() == "TButton"][0]
        click(create, 5, 5)
    d, result = later(app, create)
    assert result == ("blank", "cfd", 2)


@pytest.mark.parametrize("how", ["escape", "button", "manager"])
def test_leaving_remembers_the_tile_and_the_check_box(app, how):
    def leave(d):
        click(d.tiles[(2, "thermal")], 3, 3)
        d.at_start.set(False)
        if how == "escape":
            key(d, "<Escape>")
        elif how == "button":
            click(closing_button(d), 5, 5)
        else:
            d.tk.call(d.protocol("WM_DELETE_WINDOW"))
    d, result = later(app, leave)
    assert result is None
    assert app.settings == {"new_dim": 2, "new_category": "thermal", "start_window": False}


def test_return_does_nothing_and_an_empty_list_starts_nothing(app):
    d = StarterDialog(app, first_run=True)
    assert closing_button(d).cget("text") == "Close"
    key(d, "<Return>")
    d.examples.selection_clear(0, "end")
    d.example()
    assert d.winfo_exists() and d.result is None and app.settings == {}
    d.destroy()


@pytest.mark.parametrize("main, where", [
    ("1100x900+30+20", lambda d, w, h: (30 + (1100 - w) // 2, 20 + (900 - h) // 3)),
    ("300x200+40+60", lambda d, w, h: (40, 60)),  # over a smaller main window: its corner
])
def test_placement_over_the_main_window(app, main, where):
    app.root.geometry(main)
    pump(app.root, 100)
    seen = {}

    def look(d):
        pump(app.root, 300)  # the move reaches Tk
        seen["at"] = (d.winfo_rootx(), d.winfo_rooty())
        seen["size"] = (d.winfo_width(), d.winfo_height())
        d.close()
    d, _ = later(app, look)
    assert seen["at"] == where(d, *seen["size"])


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_grabs(root, theme):
    root.geometry("1100x900+0+0")
    app = App(root, theme=theme)
    d = StarterDialog(app)
    d.geometry("+0+0")
    pump(root, 150)
    image = grab(d, "starter_%s" % theme)
    tile = d.tiles[(3, "mechanical")]
    x, y = tile.winfo_rootx() - d.winfo_rootx(), tile.winfo_rooty() - d.winfo_rooty()
    assert "#%02X%02X%02X" % image.getpixel((x + 1, y + 10))[:3] == P["accent"]
    d.destroy()
    P.clear()
    P.update(widgets.make_palette())


def test_on_a_low_screen_the_window_fits_and_its_content_scrolls(app):
    # On a 1024 x 640 screen the window (740 pixels high) ran off the screen's bottom with
    # its check box, its Cancel button and the tutorials' button.
    seen = {}

    def look(d):
        try:
            pump(app.root, 300)
            button = closing_button(d)
            seen["window"] = (d.winfo_rooty(), d.winfo_height())
            seen["button"] = (button.winfo_rooty(), button.winfo_height(), button.winfo_viewable())
            seen["bar"] = d.bar.winfo_ismapped()
            top = d.view.yview()[0]
            d.view.event_generate("<Button-5>", x=20, y=20)
            d.view.event_generate("<Button-5>", x=20, y=20)
            seen["scrolled"] = d.view.yview()[0] > top
        finally:
            d.close()

    d = StarterDialog(app)
    d.winfo_screenheight = lambda: 640
    app.root.after(150, lambda: look(d))
    assert d.run() is None
    y, h = seen["window"]
    assert y >= 0 and y + h <= 640 - 40
    by, bh, shown = seen["button"]
    assert shown and y <= by and by + bh <= y + h
    assert seen["bar"] and seen["scrolled"]
    # On a screen narrower than the window (1199 pixels wide at 150 % on a 1024 pixel screen)
    # Cancel ran off its right side: the window takes the screen's width and scrolls sideways.
    d = StarterDialog(app)
    d.winfo_screenwidth = lambda: 600

    def narrow(d):
        try:
            pump(app.root, 300)
            button = closing_button(d)
            seen["wide"] = (d.winfo_rootx(), d.winfo_width(), button.winfo_rootx(), button.winfo_width())
            seen["bars"] = (d.bar.winfo_ismapped(), d.xbar.winfo_ismapped())
        finally:
            d.close()
    app.root.after(150, lambda: narrow(d))
    assert d.run() is None
    x, w, bx, bw = seen["wide"]
    assert x >= 0 and x + w <= 600 and x <= bx and bx + bw <= x + w
    assert seen["bars"] == (False, True)
    # Where the screen has room, the window keeps its size and shows no scroll bar.
    d, _ = later(app, lambda d: (seen.update(bar=d.bar.winfo_ismapped() or d.xbar.winfo_ismapped(),
                                                 size=d.winfo_height(), asked=d.winfo_reqheight()), d.close()))
    assert not seen["bar"] and seen["size"] == seen["asked"]
