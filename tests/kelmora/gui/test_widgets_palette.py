"""The live palette and pixel scaling of the widget toolkit."""
import sys
import tkinter

import pytest

import kelmora.gui.widgets as W


def test_pal_is_the_default_palette_and_labels_are_marked():
    assert W.PAL == W.make_palette() == W.make_palette("light", "blue")
    assert len(W.PAL) == 28 and list(W.PAL)[-1] == "theme" and W.PAL["theme"] == "light"
    assert list(W.ACCENTS) == list(W.ACCENT_LABELS) == ["blue", "teal", "green", "purple", "orange", "red"]
    assert W.THEME_LABELS == {"light": "Light", "dark": "Dark", "contrast": "High contrast"}
    assert list(W._BASE["dark"])[:3] == ["bg", "panel", "chrome"] and len(W._BASE["dark"]) == 21


def test_make_palette_rules():
    dark = W.make_palette("dark", "nope")
    assert dark["accent"] == W.mix("#3874D8", "#FFFFFF", 0.3) and dark["sel"] == W._BASE["dark"]["sel"]
    contrast = W.make_palette("contrast", "red")
    assert contrast["switch_on"] == contrast["accent"] and contrast["sel"] == "#D0D0D0"
    odd = W.make_palette("sepia")
    assert odd["theme"] == "sepia" and odd["bg"] == "#EDEDF2" and odd["search"] == "#E7E7EB"
    a, b = W.make_palette(), W.make_palette()
    a["bg"] = "#000000"
    assert a is not b and b["bg"] == W._BASE["light"]["bg"] == "#EDEDF2"


@pytest.mark.parametrize("a, b, t, want", [
    ("#000000", "#FFFFFF", 0.5, "#808080"),
    ("#000000", "#010101", 0.5, "#000000"),
    ("#000000", "#030303", 0.5, "#020202"),
    ("#abcdef", "#000000", 0, "#ABCDEF"),
    ("#000000", "#abcdef", 1, "#ABCDEF"),
])
def test_mix(a, b, t, want):
    assert W.mix(a, b, t) == want


@pytest.mark.parametrize("bad, message", [("#FFF", "''"), ("#GG0000", "'GG'")])
def test_mix_refuses_what_is_not_hexadecimal(bad, message):
    with pytest.raises(ValueError, match=message):
        W.mix(bad, "#000000", 0.5)


class FakeRoot:
    def __init__(self, dpi=96.0, scaling=1.3333333333333333, fail=False):
        self.dpi, self.scaling, self.fail = dpi, scaling, fail
        self.tk = self

    def winfo_fpixels(self, what):
        if self.fail:
            raise tkinter.TclError("gone")
        return self.dpi

    def call(self, *words):
        assert words == ("tk", "scaling")
        return self.scaling


@pytest.fixture
def px_saved():
    f = W.PX["f"]
    yield W.PX
    W.PX["f"] = f


@pytest.mark.parametrize("platform, root, want", [
    ("linux", FakeRoot(72), 1.0), ("linux", FakeRoot(100.8), 1.0), ("linux", FakeRoot(101), 1.05),
    ("linux", FakeRoot(110), 1.15), ("linux", FakeRoot(144), 1.5), ("linux", FakeRoot(192), 2.0),
    ("linux", FakeRoot(fail=True), 1.0), ("linux", FakeRoot("abc"), 1.0),
    ("win32", FakeRoot(scaling=2.0), 1.5), ("win32", FakeRoot(scaling=1.6666666666666667), 1.25),
    ("darwin", FakeRoot(192), 1.0),
])
def test_dpi_factor(monkeypatch, platform, root, want):
    monkeypatch.setattr(sys, "platform", platform)
    assert W.dpi_factor(root) == want


def test_set_pixel_scale_updates_px_in_place(px_saved):
    record = W.PX
    assert W.set_pixel_scale(FakeRoot(96), 0.25) == 0.5
    assert W.set_pixel_scale(FakeRoot(144), "1.25") == 1.875 and W.PX is record and W.PX["f"] == 1.875
    with pytest.raises(ValueError):
        W.set_pixel_scale(FakeRoot(96), "big")
    assert W.PX["f"] == 1.875
    W.PX["f"] = 1.5
    assert [W.px(n) for n in (3, 5, 0, -3)] == [4, 8, 0, -4]
    W.PX["f"] = 1.25
    assert [W.px(n) for n in (1, 2, 6, 10)] == [1, 2, 8, 12]
    with pytest.raises(TypeError):
        W.px("3")


def test_real_screen_is_96_dpi(root, px_saved):
    assert W.dpi_factor(root) == 1.0
    assert W.set_pixel_scale(root, 1.5) == 1.5
