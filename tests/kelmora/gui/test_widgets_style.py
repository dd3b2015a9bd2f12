"""Fonts and widget styles: the plain look that setup_style configures from the palette."""
import sys
import tkinter
import tkinter.font as tkfont
import types

import pytest

import kelmora.gui.widgets as W

NAMED = ["TkDefaultFont", "TkTextFont", "TkMenuFont", "TkHeadingFont", "TkCaptionFont", "TkTooltipFont"]


@pytest.fixture
def skin():
    """A stand-in installer recording its calls; set .error to make it raise."""
    stub = types.SimpleNamespace(calls=[], error=None)

    def install(root, style, family, size):
        stub.calls.append((family, size))
        if stub.error:
            raise stub.error
    before = W.set_look_installer(install)
    yield stub
    W.set_look_installer(before)


@pytest.fixture
def look():
    """Sets palette and pixel factor for a test; both are put back afterwards."""
    saved, f = dict(W.PAL), W.PX["f"]

    def use(theme="light", f=1.0, drop=()):
        W.PAL.clear()
        W.PAL.update(W.make_palette(theme))
        for key in drop:
            del W.PAL[key]
        W.PX["f"] = f
    yield use
    W.PAL.clear()
    W.PAL.update(saved)
    W.PX["f"] = f


def size_of(style, name):
    return tkfont.Font(font=style.lookup(name, "font")).actual("size")


@pytest.mark.parametrize("scale, linux, mac", [(1.0, 10, 13), (0.85, 8, 11), (1.15, 12, 15), (1.3, 13, 17), (1.5, 15, 20), (0.5, 8, 8)])
def test_base_size(monkeypatch, scale, linux, mac):
    assert W.base_size(scale) == linux
    monkeypatch.setattr(sys, "platform", "darwin")
    assert W.base_size(scale) == mac


def test_plain_look_from_the_palette(root, skin, look):
    look("light")
    style = W.setup_style(root)
    assert style.theme_use() == "clam"
    assert skin.calls == [(tkfont.nametofont("TkDefaultFont").actual("family"), 10)]
    assert [size_of(style, s) for s in ("Heading.TLabel", "Title.TLabel", "Sub.TLabel", "Muted.TLabel")] == [15, 11, 10, 9]
    assert style.lookup("Heading.TLabel", "font").endswith("bold")
    assert style.lookup("Primary.TButton", "background") == W.PAL["accent"] == "#3874D8"
    assert style.map("Primary.TButton", "background") == [("disabled", W.PAL["line"]), ("active", W.PAL["accent_active"])]
    assert str(style.lookup("Tool.TButton", "width")) == "-6" and str(style.lookup("Bar.TButton", "width")) == "-4"
    assert style.map("SketchTool.TRadiobutton", "relief") == [("selected", "sunken")]
    assert style.map("SketchTool.TRadiobutton", "background") == [("selected", W.PAL["accent_soft"]), ("active", W.PAL["bg"])]
    assert style.lookup("Search.TEntry", "fieldbackground") == W.PAL["sel"] != W.PAL["search"]
    assert style.layout("Nav.Treeview") == [("Treeview.treearea", {"sticky": "nswe"})]
    assert style.layout("Segment.TRadiobutton") == style.layout("Toolbutton")
    assert root.option_get("background", "TCombobox") is not None
    assert root.cget("background") == W.PAL["bg"]
    tree = tkinter.ttk.Treeview(root)
    assert int(style.lookup("Treeview", "rowheight")) == 24 and int(style.lookup("Nav.Treeview", "rowheight")) == 27
    tree.destroy()


BUTTONS = ["TButton", "Primary.TButton", "Tool.TButton", "Quick.TButton", "Bar.TButton", "Bar.TMenubutton"]


def test_a_disabled_button_under_the_pointer_looks_disabled(root, skin, look):
    """A button disabled while hovered or pressed keeps those states as well: it is drawn as
    disabled all the same."""
    look("light")
    style = W.setup_style(root)
    for name in BUTTONS:
        for option in ("foreground", "background"):
            if "disabled" not in dict(style.map(name, option)):
                continue
            alone = style.lookup(name, option, ["disabled"])
            for also in (["active", "hover"], ["pressed", "active"]):
                assert style.lookup(name, option, ["disabled", *also]) == alone, (name, option, also)


# (interface scale, pixel factor, navigator rows, plain rows): a 144-dpi screen at 100 %, the
# interface at 150 % and 200 % on a 96-dpi screen, and 125 % on a 120-dpi one. The type size
# carries the interface scale and the rows scale it by the screen alone: at 150 % they were
# 60 and 54 px for a 25 px text line.
@pytest.mark.parametrize("scale, f, nav, plain", [(1.0, 1.5, 40, 36), (1.5, 1.5, 40, 36), (2.0, 2.0, 54, 48),
                                                  (1.25, 1.5625, 40, 36)])
def test_row_heights(root, skin, look, scale, f, nav, plain):
    look(f=f)
    style = W.setup_style(root, scale)
    assert int(style.lookup("Nav.Treeview", "rowheight")) == nav
    assert int(style.lookup("Treeview", "rowheight")) == plain


def test_rows_follow_the_text_line(root, skin, look):
    # Rows over the text line as at 100 %, at every interface size.
    def ratios(scale):
        look(f=scale)
        style = W.setup_style(root, scale)
        line = tkfont.nametofont("TkDefaultFont").metrics("linespace")
        return [int(style.lookup(name, "rowheight")) / line for name in ("Treeview", "Nav.Treeview")]
    plain = ratios(1.0)
    for scale in (1.5, 2.0, 3.0):
        assert all(abs(r - p) < 0.12 for r, p in zip(ratios(scale), plain)), (scale, ratios(scale), plain)


def test_the_fixed_width_font_takes_the_interface_size(root, skin, look):
    """The Python prompt, its output and the help texts stayed at 10 pt at 150 % and 200 %."""
    family = tkfont.nametofont("TkFixedFont").actual("family")
    for scale in (1.5, 2.0, 1.0):
        look(f=scale)
        W.setup_style(root, scale)
        fixed = tkfont.nametofont("TkFixedFont")
        assert abs(fixed.actual("size")) == abs(tkfont.nametofont("TkDefaultFont").actual("size")) == W.base_size(scale)
        assert fixed.actual("family") == family


def test_small_font_floor(root, skin, look):
    look()
    style = W.setup_style(root, 0.5)
    assert size_of(style, "Muted.TLabel") == 7


def test_theme_change_recolours_everything(root, skin, look):
    look("light")
    W.setup_style(root)
    look("dark")
    style = W.setup_style(root)
    dark = W.make_palette("dark")
    assert style.lookup(".", "background") == style.lookup("TFrame", "background") == dark["bg"]
    assert style.lookup("Nav.TFrame", "background") == dark["nav"]
    assert style.lookup("Panel.TLabel", "foreground") == dark["ink"]
    assert root.cget("background") == dark["bg"]
    text = tkinter.Text(root)
    W.style_text(text)
    assert (text.cget("background"), text.cget("foreground"), text.cget("insertbackground")) == (dark["panel"], dark["ink"], dark["ink"])


def test_palette_without_chrome_nav_sel(root, skin, look):
    look("light", drop=("chrome", "nav", "sel"))
    style = W.setup_style(root)
    assert style.lookup("Chrome.TFrame", "background") == W.PAL["bg"]
    assert style.lookup("Nav.TFrame", "background") == W.PAL["bg"]
    assert dict(style.map("Bar.TButton", "background"))["active"] == W.PAL["accent_soft"]
    assert dict(style.map("Segment.TRadiobutton", "background"))["selected"] == W.PAL["accent_soft"]
    assert style.lookup("Search.TEntry", "fieldbackground") == W.PAL["panel"]


def test_families_are_recorded_once_and_restored(root, skin, look, monkeypatch):
    look()
    monkeypatch.setattr(W, "_ORIGINAL_FAMILY", {})
    before = {n: tkfont.nametofont(n).actual("family") for n in NAMED}
    W.setup_style(root, 1.0, "Inter")
    assert skin.calls[-1][0] == tkfont.nametofont("TkDefaultFont").actual("family") == "Inter"
    W.setup_style(root, 1.0, "")
    assert {n: tkfont.nametofont(n).actual("family") for n in NAMED} == before
    W.setup_style(root, 1.0, "Inter")
    assert W._ORIGINAL_FAMILY == before
    W.setup_style(root, 1.0, "No Such Family Here")
    assert skin.calls[-1][0] == tkfont.nametofont("TkDefaultFont").actual("family") != "No Such Family Here"


def test_tk_errors_of_the_installer_are_ignored_and_told_once(root, skin, look, capsys, monkeypatch):
    look()
    monkeypatch.setattr(W, "_INSTALL_ERRORS", set())
    skin.error = tkinter.TclError("element exists")
    for _ in range(2):
        assert W.setup_style(root) is not None
    err = capsys.readouterr().err
    assert err.count("element exists") == 1
    skin.error = KeyError("sel")
    with pytest.raises(KeyError):
        W.setup_style(root)


def test_without_the_installer_the_plain_look_stays(root, look):
    look("dark")
    before = W.set_look_installer(None)
    try:
        assert W.setup_style(root) is not None
        assert tkinter.ttk.Style(root).lookup("TFrame", "background") == W.PAL["bg"]
    finally:
        W.set_look_installer(before)


def test_the_drawn_look_hands_in_its_installer_when_it_loads():
    import kelmora.gui.skin as skin
    before = W.set_look_installer(None)
    W.set_look_installer(before)
    assert before is skin.install
