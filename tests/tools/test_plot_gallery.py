"""The gallery script draws every quick-look plot on real meshes and solutions."""
import importlib.util
import os
import shutil

import pytest
from PIL import Image

_TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "plot_gallery.py")


@pytest.mark.skipif(shutil.which("gmsh") is None, reason="the gmsh program is not installed")
def test_gallery_writes_its_pictures(tmp_path):
    found = importlib.util.spec_from_file_location("plot_gallery", _TOOL)
    gallery = importlib.util.module_from_spec(found)
    found.loader.exec_module(gallery)
    names = gallery.main(str(tmp_path / "plots"))
    assert names == ["channel_history.png", "channel_vectors.png", "part_mesh.png", "part_stress.png",
                     "plate_stress.png"]
    for name in names:
        with Image.open(tmp_path / "plots" / name) as im:
            assert im.size[0] > 600 and len(im.getcolors(1 << 16) or range(1 << 16)) > 50, name
