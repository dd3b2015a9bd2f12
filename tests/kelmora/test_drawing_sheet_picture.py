"""The sample sheet with every kind of sheet item, drawn on Matplotlib's Agg canvas as the
sheet's renderer draws it: the picture is written (and kept for the eye under
KELMORA_SHEET_PNG) and ink lands where the items are."""

import os

import numpy as np
import pytest

from kelmora import drawing as d

pytest.importorskip("matplotlib")
from sheet_picture import draw, sample_sheet  # noqa: E402


def test_sample_sheet_draws_every_item_kind(tmp_path):
    s = sample_sheet()
    styles = {st for _, st in s.lines}
    assert {"visible", "hidden", "centre", "thin", "hatch", "border", "section"} <= styles
    assert len(s.solids) >= 10 and len(s.dim_items) == 5
    path = os.environ.get("KELMORA_SHEET_PNG") or str(tmp_path / "sheet.png")
    draw(s, path, dpi=100)
    from PIL import Image
    im = np.asarray(Image.open(path).convert("L"), float) / 255
    px = im.shape[1] / s.w

    def ink(x0, y0, x1, y1):
        """Share of dark pixels in a paper box (mm)."""
        box = im[int(im.shape[0] - y1 * px):int(im.shape[0] - y0 * px), int(x0 * px):int(x1 * px)]
        return (box < 0.5).mean()
    assert ink(0, 0, 15, s.h) == 0.0  # outside the border
    assert ink(230, 10, 410, 42) > 0.02  # the title block
    assert ink(282, 142, 298, 198) > 0.05  # the hatched section
    assert ink(250, 100, 270, 120) == 0.0  # clear paper
