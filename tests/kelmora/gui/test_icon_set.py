"""The drawn icon set: four files for every name of the generator's table."""
import importlib.util
import os

import pytest
from PIL import Image

import kelmora.gui.widgets as W

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "make_icons.py")


def icon_table():
    spec = importlib.util.spec_from_file_location("make_icons", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.ICONS


NAMES = list(icon_table())


def test_the_table_holds_what_the_windows_ask_for():
    steps = ["analysis", "geometry", "mesh", "material", "loads", "solve", "results"]
    analyses = ["static", "modal", "buckling", "thermal", "cfd"]
    view = ["fit", "orient", "display", "persp", "sidebar", "fold_left", "fold_right"]
    assert set(steps + analyses + view + ["sk_fillet", "hdistance", "extrude_cut", "ok", "cancel"]) <= set(NAMES)
    assert os.path.exists(os.path.join(W.ICON_DIR, "kelmora.png"))


@pytest.mark.parametrize("name", NAMES)
def test_four_files_per_icon(name):
    images = {}
    for suffix, size in (("", 20), ("_40", 40), ("_dark", 20), ("_40_dark", 40)):
        path = os.path.join(W.ICON_DIR, name + suffix + ".png")
        image = Image.open(path).convert("RGBA")
        assert image.size == (size, size)
        alpha = image.getchannel("A")
        assert alpha.getpixel((0, 0)) == 0 and alpha.getbbox() is not None  # a glyph on a clear ground
        images[suffix] = image
    assert images[""].tobytes() != images["_dark"].tobytes()
