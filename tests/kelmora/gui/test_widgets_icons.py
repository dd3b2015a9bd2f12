"""Icons: size and shade variants, fallbacks and the cache."""
import pytest
from PIL import Image

import kelmora.gui.widgets as W


@pytest.fixture
def icon_dir(tmp_path, monkeypatch):
    """An empty icon folder; make(*names) writes small PNG files into it."""
    monkeypatch.setattr(W, "ICON_DIR", str(tmp_path))

    def make(*names):
        for n in names:
            size = 40 if "_40" in n else 20
            Image.new("RGB", (size, size), "#336699").save(tmp_path / (n + ".png"))
    return make


@pytest.fixture
def theme():
    saved = dict(W.PAL)

    def use(name):
        W.PAL.clear()
        W.PAL.update(W.make_palette(name))
    yield use
    W.PAL.clear()
    W.PAL.update(saved)


def test_large_follows_tk_scaling_times_scale(root):
    assert float(root.tk.call("tk", "scaling")) == pytest.approx(1.333, abs=3e-3)
    assert W.Icons(root, 1.25).large is False
    assert W.Icons(root, 1.3).large is True


def test_one_image_per_file_and_big_requests(root, icon_dir):
    icon_dir("mesh", "mesh_40")
    icons = W.Icons(root)
    first = icons.get("mesh")
    assert first is icons.get("mesh") and first.width() == 20
    assert icons.get("mesh", big=True).width() == 40
    assert set(icons.cache) == {"mesh", "mesh_40"}
    assert icons.get("nothing") is None


def test_dark_shade_falls_back_to_the_plain_file_of_the_same_size(root, icon_dir, theme):
    icon_dir("mesh", "mesh_dark")
    theme("dark")
    small = W.Icons(root)
    assert small.get("mesh") is small.cache["mesh_dark"]
    assert W.Icons(root, 1.5).get("mesh") is None  # no large file: no fallback to the small one
    icon_dir("cfd")
    assert small.get("cfd") is small.cache["cfd"]


def test_light_and_contrast_use_plain_files_only(root, icon_dir, theme):
    icon_dir("mesh_dark")
    for name in ("light", "contrast"):
        theme(name)
        assert W.Icons(root).get("mesh") is None


def test_unreadable_file_gives_nothing(root, icon_dir, tmp_path):
    (tmp_path / "broken.png").write_text("not an image")
    icon_dir("broken_dark")
    icons = W.Icons(root)
    assert icons.get("broken") is None and icons.cache == {}


def test_scaling_query_failure_uses_133():
    class Root:
        class tk:
            @staticmethod
            def call(*words):
                import tkinter
                raise tkinter.TclError("no")
    assert W.Icons(Root(), 1.28).large is True  # 1.33 * 1.28 > 1.7
    assert W.Icons(Root(), 1.27).large is False
