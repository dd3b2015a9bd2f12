"""The themed style installer of the drawn look: the builder, the installation and its
generations, the style table as ttk sees it, the pictures on the screen, and the floating
platter styles."""
import sys
import tkinter
from tkinter import ttk

import pytest

from kelmora.gui import skin, widgets
from skin_gallery import apply_look, gallery
from tk_support import grab, hex_at, make_root, pump

P = widgets.PAL


@pytest.fixture(autouse=True)
def light_look():
    """Every test starts and ends with the light blue palette at pixel factor 1."""
    yield
    P.clear()
    P.update(widgets.make_palette())
    widgets.PX["f"] = 1.0


def kept(root):
    return skin._KEEP.get(id(root.tk), [])


def sizes(images):
    """The sizes of the pictures as their elements take them (a stretched element's Tk image
    holds its middle repeated)."""
    return [getattr(im, "element_size", None) or (im.width(), im.height()) for im in images]


def layout_names(layout):
    """Every element name of a ttk layout, depth first."""
    out = []
    for name, opts in layout:
        out.append(name)
        out += layout_names(opts.get("children", []))
    return out


# ---- the builder --------------------------------------------------------------------

@pytest.mark.parametrize("n, f, want", [(0.2, 1.0, 1), (9.5, 1.0, 10), (10.5, 1.0, 10), (2.5, 1.0, 2),
                                        (8, 1.25, 10), (27, 1.25, 34), (27, 1.5, 40), (0, 2.0, 1)])
def test_builder_px_rounds_half_to_even_and_never_below_one(root, n, f, want):
    widgets.PX["f"] = f
    b = skin._Builder(root, ttk.Style(root))
    widgets.PX["f"] = 3.0  # the builder keeps the factor it was made with
    assert b.px(n) == want and b.f == f


def test_builder_elements_carry_the_generation_and_keep_their_images(root):
    from PIL import Image
    style = ttk.Style(root)
    style.theme_use("clam")
    b1 = skin._Builder(root, style)
    b2 = skin._Builder(root, style)
    assert b2.gen == b1.gen + 1 == skin._GEN[0]
    red, blue = Image.new("RGB", (20, 20), "#FF0000"), Image.new("RGB", (20, 20), "#0000FF")
    # The plain picture listed first still serves as the default one.
    name = b2.element("probe", [("", red), ("pressed", blue)], 2)
    assert name == f"kel{b2.gen}.probe" and sizes(b2.images) == [(20, 20)] * 2
    style.layout("Probe.TFrame", [(name, {"sticky": "nswe"})])
    frame = tkinter.Frame(root)
    frame.pack()
    probe = ttk.Frame(frame, style="Probe.TFrame", width=40, height=30)
    probe.pack()
    pump(root, 50)
    assert hex_at(grab(probe), 20, 15) == "#FF0000"
    with pytest.raises(ValueError):
        b2.element("bad", [("", red, "extra")], 0)


# ---- installing ---------------------------------------------------------------------

def test_install_returns_at_once_without_pillow(root, monkeypatch):
    style = ttk.Style(root)
    style.theme_use("clam")
    before, gen = style.layout("TButton"), skin._GEN[0]
    monkeypatch.setitem(sys.modules, "PIL", None)
    assert skin.install(root, style, "DejaVu Sans", 10) is None
    assert style.layout("TButton") == before and skin._GEN[0] == gen


def test_each_installation_is_a_new_generation_and_keeps_only_its_images(root):
    style = apply_look(root)
    first = list(kept(root))
    gen = skin._GEN[0]
    assert style.layout("TButton")[0][0] == f"kel{gen}.button"
    apply_look(root, "dark")
    second = kept(root)
    assert skin._GEN[0] == gen + 1 and not set(map(str, first)) & set(map(str, second))
    assert len(second) == len(first) == 141
    for name in ("TButton", "Bg.TButton", "TEntry", "TCombobox", "Vertical.TScrollbar", "TNotebook.Tab",
                 "Horizontal.TScale", "Treeview", "Segment.TRadiobutton", "Glass.TButton"):
        assert layout_names(style.layout(name))[0 if name != "Horizontal.TScale" else 1].startswith(f"kel{gen + 1}.")


def test_a_successful_installation_drops_the_images_of_destroyed_roots(root):
    other = make_root()
    apply_look(other)
    key = id(other.tk)
    assert len(skin._KEEP[key]) == 141
    other.destroy()
    apply_look(root)
    assert key not in skin._KEEP and len(kept(root)) == 141


def test_a_failed_installation_keeps_what_it_made_beside_the_last_set(root):
    style = apply_look(root)
    before = list(kept(root))
    del P["switch_on"]  # read by the check buttons, halfway through the table
    with pytest.raises(KeyError):
        skin.install(root, style, "DejaVu Sans", 10)
    gen = skin._GEN[0]
    after = kept(root)
    assert after[:len(before)] == before and len(after) > len(before)
    assert style.layout("TLabelframe")[0][0] == f"kel{gen}.card"  # made before the failure
    assert not style.layout("TCheckbutton")[0][1]["children"][0][0].startswith(f"kel{gen}.")


class RefusingStyle(ttk.Style):
    """A ttk style whose Tk refuses the fifth element."""
    count = 0

    def element_create(self, *args, **kw):
        RefusingStyle.count += 1
        if RefusingStyle.count == 5:
            raise tkinter.TclError("element refused")
        return super().element_create(*args, **kw)


def test_a_tk_error_reaches_the_caller_which_writes_it_once(root, capfd):
    apply_look(root)
    style = RefusingStyle(root)
    RefusingStyle.count = 0
    with pytest.raises(tkinter.TclError):
        skin.install(root, style, "DejaVu Sans", 10)
    assert capfd.readouterr().err == ""  # the installer itself writes nothing
    # The toolkit's style set-up ignores it and tells it once, however often it comes back.
    import tkinter.ttk as tk_ttk
    original = tk_ttk.Style
    try:
        tk_ttk.Style = RefusingStyle
        for _ in range(2):
            RefusingStyle.count = 0
            widgets.setup_style(root)
    finally:
        tk_ttk.Style = original
    assert capfd.readouterr().err.count("element refused") == 1


def test_a_palette_without_sel_still_installs(root):
    del P["sel"]
    style = ttk.Style(root)
    style.theme_use("clam")
    skin.install(root, style, "DejaVu Sans", 10)
    assert style.layout("Treeview")[0][0] == f"kel{skin._GEN[0]}.treefield"


# ---- the style table as ttk sees it -------------------------------------------------

@pytest.mark.parametrize("f", [1.0, 2.0])
def test_options_scale_with_the_pixel_factor(root, f):
    style = apply_look(root, f=f, size=8)
    px = lambda n: max(1, round(n * f))
    want = {
        ("TButton", "padding"): (px(10), px(5)),
        ("Nav.TButton", "padding"): (px(7), px(4)),
        ("Primary.TButton", "padding"): (px(16), px(6)),
        ("Glass.TButton", "padding"): (px(5), px(2), px(5), px(1)),
        ("TEntry", "padding"): (px(2), px(1)),
        ("TCombobox", "arrowsize"): px(12),
        ("TSpinbox", "arrowsize"): px(10),
        ("TLabelframe", "labelmargins"): (px(2), 0, 0, px(6)),
        ("TCheckbutton", "indicatormargin"): px(6),
        ("Bg.TRadiobutton", "padding"): (0, px(2), px(4), px(2)),
        ("Vertical.TScrollbar", "width"): px(10),
        ("Nav.Horizontal.TScrollbar", "arrowsize"): 0,
        ("TNotebook", "tabmargins"): (px(6), px(4), px(6), 0),
        ("TNotebook.Tab", "padding"): (px(12), px(4)),
        ("Horizontal.TProgressbar", "thickness"): px(8),
        ("Horizontal.TScale", "sliderlength"): px(18),
        ("Treeview.Heading", "padding"): (px(6), px(3)),
    }
    for (name, option), value in want.items():
        got = style.lookup(name, option)
        got = tuple(int(str(v)) for v in (got if isinstance(got, tuple) else str(got).split()))
        assert got == (value if isinstance(value, tuple) else (value,)), (name, option)
    # Small bold captions never fall below 7 points.
    assert str(style.lookup("TLabelframe.Label", "font")).split()[-2:] == ["7", "bold"]
    assert str(style.lookup("Glass.TButton", "font")).split()[-1] == "7"


@pytest.mark.parametrize("theme", ["light", "dark", "contrast", None])
def test_colours_and_maps_follow_the_palette(root, theme):
    if theme is None:  # a palette without its theme entry gives the light look
        P.pop("theme")
        style = ttk.Style(root)
        skin.install(root, style, "DejaVu Sans", 10)
        theme = "light"
    else:
        style = apply_look(root, theme)
    platter = {"light": widgets.mix(P["chrome"], "#FFFFFF", 0.85),
               "dark": widgets.mix(P["chrome"], "#FFFFFF", 0.07), "contrast": P["chrome"]}[theme]
    assert P["platter"] == platter and style.lookup("Platter.TFrame", "background") == platter
    assert style.lookup("Nav.Vertical.TScrollbar", "troughcolor") == P["nav"]
    assert style.lookup("Command.TEntry", "fieldbackground") == widgets.mix(P["chrome"], P["ink"], 0.06)
    assert style.lookup("TLabelframe.Label", "foreground") == P["muted"]
    assert style.map("TButton", "foreground") == [("disabled", P["muted"]), ("pressed", P["accent"])]
    assert style.map("Glass.TButton", "foreground") == [("disabled", P["line"]), ("pressed", P["accent"]),
                                                        ("active", P["ink"])]
    assert style.map("TCombobox", "fieldbackground") == [("readonly", P["field"]), ("focus", P["field_focus"])]
    assert style.map("Segment.TRadiobutton", "foreground") == [("selected", P["ink"]), ("disabled", P["line"])]
    assert style.map("Treeview.Heading", "background") == [("active", P["fill"])]
    for name, option in (("Invalid.TEntry", "fieldbackground"), ("TNotebook.Tab", "background"),
                         ("TNotebook.Tab", "expand"), ("Bar.TMenubutton", "background"),
                         ("Treeview.Heading", "relief"), ("Nav.TCheckbutton", "indicatorbackground")):
        assert style.map(name, option) == [], (name, option)


@pytest.mark.parametrize("theme, f, button, tile", [("light", 1.0, 27, 24), ("dark", 1.5, 40, 36),
                                                    ("contrast", 1.0, 24, 24), ("contrast", 2.0, 48, 48)])
def test_picture_sizes(root, theme, f, button, tile):
    apply_look(root, theme, f=f)
    images = kept(root)
    # The table's first pictures: the six states of the panel's buttons, then "Bg." and
    # "Nav." buttons, primary and tinted (26 glass pictures), the platter, then 40 hover tiles.
    assert set(sizes(images[:26])) == {(button, button)}
    # Stretched both ways, their Tk images hold a middle of 32 or more pixels each way: Tk
    # draws a middle piece by piece, one request a piece (a one-pixel middle, one a row).
    assert all(im.width() >= 32 + 2 and im.height() >= 32 + 2 for im in images[:26])
    assert set(sizes(images[27:67])) == {(tile, tile)}
    # Then fields and chevrons, the three cards, and the switch and radio indicators with
    # their gaps.
    px = lambda n: max(1, round(n * f))
    assert sizes(images[81:84]) == [(px(44), px(44))] + [(px(48), px(48))] * 2
    # The fields' (four states) and the cards' middles are as wide as a field or card mostly is,
    # the cards' as high as a short card: a panel full of them is drawn in few pieces.
    assert all(im.width() >= 256 and im.height() >= 32 for im in images[67:71])
    assert all(im.width() >= 256 and im.height() >= 64 for im in images[81:84])
    assert set(sizes(images[84:88])) == {(px(34) + px(8), px(20))}
    assert set(sizes(images[88:92])) == {(px(17) + px(8), px(17))}


def test_layouts_of_bars_and_fields(root):
    style = apply_look(root)
    g = f"kel{skin._GEN[0]}."
    for tag in ("", "Nav."):
        for orient in ("Vertical", "Horizontal"):
            layout = style.layout(f"{tag}{orient}.TScrollbar")
            assert layout_names(layout) == [f"{g}{tag}{orient}.trough", f"{g}{tag}{orient}.thumb"]
            assert layout[0][1]["children"][0][1] == {"expand": "1", "sticky": "nswe"}
    scale = style.layout("Horizontal.TScale")
    assert [n for n, _ in scale[0][1]["children"]] == [f"{g}Horizontal.Scale.trough", f"{g}Horizontal.Scale.slider"]
    assert layout_names(style.layout("Horizontal.TProgressbar")) == [f"{g}ptrough", f"{g}pbar"]
    assert layout_names(style.layout("TCombobox")) == [f"{g}field", f"{g}chevron", "Combobox.padding",
                                                       "Combobox.textarea"]
    assert layout_names(style.layout("TMenubutton"))[-1] == "Menubutton.label"
    assert layout_names(style.layout("Bar.TMenubutton")) == [f"{g}Bar", "Menubutton.padding", "Menubutton.label"]
    assert layout_names(style.layout("TNotebook")) == [f"{g}client"]
    assert layout_names(style.layout("Treeview")) == [f"{g}treefield", "Treeview.padding", "Treeview.treearea"]


# ---- on the screen ------------------------------------------------------------------

@pytest.fixture
def shown(root):
    """The gallery in the light theme, shown."""
    apply_look(root)
    frame, parts = gallery(root)
    frame.pack()
    pump(root, 80)
    return parts


def inside(widget, name):
    image = grab(widget, name)
    return image, image.width, image.height


def test_fields_sample_their_palette_colours(shown):
    P_ = P
    img, w, h = inside(shown["progress"], None)
    assert hex_at(img, w // 4, h // 2) == "#3874D8" == P_["accent"]  # the bar is the accent
    for key, role in (("entry", "field"), ("entry_focus", "field_focus"), ("entry_invalid", "invalid"),
                      ("entry_marked", "invalid")):
        img, w, h = inside(shown[key], None)
        assert hex_at(img, w - 8, h // 2) == P_[role], key
    # The chevron of a drop-down field sits on the field colour of the field's own state.
    for key, colour in (("combo", P_["field"]), ("combo_invalid", P_["invalid"]),
                        ("combo_disabled", widgets.mix(P_["field"], P_["panel"], 0.5))):
        img, w, h = inside(shown[key], None)
        for x, y in ((w - 20, 5), (w - 6, h - 5), (w - 20, h - 5)):
            assert hex_at(img, x, y) == colour, (key, x, y)


def test_a_scroll_bar_thumb_follows_its_position(shown):
    sb = shown["vscroll"]
    h = sb.winfo_height()
    names = {}
    for first, last in ((0.0, 0.3), (0.7, 1.0)):
        sb.set(first, last)
        pump(sb, 30)
        names[first] = (sb.identify(5, 8), sb.identify(5, h - 8))
    assert names[0.0][0].endswith(".thumb") and names[0.0][1].endswith(".trough")
    assert names[0.7][0].endswith(".trough") and names[0.7][1].endswith(".thumb")
    img = grab(sb)
    assert hex_at(img, img.width // 2, img.height - 20) == widgets.mix(P["muted"], P["panel"], 0.5)
    assert hex_at(img, img.width // 2, 20) == P["panel"]


def test_a_scale_knob_moves_and_takes_presses(shown):
    scale = shown["scale"]
    w, h = scale.winfo_width(), scale.winfo_height()
    scale.set(0)
    pump(scale, 30)
    assert scale.identify(6, h // 2).endswith(".slider")
    scale.set(100)
    pump(scale, 30)
    assert scale.identify(w - 6, h // 2).endswith(".slider")
    assert scale.identify(6, h // 2).endswith(".trough")
    # Dragging the knob from the right end back to the middle.
    x = w - 9
    scale.event_generate("<ButtonPress-1>", x=x, y=h // 2)
    scale.event_generate("<B1-Motion>", x=w // 2, y=h // 2)
    scale.event_generate("<ButtonRelease-1>", x=w // 2, y=h // 2)
    pump(scale, 30)
    assert 30 < scale.get() < 70
    assert scale.identify(w // 2, h // 2).endswith(".slider")


@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
@pytest.mark.parametrize("f", [1.0, 1.5])
def test_gallery_grabs(root, theme, f):
    apply_look(root, theme, f=f)
    frame, parts = gallery(root)
    frame.pack()
    pump(root, 80)
    grab(frame, f"skin_{theme}_{f}")  # kept under build/grabs to be looked at
    img, w, h = inside(parts["progress"], None)
    assert hex_at(img, w // 4, h // 2) == P["accent"] and hex_at(img, w - 4, h // 2) == P["switch_off"]
    img, w, h = inside(parts["entry"], None)
    assert hex_at(img, w - 8, h // 2) == P["field"] and hex_at(img, 0, 0) == P["panel"]


# ---- floating platter styles ----------------------------------------------------------

def test_floating_styles_are_made_once_per_interpreter_generation_and_colour(root):
    apply_look(root, "dark", f=2.0)
    gen = skin._GEN[0]
    n = len(kept(root))
    prefix = skin.floating_styles(root, "#1E2433")
    assert prefix == f"Float{gen}x1E2433"
    new = kept(root)[n:]
    assert sizes(new) == [(80, 80), (48, 48), (48, 48), (48, 48)]
    style = ttk.Style(root)
    assert style.layout(prefix + ".TFrame")[0][0] == prefix + ".platter"
    assert layout_names(style.layout(prefix + ".TMenubutton")) == [prefix + ".button", "Menubutton.padding",
                                                                   "Menubutton.label"]
    assert int(str(style.lookup(prefix + ".TButton", "padding"))) == 6
    assert skin.floating_styles(root, "#1E2433") == prefix and len(kept(root)) == n + 4
    assert skin.floating_styles(root, "#1e2433") == f"Float{gen}x1e2433"
    other = make_root()
    try:
        assert skin.floating_styles(other, "#1E2433") == prefix
        assert len(skin._KEEP[id(other.tk)]) == 4
    finally:
        other.destroy()


# ---- hover buttons --------------------------------------------------------------------

@pytest.mark.parametrize("theme", ["light", "contrast"])
def test_hover_buttons_show_a_tile_only_when_asked(root, theme):
    apply_look(root, theme)
    bar = tkinter.Frame(root, background=P["chrome"], padx=6, pady=6)
    bar.pack()
    buttons = {}
    for states in ((), ("active",), ("selected", "active"), ("pressed", "active"), ("disabled", "active")):
        b = ttk.Button(bar, text="", width=4, style="Bar.TButton")
        b.state(states)
        b.pack(side="left")
        buttons[states] = b
    pump(root, 50)
    centre = {s: hex_at(grab(b), b.winfo_width() // 2, b.winfo_height() // 2) for s, b in buttons.items()}
    assert centre == {(): P["chrome"], ("active",): P["sel"], ("selected", "active"): P["accent_soft"],
                      ("pressed", "active"): P["accent_soft"], ("disabled", "active"): P["chrome"]}
    rest = grab(buttons[()])
    edge = hex_at(rest, 1, rest.height // 2)
    # At rest the button is invisible on its bar, but for the ink outline of high contrast.
    assert (edge == P["chrome"]) == (theme != "contrast")
    style = ttk.Style(root)
    assert "Menubutton.indicator" not in layout_names(style.layout("Glass.TMenubutton"))
    assert str(style.lookup("Glass.TMenubutton", "arrowsize")) == "0"
