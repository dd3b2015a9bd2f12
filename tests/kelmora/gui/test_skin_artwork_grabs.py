"""The artwork on the screen: switches, radio marks, glass buttons, chevrons, the search
field and icon tiles drawn on a canvas for each theme at pixel factors 1 and 2, grabbed
to build/grabs/skin_artwork_<theme>_<factor>.png, with the colours the drawings fix
sampled from the screen."""
import glob
import os
import tkinter

import pytest
from PIL import Image

import kelmora.gui.skin as S
import kelmora.gui.widgets as W

from tk_support import grab, hex_at, pump


def close(a, b, tol=3):
    return all(abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) <= tol for i in (1, 3, 5))


@pytest.fixture
def icon(tmp_path):
    path = tmp_path / "tile_40.png"
    im = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    im.paste((20, 20, 20, 255), (8, 8, 32, 14))
    im.paste((20, 20, 20, 255), (8, 26, 32, 32))
    im.paste((240, 240, 240, 255), (8, 14, 32, 26))
    im.save(path)
    return str(path)


@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
@pytest.mark.parametrize("f", [1, 2])
def test_artwork_on_screen(root, theme, f, icon, monkeypatch):
    pal = W.make_palette(theme)
    for k, v in pal.items():
        monkeypatch.setitem(W.PAL, k, v)
    P, n = W.PAL, lambda v: int(round(v * f))
    surface = P["panel"]
    canvas = tkinter.Canvas(root, width=n(420), height=n(132), bg=surface, highlightthickness=0)
    canvas.pack()
    keep, spots = [], {}

    def place(name, pil, x, y):
        img = S.to_photo(pil, root)
        keep.append(img)
        canvas.create_image(x, y, image=img, anchor="nw")
        spots[name] = (x, y)

    place("switch_on", S.draw_switch(n(36), n(20), True, P["switch_on"], "#FFFFFF", surface, gap=n(8)), n(10), n(10))
    place("switch_off", S.draw_switch(n(36), n(20), False, P["switch_off"], "#FFFFFF", surface), n(60), n(10))
    place("switch_ring", S.draw_switch(n(36), n(20), True, P["accent"], P["on_accent"], surface, ring=P["ink"]),
          n(110), n(10))
    place("radio_on", S.draw_radio(n(17), True, P["accent"], P["line"], P["field"], surface), n(160), n(12))
    place("radio_off", S.draw_radio(n(17), False, P["accent"], P["muted"], P["field"], surface), n(190), n(12))
    place("chevron", S.draw_chevron(n(20), n(20), P["ink"], P["field"]), n(220), n(10))
    place("glass", S.draw_glass(n(27), n(27), n(8), P["fill"], surface, inset=1.5 * f), n(250), n(6))
    place("glass_accent", S.draw_glass(n(110), n(32), n(8), P["accent"], surface, shadow=0.25, inset=2 * f,
                                       sheen=0.12), n(290), n(4))
    place("search", S.draw_search(n(200), n(28), P["search"], surface, P["muted"]), n(10), n(50))
    place("panel", S.draw(n(120), n(40), n(10), P["chrome"], surface, P["line"], f, 0.15, 4 * f), n(220), n(46))
    place("tile", S.draw_icon_tile(icon, n(40), 0.6, surface, dark=theme == "dark"), n(350), n(46))
    place("tile_yellow", S.draw_icon_tile(icon, n(40), 0.15, surface, dark=theme == "dark"), n(10), n(86))
    place("card", S.draw(n(200), n(40), n(14), P["panel"], P["bg"], None, f, 0.1, 4 * f), n(60), n(86))
    # Tiles of the program's own step icons, for the eye.
    icons = sorted(glob.glob(os.path.join(os.path.dirname(W.__file__), "icons", "*_40.png")))
    for i, (path, hue) in enumerate(zip(icons[:3], (0.0, 0.33, 0.75))):
        place(f"step{i}", S.draw_icon_tile(path, n(40), hue, surface, dark=theme == "dark"), n(270 + 46 * i), n(86))
    pump(root, 50)
    shot = grab(canvas, f"skin_artwork_{theme}_{f}")

    def at(name, dx, dy):
        x, y = spots[name]
        return hex_at(shot, x + n(dx), y + n(dy))

    # Small marks lie within reach of the reduction filter's ringing: within 3 levels.
    assert close(at("radio_on", 8.5, 3), P["accent"])     # the accent disc
    assert at("radio_on", 8.5, 8.5) == "#FFFFFF"          # the white dot
    assert at("radio_off", 8.5, 8.5) == P["field"]
    assert at("switch_on", 26, 10) == "#FFFFFF"           # knob at the right
    assert at("switch_off", 10, 10) == "#FFFFFF"          # knob at the left
    assert at("switch_on", 40, 10) == surface             # the gap strip
    assert close(at("glass", 0, 13), surface)             # the inset margin
    assert at("chevron", 10, 3) == P["field"]
    assert at("search", 100, 14) == P["search"]
    assert at("panel", 60, 20) == P["chrome"]
    assert close(at("tile", 20, 13), "#FFFFFF")           # a dark stroke of the icon, white
