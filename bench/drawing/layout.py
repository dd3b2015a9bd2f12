"""A whole drawing of the benchmark plate (about 50,000 surface triangles, its ModelMesh made
once outside the timing): render of the four standard views with hidden lines and automatic
dimensions (target: under 1 s), draw_on of that sheet (under 0.3 s), and save_dxf (under 0.3 s
and at least 10 times faster than ezdxf's r12writer writing the same LINE, SOLID and TEXT
entities; the two take turns, each also pinned to one core, every thread of this process on it)."""

import os
import sys
import tempfile

from matplotlib.figure import Figure

from kelmora import drawing

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import ONE_CORE, quietest_core, spread, take_turns, with_one_core  # noqa: E402

REPEAT = 5


def r12writer_copy(sheet, path):
    """The sheet's entities written by ezdxf's fast R12 writer, as save_dxf writes them."""
    from ezdxf.addons import r12writer
    layers = {"visible": "VISIBLE", "hidden": "HIDDEN", "centre": "CENTRE", "thin": "THIN", "hatch": "HATCH",
              "border": "BORDER", "section": "SECTION"}
    with r12writer(path) as dxf:
        for pts, style in sheet.lines:
            layer = layers.get(style, "THIN")
            for a, b in zip(pts[:-1], pts[1:]):
                dxf.add_line(a, b, layer=layer)
        for t in sheet.solids:
            dxf.add_solid([t[0], t[1], t[2], t[2]], layer="THIN")
        for s, x, y, h, angle, align in sheet.texts:
            dxf.add_text(s.replace("\u2300", "%%c"), (x, y - h / 2), height=h, rotation=angle, layer="THIN")


def main(mm, geo):
    plate = drawing.new_spec("Plate")
    plate["views"] = ["front", "top", "right", "left"]
    t, sheet = spread(repeat=REPEAT, fn=lambda: drawing.render(plate, {}, mm=mm, geo=geo))
    segments = sum(len(p) - 1 for p, _ in sheet.lines)
    print(f"  render 4 views, hidden, dims    {t.ms(1)}   {len(sheet.lines)} polylines, "
          f"{segments} segments, {len(sheet.texts)} texts  (target < 1000 ms)", flush=True)

    def draw():
        ax = Figure().add_axes([0, 0, 1, 1])
        drawing.draw_on(ax, sheet)
        return ax
    t, _ = spread(repeat=REPEAT, fn=draw)
    print(f"  draw_on                         {t.ms(1)}   (target < 300 ms)", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        sides = {"ours": lambda: drawing.save_dxf(sheet, os.path.join(folder, "a.dxf"))}
        try:
            import ezdxf
            sides["ezdxf"] = lambda: r12writer_copy(sheet, os.path.join(folder, "b.dxf"))
        except ImportError:
            ezdxf = None
        core = quietest_core()
        turns = take_turns(with_one_core(sides, core), REPEAT)
        ours = turns.spread("ours")
        print(f"  save_dxf                        {ours.ms(1)}   "
              f"{os.path.getsize(os.path.join(folder, 'a.dxf')) / 1e6:.1f} MB  (target < 300 ms; pinned to core {core} "
              f"{turns.spread('ours' + ONE_CORE).ms(1)})", flush=True)
        if ezdxf is None:
            print("  ezdxf r12writer                 (python3-ezdxf is not installed)")
            return
        theirs = turns.spread("ezdxf")
        print(f"  ezdxf {ezdxf.__version__} r12writer, same entities  {theirs.ms(1)}   "
              f"{theirs / ours:.1f} x save_dxf (target >= 10 x; pinned {turns.spread('ezdxf' + ONE_CORE).ms(1)}; "
              f"{turns.order}; {turns.load()})", flush=True)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from run import part
    main(drawing.model_mesh(part(), 0.0028, curvature=0), part())
