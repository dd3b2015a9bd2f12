"""The flanged bracket with an R2 fillet at the foot of its round boss (the fixture of the
drawing tests): its surface meshed by gmsh as the mass-properties window asks for it (fine,
smallest elements a fifth of the element size; target: under 5 s), the same with the
smallest elements at a twentieth as the view and drawing meshes have them, and the section
through the boss that the drawing cuts (under 3 s)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "kelmora"))
sys.path.insert(0, os.path.dirname(HERE))

from kelmora import drawing  # noqa: E402
from part_support import filleted_bracket  # noqa: E402
from timing import spread  # noqa: E402


def main():
    geo = drawing.part_geometry(filleted_bracket(), 3)
    size = 0.12 / 40
    for label, smallest, target in (("fine, smallest size / 5 ", 0.2, "target < 5 s"),
                                    ("fine, smallest size / 20", 0.05, "for comparison")):
        t, mm = spread(lambda: drawing.model_mesh(geo, size, curvature=90, min_size=size * smallest))
        volume = drawing.mass_properties(mm)["volume"]
        print(f"  bracket mesh {label}     {t.s(1)}   {len(mm.nodes)} nodes, "
              f"volume {volume * 1e9:.0f} mm^3  ({target})", flush=True)
    t, mm = spread(lambda: drawing.model_mesh(geo, 0.12 / 50, cut=((0, 0, 0), (1, 0, 0))))
    print(f"  bracket section through the boss   {t.s(1)}   {len(mm.nodes)} nodes  (target < 3 s)", flush=True)


if __name__ == "__main__":
    main()
