"""The welcome window: its wallpaper and frosted cards against a small Pillow reference of the
drawing, the window's layout, hover, choices and placement, grabbed in the light and dark
themes."""
import colorsys
import os
import random
import tkinter

import pytest
from PIL import Image, ImageChops, ImageDraw, ImageFilter

from kelmora.gui import skin, widgets, welcome
from kelmora.gui.welcome import CHOICES, Welcome
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import click, grab, hex_at, pump


# ---- the pictures, against a reference of the drawing -------------------------------------------

def ref_wallpaper(w, h, dark, ground):
    sw, sh = max(w // 4, 8), max(h // 4, 8)
    base = skin._rgb(ground)
    img = Image.new("RGB", (sw, sh), base)
    d = ImageDraw.Draw(img)
    rng = random.Random(87)
    for x, y, hue in ((0.1, 0.15, 0.0), (0.42, 0.05, 0.12), (0.8, 0.18, 0.6), (0.95, 0.7, 0.76), (0.2, 0.8, 0.33),
                      (0.6, 0.65, 0.5)):
        u = rng.random()
        c = tuple(int(v * 255) for v in colorsys.hsv_to_rgb(hue, 0.55 if dark else 0.42, 0.55 if dark else 1.0))
        rad = (0.28 + 0.1 * u) * max(sw, sh)
        cx, cy = x * sw, y * sh
        d.ellipse([cx - rad, cy - 0.8 * rad, cx + rad, cy + 0.8 * rad], fill=c)
    img = img.filter(ImageFilter.GaussianBlur(max(sw, sh) * 0.16))
    mix = Image.blend(Image.new("RGB", (sw, sh), base), img, 0.45 if dark else 0.55).resize((w, h), Image.BICUBIC)
    start = int(h * 0.72)
    col = [0 if y < start else int(255 * min(1.0, (y - start) / max(h - start, 1))) for y in range(h)]
    fade = Image.new("L", (1, h))
    fade.putdata(col)
    return Image.composite(Image.new("RGB", (w, h), base), mix, fade.resize((w, h)))


def ref_frosted(wall, x, y, w, h, r, dark, strength=0.55, outline=None):
    pad = int(min(r, 7))
    x0, y0 = max(x - pad, 0), max(y - pad, 0)
    x1, y1 = min(x + w + pad, wall.width), min(y + h + pad, wall.height)
    under = wall.crop((x0, y0, x1, y1))
    cx, cy, S = x - x0, y - y0, 3
    W, H = under.width * S, under.height * S
    big = under.resize((W, H), Image.BICUBIC)
    box = [cx * S, cy * S, (cx + w) * S - 1, (cy + h) * S - 1]

    def shape(dy, value):
        m = Image.new("L", (W, H), 0)
        ImageDraw.Draw(m).rounded_rectangle([box[0], box[1] + dy, box[2], box[3] + dy], radius=r * S, fill=value)
        return m
    mask = shape(0, 255)
    sh = shape(3 * S, 114 if dark else 40).filter(ImageFilter.GaussianBlur(6 * S))
    out = Image.composite(Image.new("RGB", (W, H), (0, 0, 0)), big, sh)
    a = 0.35 + 0.3 * strength if dark else min(0.45 + 0.4 * strength, 0.92)
    veil = Image.new("RGB", (W, H), (28, 28, 32) if dark else (255, 255, 255))
    out = Image.composite(Image.blend(big.filter(ImageFilter.GaussianBlur(10 * S)), veil, a), out, mask)
    rim = ImageChops.subtract(mask, shape(1.5 * S, 255)).filter(ImageFilter.GaussianBlur(0.6 * S))
    rim = rim.point(lambda v: int(v * (0.35 if dark else 0.9)))
    out = Image.composite(Image.new("RGB", (W, H), (255, 255, 255)), out, rim)
    if outline:
        ImageDraw.Draw(out).rounded_rectangle(box, radius=r * S, outline=skin._rgb(outline), width=4)
    else:
        hair = Image.new("L", (W, H), 0)
        ImageDraw.Draw(hair).rounded_rectangle(box, radius=r * S, outline=255, width=S)
        hair = hair.point(lambda v: v // 12)
        out = Image.composite(Image.new("RGB", (W, H), (255, 255, 255) if dark else (0, 0, 0)), out, hair)
    return out.resize(under.size, Image.LANCZOS), (cx, cy)


def max_diff(a, b):
    assert a.size == b.size and a.mode == b.mode == "RGB"
    return max(hi for lo, hi in ImageChops.difference(a, b).getextrema())


@pytest.mark.parametrize("w, h, dark, ground", [(800, 600, False, "#FFFFFF"), (300, 200, True, "#1E1F22"),
                                                (20, 1, False, "#F4F5F7")])
def test_wallpaper_matches_the_reference(w, h, dark, ground):
    got = welcome.wallpaper(w, h, dark, ground)
    assert got.size == (w, h) and got.mode == "RGB"
    assert max_diff(got, ref_wallpaper(w, h, dark, ground)) <= 1
    assert max_diff(got, welcome.wallpaper(w, h, dark, ground)) == 0


@pytest.mark.parametrize("x, y, w, h, r, dark, kw, offset, size", [
    (100, 100, 150, 80, 16, False, {}, (7, 7), (164, 94)),
    (100, 100, 150, 80, 16, True, {"strength": 0.8, "outline": "#3B82F6"}, (7, 7), (164, 94)),
    (3, 3, 50, 40, 16, False, {}, (3, 3), (60, 50)),
    (10, 10, 40, 40, 0, False, {}, (0, 0), (40, 40)),
    (260, 170, 40, 30, 4, True, {"strength": 2}, (4, 4), (44, 34)),   # clipped at the right and bottom
])
def test_frosted_matches_the_reference(x, y, w, h, r, dark, kw, offset, size):
    wall = welcome.wallpaper(300, 200, dark, "#1E1F22" if dark else "#FFFFFF")
    got = welcome.frosted(wall, x, y, w, h, r, dark, **kw)
    want, off = ref_frosted(wall, x, y, w, h, r, dark, **kw)
    assert got.offset == offset == off and got.size == size
    assert max_diff(got, want) <= 1


def test_frosted_tile_and_missing_icon():
    wall = welcome.wallpaper(300, 200, False, "#FFFFFF")
    plain = welcome.frosted(wall, 20, 20, 200, 150, 16, False)
    none = welcome.frosted(wall, 20, 20, 200, 150, 16, False, tile=("no_such_icon", 0.5, 20, 46))
    tiled = welcome.frosted(wall, 20, 20, 200, 150, 16, False, tile=("import", 0.5, 20, 46))
    assert max_diff(plain, none) == 0 and max_diff(plain, tiled) > 50
    with pytest.raises(ValueError):
        welcome.frosted(wall, 20, 20, 200, 150, 16, False, tile=("import", 0.5, 20))



@pytest.mark.parametrize("dark, tile", [(False, ("import", 0.5, 20, 46)), (True, None)])
def test_looks_of_one_card_are_the_frosted_cards(dark, tile):
    # The welcome window renders a card's resting and lit looks from one blurred glass.
    wall = welcome.wallpaper(300, 200, dark, "#1E1F22" if dark else "#FFFFFF")
    looks = [(0.55, None, tile), (0.8, "#3B82F6", tile)]
    made = welcome._frosted_looks(wall, 20, 20, 200, 150, 16, dark, looks)
    for (strength, outline, t), got in zip(looks, made, strict=True):
        want = welcome.frosted(wall, 20, 20, 200, 150, 16, dark, strength=strength, outline=outline, tile=t)
        assert got.offset == want.offset and got.tobytes() == want.tobytes()

# ---- the folder text --------------------------------------------------------------------------

@pytest.mark.parametrize("path, shown", [
    ("/home/ann/models/a.kelmora", "~/models"),
    ("/home/ann/a.kelmora", "~"),
    ("/home/anna/x/a.kelmora", "/home/anna/x"),          # only at a folder boundary
    ("/srv/" + "d" * 43 + "/a.kelmora", "/srv/" + "d" * 43),
    ("/srv/" + "d" * 44 + "/a.kelmora", "..." + ("/srv/" + "d" * 44)[-45:]),
])
def test_short_dir(monkeypatch, path, shown):
    monkeypatch.setenv("HOME", "/home/ann")
    assert Welcome._short_dir(path) == shown


# ---- the window -------------------------------------------------------------------------------

class Icons:
    def __init__(self, root):
        self.icons = widgets.Icons(root)

    def get(self, name, big=False):
        return self.icons.get(name, big=big)


class App(StandInApp):
    def __init__(self, root, recent=(), start_window=True):
        self.root = root
        self.settings = {"recent": list(recent), "start_window": start_window}
        self.icons = Icons(root)


@pytest.fixture
def app(root, keep_look, tmp_path):
    def make(theme="light", n_recent=0, missing=(), **kw):
        apply_look(root, theme)
        root.geometry("1100x800+0+0")
        root.update()
        paths = []
        for i in range(n_recent):
            p = tmp_path / ("p%d.kelmora" % i)
            if i not in missing:
                p.write_text("{}")
            paths.append(str(p))
        return App(root, paths, **kw)
    return make


def run_with(w, action, ms=150):
    """Runs the window's nested loop with action scheduled, and a watchdog that destroys it."""
    w.after(ms, action)
    w.after(8000, w.destroy)
    return w.run()


def tags(w):
    return sorted({t for i in w.canvas.find_all() for t in w.canvas.gettags(i) if t.startswith("recent")})


@pytest.mark.parametrize("n, missing, rows", [(0, (), []), (6, (), ["recent0", "recent1", "recent2", "recent3"]),
                                              (6, (1,), ["recent0", "recent1", "recent2", "recent3"])])
def test_layout_and_recent_rows(app, n, missing, rows):
    a = app(n_recent=n, missing=missing)
    w = Welcome(a)
    px = widgets.px
    head = px(112) + px(168) + px(22)
    assert int(w.canvas.cget("height")) == head + (px(34) + len(rows) * px(36) if rows else 0)
    assert int(w.canvas.cget("width")) == 3 * px(232) + 2 * px(14) + 2 * px(28)
    assert tags(w) == rows
    if missing:
        texts = [w.canvas.itemcget(i, "text") for i in w.canvas.find_withtag("recent1") if w.canvas.type(i) == "text"]
        assert "p2.kelmora" in texts
    w.destroy()


def test_choices_by_click_key_and_buttons(app):
    a = app(n_recent=2)
    w = Welcome(a)
    item = w.canvas.find_withtag("card_import")[0]
    x, y = w.canvas.coords(item)
    assert run_with(w, lambda: click(w.canvas, int(x) + 60, int(y) + 60)) == "import"
    w = Welcome(a)

    def second_row():
        x0, y0, x1, y1 = w.canvas.bbox("recent1")
        click(w.canvas, (x0 + x1) // 2, (y0 + y1) // 2)
    assert run_with(w, second_row) == ("recent", a.settings["recent"][1])
    for key, want in (("1", "draw"), ("3", "example")):
        w = Welcome(a)

        def press(w=w, key=key):
            w.focus_force()
            w.event_generate(key)
        assert run_with(w, press) == want


def test_unchecked_box_then_escape(app):
    a = app()
    w = Welcome(a)

    def act():
        w.at_start.set(False)
        w.focus_force()
        w.event_generate("<Escape>")
    assert run_with(w, act) is None and a.settings["start_window"] is False
    w = Welcome(a)
    assert run_with(w, lambda: w.tk.call(w.protocol("WM_DELETE_WINDOW"))) is None


def test_hover_swaps_images_only(app):
    a = app(n_recent=1)
    w = Welcome(a)
    pump(a.root, 50)
    c = w.canvas
    base = c.find_withtag("card_draw")[0]
    rest, n = c.itemcget(base, "image"), len(c.find_all())
    x, y = c.coords(base)
    # Motion events without warping the pointer: a warped pointer left over a destroyed Tk
    # crashes the next interpreter's focus_force (Tk 8.6 under Xvfb).
    c.event_generate("<Motion>", x=int(x) + 60, y=int(y) + 60)
    pump(a.root, 30)
    assert c.itemcget(base, "image") != rest and str(c.cget("cursor")) == "hand2" and len(c.find_all()) == n
    grab(w, "welcome_light_hover")
    c.event_generate("<Motion>", x=2, y=2)
    pump(a.root, 30)
    assert c.itemcget(base, "image") == rest and str(c.cget("cursor")) == ""
    w.destroy()


@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
def test_grabbed_in_each_theme(app, theme):
    a = app(theme, n_recent=2)
    w = Welcome(a)
    pump(a.root, 50)
    assert (w.wall is None) == (theme == "contrast")
    image = grab(w, "welcome_" + theme)
    if theme == "contrast":
        assert hex_at(image, 3, 3) == widgets.PAL["bg"]
        assert len(w.canvas.find_withtag("card_draw")) == 5          # base, tile, icon, title, text
    else:
        assert len(w.canvas.find_withtag("card_draw")) == 3          # the tile is in the picture
        wall = w.wall.getpixel((3, 3))
        assert all(abs(p - q) <= 1 for p, q in zip(image.getpixel((3, 3)), wall))
    w.destroy()


@pytest.mark.parametrize("main, req, at", [((100, 50, 800, 600), (790, 620), (105, 50)),
                                           ((0, 0, 400, 300), (900, 700), (0, 0))])
def test_run_places_the_window_over_the_main_window(app, monkeypatch, main, req, at):
    a = app()
    a.root.geometry("%dx%d+%d+%d" % (main[2], main[3], main[0], main[1]))
    a.root.update()
    w = Welcome(a)
    monkeypatch.setattr(w, "winfo_reqwidth", lambda: req[0], raising=False)
    monkeypatch.setattr(w, "winfo_reqheight", lambda: req[1], raising=False)
    placed = {}

    def look():
        placed["xy"] = (w.winfo_rootx(), w.winfo_rooty())
        w._done(None)
    run_with(w, look)
    assert placed["xy"] == (a.root.winfo_rootx() + at[0] - main[0], a.root.winfo_rooty() + at[1] - main[1])


@pytest.mark.parametrize("screen, bars", [((1600, 440), (True, False)), ((700, 440), (True, True)),
                                          ((700, 1000), (False, True)), ((1600, 1000), (False, False))])
def test_on_a_small_screen_the_window_fits_and_its_cards_scroll(app, screen, bars):
    # On a 1024 x 640 screen at 125 % (975 x 664) the window ran off the screen's bottom with
    # its check box and buttons; at 150 % (1170 x 797) off its right side too.
    a = app(n_recent=4)
    w = Welcome(a)
    w.winfo_screenwidth = lambda: screen[0]
    w.winfo_screenheight = lambda: screen[1]
    seen = {}

    def look():
        pump(a.root, 100)
        close = next(c for c in w.winfo_children()[-1].winfo_children() if c.winfo_class() == "TButton")
        seen["window"] = (w.winfo_rootx(), w.winfo_rooty(), w.winfo_width(), w.winfo_height())
        seen["close"] = (close.winfo_rootx(), close.winfo_rooty(), close.winfo_width(), close.winfo_height())
        seen["bars"] = (w.ybar.winfo_ismapped(), w.xbar.winfo_ismapped())
        top = w.canvas.yview()[0]
        w.canvas.event_generate("<Button-5>", x=20, y=20)
        seen["scrolled"] = w.canvas.yview()[0] > top
        w._done(None)
    run_with(w, look)
    x, y, ww, wh = seen["window"]
    assert x >= 0 and y >= 0 and x + ww <= screen[0] and y + wh <= screen[1]
    cx, cy, cw, ch = seen["close"]
    assert x <= cx and cx + cw <= x + ww and y <= cy and cy + ch <= y + wh
    assert seen["bars"] == bars and seen["scrolled"] == bars[0]


@pytest.mark.parametrize("code", ["ja", "zh"])
def test_card_texts_are_broken_by_the_rules_of_chinese_and_japanese(app, code):
    # Tk wrapped the card texts itself and left "3D" alone at a line's end.
    import tkinter.font
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        a = app()
        w = Welcome(a)
        cv = w.canvas
        opening, closing = "（「『", "。、，）」』：；！？"
        seen = 0
        for item in cv.find_all():
            if cv.type(item) != "text" or not any(t.startswith("card_") for t in cv.gettags(item)):
                continue
            width = int(float(cv.itemcget(item, "width")))
            font = tkinter.font.Font(root=cv, font=cv.itemcget(item, "font"))
            lines = cv.itemcget(item, "text").split("\n")
            for n, line in enumerate(lines):
                assert font.measure(line) <= width, line
                assert not line.startswith(tuple(closing)) and not line.endswith(tuple(opening)), line
            seen += len(lines) > 1
        assert seen
        grab(w, f"welcome_cards_{code}")
        w.destroy()
    finally:
        translations.set_language("en")
