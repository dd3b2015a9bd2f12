"""The control artwork of kelmora.gui.skin: colour routines, the drawings handed over as
Pillow images, the Tk images made from them and the stores that keep those per
interpreter."""
import os
import subprocess
import sys
import tkinter

import pytest
from PIL import Image

import kelmora.gui.skin as S
import kelmora.gui.widgets as W

from tk_support import make_root


@pytest.fixture
def clean_stores():
    """Empties the module's image stores around a test."""
    S._PHOTOS.clear(), S._KEEP.clear()
    yield
    S._PHOTOS.clear(), S._KEEP.clear()


def rgb_at(image, x, y):
    return image.convert("RGB").getpixel((x, y))


def test_loads_without_pillow_and_draws_fail_with_the_import_error():
    code = (
        "import sys; sys.modules['PIL'] = None\n"
        "import kelmora.gui.skin as S\n"
        "assert S._GEN == [0] and S._KEEP == {} and S._PHOTOS == {} and S._SURFACES == {} and S.SS == 4\n"
        "assert S._rgb('#2A6FB8') == (42, 111, 184)\n"
        "for call in (lambda: S.draw(10, 10, 2, '#FFFFFF', '#000000'),\n"
        "             lambda: S.draw_glass(10, 10, 2, '#FFFFFF', '#000000'),\n"
        "             lambda: S.draw_chevron(10, 10, '#FFFFFF', '#000000')):\n"
        "    try:\n"
        "        call()\n"
        "    except ImportError:\n"
        "        pass\n"
        "    else:\n"
        "        raise SystemExit('drew without Pillow')\n"
        "print('ok')\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"


def test_module_holds_the_toolkit_palette_by_reference():
    assert S.PAL is W.PAL and S.PX is W.PX and S._mix is W.mix


@pytest.mark.parametrize("text, want", [
    ("#2A6fB8", (42, 111, 184)), ("2A6FB8", (42, 111, 184)), ("##2A6FB8", (42, 111, 184)),
    ("#2A6FB8C0", (42, 111, 184)), ("#ABCDE", (171, 205, 14)),
])
def test_rgb(text, want):
    assert S._rgb(text) == want


@pytest.mark.parametrize("bad, error", [("#FFF", ValueError), ("#GG0000", ValueError), (None, TypeError)])
def test_rgb_refuses(bad, error):
    with pytest.raises(error):
        S._rgb(bad)


@pytest.mark.parametrize("colour, t, want", [
    ("#2A6FB8", 0.5, "#94B7DC"), ("#2A6FB8", -0.25, "#20538A"), ("#2a6fb8", 0, "#2A6FB8"),
])
def test_lift(colour, t, want):
    assert S._lift(colour, t) == want


def test_drawings_are_rgb_pictures_of_the_asked_size():
    cases = [
        (S.draw(0.5, 20.9, 4, "#2A6FB8", "#FFFFFF"), (1, 20)),
        (S.draw_glass(-3, 0, 4, "#2A6FB8", "#FFFFFF"), (1, 1)),
        (S.draw_glass(27, 27, 8, "#2A6FB8", "#FFFFFF", inset=1.5), (27, 27)),
        (S.draw_switch(36, 20, True, "#487FDB", "#FFFFFF", "#FFFFFF"), (36, 20)),
        (S.draw_switch(36, 20, False, "#E3E3E9", "#FFFFFF", "#FFFFFF", gap=8), (44, 20)),
        (S.draw_switch(36, 20, False, "#E3E3E9", "#FFFFFF", "#FFFFFF", None), (36, 20)),
        (S.draw_radio(17, True, "#3874D8", "#888888", "#FFFFFF", "#F2F2F6"), (17, 17)),
        (S.draw_radio(17, False, "#3874D8", "#888888", "#FFFFFF", "#F2F2F6", 6), (23, 17)),
        (S.draw_search(160, 28, "#E7E7EB", "#FFFFFF", "#6E6E76"), (160, 28)),
        (S.draw_chevron(20.9, 20, "#1C1C1E", "#FFFFFF"), (20, 20)),
    ]
    for image, size in cases:
        assert image.mode == "RGB" and image.size == size


def test_fixed_colours_and_ignored_arguments():
    surface, accent = "#F2F2F6", "#3874D8"
    on = S.draw_radio(17, True, accent, "#888888", "#FFFFFF", surface, gap=6)
    assert rgb_at(on, 8, 8) == (255, 255, 255) and rgb_at(on, 8, 2) == S._rgb(accent)
    assert all(rgb_at(on, x, y) == S._rgb(surface) for x in range(17, 23) for y in range(17))
    assert S.draw_radio(17, True, accent, "#000000", "#000000", surface).tobytes() == \
        S.draw_radio(17, True, accent, "#888888", "#FFFFFF", surface).tobytes()
    assert S.draw_radio(17, False, "#123456", "#888888", "#FFFFFF", surface).tobytes() == \
        S.draw_radio(17, False, accent, "#888888", "#FFFFFF", surface).tobytes()
    flat = S.draw_chevron(20, 20, "#FFFFFF", "#FFFFFF")
    assert flat.getcolors() == [(400, (255, 255, 255))]
    # No shadow: the margin keeps the surface exactly; with one, it darkens below.
    plain = S.draw(30, 30, 6, "#3874D8", "#FFFFFF", inset=5)
    shadowed = S.draw(30, 30, 6, "#3874D8", "#FFFFFF", shadow=0.5, inset=5)
    assert rgb_at(plain, 15, 28) == (255, 255, 255) and rgb_at(shadowed, 15, 28)[0] < 250
    assert rgb_at(shadowed, 15, 15) == S._rgb("#3874D8")
    # Switches: a flat off track, the knob at each end, a one-pixel ring when asked.
    off = S.draw_switch(36, 20, False, "#E3E3E9", "#FFFFFF", "#FFFFFF")
    assert rgb_at(off, 10, 8) == (255, 255, 255) and rgb_at(off, 27, 4) == rgb_at(off, 27, 15)
    on = S.draw_switch(36, 20, True, "#487FDB", "#FFFFFF", "#FFFFFF")
    assert rgb_at(on, 26, 8) == (255, 255, 255) and rgb_at(on, 9, 10) != (255, 255, 255)


def test_search_glass_does_not_move_with_the_width():
    a = S.draw_search(120, 28, "#E7E7EB", "#FFFFFF", "#1C1C1E")
    b = S.draw_search(240, 28, "#E7E7EB", "#FFFFFF", "#1C1C1E")
    assert a.crop((0, 0, 30, 28)).tobytes() == b.crop((0, 0, 30, 28)).tobytes()


@pytest.mark.parametrize("pixel, alpha", [
    ((0, 0, 0, 255), 255), ((255, 255, 255, 255), 81), ((128, 128, 128, 255), 197),
    ((64, 64, 64, 255), 255), ((200, 200, 200, 255), 128), ((255, 0, 0, 255), 255),
    ((0, 0, 255, 255), 255), ((0, 255, 0, 255), 145), ((255, 255, 255, 128), 40), ((9, 99, 199, 0), 0),
])
def test_white_glyph_opacity(tmp_path, pixel, alpha):
    path = tmp_path / "icon.png"
    Image.new("RGBA", (3, 3), pixel).save(path)
    glyph = S.white_glyph(str(path), 3)
    assert glyph.mode == "RGBA" and glyph.size == (3, 3)
    assert glyph.getpixel((1, 1)) == (255, 255, 255, alpha)


def test_white_glyph_squeezes_and_fails_on_a_missing_file(tmp_path):
    path = tmp_path / "wide.png"
    Image.new("RGBA", (40, 20), (0, 0, 0, 255)).save(path)
    assert S.white_glyph(str(path), 28).size == (28, 28)
    with pytest.raises(OSError):
        S.white_glyph(str(tmp_path / "missing.png"), 28)


@pytest.fixture
def icon(tmp_path):
    """A 40 px icon: a black square on transparency."""
    path = tmp_path / "step_40.png"
    im = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    im.paste((0, 0, 0, 255), (10, 10, 30, 30))
    im.save(path)
    return str(path)


def test_icon_tile(icon):
    tile = S.draw_icon_tile(icon, 40, 0.6, "#FFFFFF")
    assert tile.mode == "RGB" and tile.size == (40, 40)
    # The glyph (28 px at offset 6) is white where the icon is dark; the tile is blue round it.
    assert rgb_at(tile, 20, 20) == (255, 255, 255)
    r, g, b = rgb_at(tile, 20, 8)
    assert b > r + 60
    assert rgb_at(tile, 0, 0)[0] > 240  # the surface in the corner
    dark = S.draw_icon_tile(icon, 40, 0.6, "#1C1C1E", dark=True, glyph=0.62)
    assert rgb_at(dark, 0, 0)[0] < 40


def test_to_photo_makes_a_new_tk_image_each_time(root):
    pic = S.draw(30, 20, 4, "#3874D8", "#FFFFFF")
    a, b = S.to_photo(pic, root), S.to_photo(pic, root)
    assert a is not b and str(a) != str(b)
    assert (a.width(), a.height()) == (30, 20)
    assert tuple(a.get(15, 10)) == (0x38, 0x74, 0xD8)
    assert S._interp(None) is S._interp(tkinter.Label(root)) is root.tk


def test_photo_reuses_one_image_per_recipe_and_interpreter(root, clean_stores):
    a = S.photo(40.2, 20, 10.01, "#3874D8", "#FFFFFF", master=root)
    assert S.photo(40.9, 20, 10.04, "#3874D8", "#FFFFFF", master=root) is a
    assert a.width() == 40 and len(S._PHOTOS) == 1
    none_outline = S.photo(40, 20, 10, "#3874D8", "#FFFFFF", None, master=root)
    empty_outline = S.photo(40, 20, 10, "#3874D8", "#FFFFFF", "", master=root)
    assert none_outline is a and empty_outline is not a and len(S._PHOTOS) == 2
    other = make_root()
    try:
        assert S.photo(40.2, 20, 10.01, "#3874D8", "#FFFFFF", master=other) is not a
    finally:
        other.destroy()


def test_canvas_store_is_thinned_by_its_oldest_hundred(root, clean_stores):
    for i in range(400):
        S._PHOTOS[("filler", i)] = None
    first = S.photo(10, 10, 2, "#3874D8", "#FFFFFF", master=root)
    assert len(S._PHOTOS) == 401
    S.glass_photo(10, 10, 2, "#3874D8", "#FFFFFF", root)
    assert len(S._PHOTOS) == 302 and ("filler", 99) not in S._PHOTOS and ("filler", 100) in S._PHOTOS
    assert S.photo(10, 10, 2, "#3874D8", "#FFFFFF", master=root) is first


def test_glass_photo_keys(root, clean_stores):
    a = S.glass_photo(27.5, 27, 8.01, "#3874D8", "#FFFFFF", root, inset=1.5, shadow=0.2)
    assert S.glass_photo(27, 27.9, 8.04, "#3874D8", "#FFFFFF", root, shadow=0.2, inset=1.5) is a
    assert S.glass_photo(27, 27, 8, "#3874D8", "#FFFFFF", root, inset=1.5) is not a
    key = next(iter(S._PHOTOS))
    assert key == ("glass", id(root.tk), 27, 27, 8.0, "#3874D8", "#FFFFFF", (("inset", 1.5), ("shadow", 0.2)))
    with pytest.raises(TypeError):
        S.glass_photo(27, 27, 8, "#3874D8", "#FFFFFF", root, "#000000")
    with pytest.raises(TypeError):
        S.glass_photo(27, 27, 8, "#3874D8", "#FFFFFF", root, colour="#000000")


def test_icon_tile_photo_rounds_the_hue(root, clean_stores, icon):
    a = S.icon_tile_photo(icon, 40, 0.6001, "#FFFFFF", master=root)
    assert S.icon_tile_photo(icon, 40, 0.6004, "#FFFFFF", master=root) is a
    assert list(S._PHOTOS) == [("tile", id(root.tk), icon, 40, 0.6, "#FFFFFF", False)]
    for i in range(500):
        S._PHOTOS[("filler", i)] = None
    S.icon_tile_photo(icon, 30, 0.6, "#FFFFFF", master=root)
    assert len(S._PHOTOS) == 502


def test_card_photo_scales_its_recipe(root, clean_stores, monkeypatch):
    monkeypatch.setitem(W.PX, "f", 1.5)
    card = S.card_photo(300, 120, "#EDEDF2", master=root)
    assert (card.width(), card.height()) == (300, 120)
    assert list(S._PHOTOS) == [(id(root.tk), 300, 120, 21.0, W.PAL["panel"], "#EDEDF2", None, 1.5, 0.1, 6.0)]
    assert S.card_photo(300, 120, "#EDEDF2", fill="", master=root) is card
    monkeypatch.setitem(W.PAL, "panel", "#202024")
    assert S.card_photo(300, 120, "#EDEDF2", master=root) is not card


def test_a_destroyed_root_is_gone_and_its_images_are_freed(clean_stores):
    kept, lost = make_root(), make_root()
    try:
        S._KEEP[id(kept.tk)] = [S.to_photo(S.draw(8, 8, 2, "#FFFFFF", "#000000"), kept)]
        S._KEEP[id(lost.tk)] = [S.to_photo(S.draw(8, 8, 2, "#FFFFFF", "#000000"), lost)]
        S._KEEP[12345] = []
        S.photo(8, 8, 2, "#FFFFFF", "#000000", master=kept)
        S.photo(8, 8, 2, "#FFFFFF", "#000000", master=lost)
        S._forget_dead()
        assert len(S._KEEP) == 3 and len(S._PHOTOS) == 2
        assert S._alive(lost.tk)
        t = lost.tk
        lost.destroy()
        assert t.call("info", "exists", "tcl_version") in (1, "1")  # the old probe still answers
        assert not S._alive(t) and S._alive(kept.tk)
        S._forget_dead()
        assert set(S._KEEP) == {id(kept.tk), 12345}
        assert [k[0] for k in S._PHOTOS] == [id(kept.tk)]
    finally:
        kept.destroy()


def test_interp_without_a_root_window_fails_and_stores_nothing(monkeypatch, clean_stores):
    monkeypatch.setattr(tkinter, "_default_root", None)
    with pytest.raises(RuntimeError, match="draw an image"):
        S._interp()
    with pytest.raises(RuntimeError):
        S.photo(10, 10, 2, "#FFFFFF", "#000000")
    assert S._PHOTOS == {}


def test_lift_fails_as_mix_fails():
    with pytest.raises(ValueError):
        S._lift("#2A6", 0.5)
