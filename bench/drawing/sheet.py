"""The sheet's two heavy items: hatching a cut face of 20,000 triangles at 2 mm spacing
(target: under 50 ms) and clipping a 100,000-point polyline to a 72-point detail circle
(target: under 50 ms)."""

import os
import sys

import numpy as np

from kelmora import drawing

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import spread  # noqa: E402


def plate(nx=100, ny=100, w=200.0, h=100.0):
    """A w x h mm face split into nx x ny cells of two triangles each."""
    x, y = np.meshgrid(np.linspace(20, 20 + w, nx + 1), np.linspace(20, 20 + h, ny + 1), indexing="ij")
    p = np.stack([x, y], axis=-1)
    a, b, c, d = p[:-1, :-1], p[1:, :-1], p[1:, 1:], p[:-1, 1:]
    return np.concatenate([np.stack([a, b, c], axis=2).reshape(-1, 3, 2), np.stack([a, c, d], axis=2).reshape(-1, 3, 2)])


def main():
    tris = plate()

    def hatch():
        s = drawing.Sheet("A3")
        drawing._hatch(s, tris, 2.0)
        return s
    t, s = spread(repeat=7, fn=hatch)
    print(f"  _hatch {len(tris)} triangles, 2 mm         {t.ms(1)}   {len(s.lines)} lines   (target 50 ms)")
    circle = drawing.detail_boundary({"centre": [0.0, 0.0], "r": 1.0})
    u = np.linspace(0, 1, 100_000)
    walk = np.column_stack([1.3 * np.cos(40 * np.pi * u) * u, 1.3 * np.sin(46 * np.pi * u)])
    t, pieces = spread(repeat=7, fn=lambda: drawing.clip_polyline(walk, circle))
    print(f"  clip_polyline 100,000 points, 72-gon  {t.ms(1)}   {len(pieces)} pieces   (target 50 ms)")


if __name__ == "__main__":
    main()
