"""A sample drawing sheet holding every kind of sheet item, drawn with Matplotlib's Agg canvas
the way the sheet's renderer draws it (line widths and dashes of STYLES in mm, round caps and
joins, DejaVu Sans at an em of height / 0.72, texts centred across their lettering), to look
at. Run as a script to write it: python sheet_picture.py [sample_sheet.png]"""

import sys

import numpy as np

from kelmora import drawing as d

MM = 72 / 25.4  # points per millimetre


def sample_sheet():
    s = d.Sheet("A3")
    d._tables_and_notes(s, {
        "tables": [
            {"title": "Parts", "columns": ["Pos", "Name", "Qty"], "rows": [[1, "Plate", 1], [2, "Screw M6", 4]]},
            {"corner": "top right", "title": "Revisions", "columns": ["Rev", "Date"], "rows": [["A", "2026-12-18"]]},
            {"corner": "over block", "columns": ["Hole", "\u2300"], "rows": [["H1", 6.0]]},
        ],
        "notes": ["Break all sharp edges 0.5 \u00d7 45\u00b0", "Surface Ra 3.2 unless stated"],
    })
    # A front view: a 120 x 60 plate with a hole, placed at 1:1.
    front = d.Projection()
    front.visible = [np.array([[-0.06, -0.03], [0.06, -0.03], [0.06, 0.03], [-0.06, 0.03], [-0.06, -0.03]])]
    t = np.linspace(0, 2 * np.pi, 73)
    front.visible.append(np.column_stack([0.03 + 0.008 * np.cos(t), 0.008 * np.sin(t)]))
    front.hidden = [np.array([[-0.04, -0.03], [-0.04, 0.03]])]
    front.circles = [((0.03, 0.0), 0.008, False)]
    pv = {"origin": np.array([150.0, 170.0]), "scale": 1000.0, "projection": front}
    s.views["front"] = pv
    for line in front.visible:
        s.line(pv["origin"] + pv["scale"] * line, "visible")
    for line in front.hidden:
        s.line(pv["origin"] + pv["scale"] * line, "hidden")
    d.cutting_line(s, pv, {"axis": "v", "at": -0.02, "label": "A"})
    avoid = []
    d.linear_dimension(s, (90, 140), (210, 140), "h", -12, 120, tol=("+0.1", "-0.1"))
    d.linear_dimension(s, (210, 140), (210, 200), "v", 12, 60)
    d.linear_dimension(s, (90, 200), (120, 200), "aligned", 8, 30, prefix="~")
    d.diameter_dimension(s, (180, 170), 8, 16, avoid=avoid)
    d.diameter_dimension(s, (180, 170), 8, 16, prefix="2\u00d7 ", avoid=avoid)
    for i, dim in enumerate([
        {"kind": "note", "p1": [-0.05, 0.02], "text": "Knurled\nboth sides", "dx": -15, "dy": 14},
        {"kind": "radius", "p1": [-0.06, -0.03], "r": 0.004, "angle": 225},
        {"kind": "centreline", "p1": [0.03, -0.012], "p2": [0.03, 0.012]},
        {"kind": "centreline", "p1": [0.018, 0.0], "p2": [0.042, 0.0]},
        {"kind": "line", "p1": [-0.06, 0.035], "p2": [0.06, 0.035], "style": "thin"},
    ]):
        m = s.mark()
        d._manual_dimension(s, dim, pv)
        s.dim_items[i] = s.since(m)
    # Section A-A: the cut face hatched, drawn beside.
    sec = np.array([[[280, 140], [300, 140], [300, 200]], [[280, 140], [300, 200], [280, 200]]], float)
    ring = []
    for k in range(36):
        a0, a1 = 2 * np.pi * k / 36, 2 * np.pi * (k + 1) / 36
        ring += [[[330 + 10 * np.cos(a0), 170 + 10 * np.sin(a0)], [330 + 22 * np.cos(a0), 170 + 22 * np.sin(a0)],
                  [330 + 22 * np.cos(a1), 170 + 22 * np.sin(a1)]],
                 [[330 + 10 * np.cos(a0), 170 + 10 * np.sin(a0)], [330 + 22 * np.cos(a1), 170 + 22 * np.sin(a1)],
                  [330 + 10 * np.cos(a1), 170 + 10 * np.sin(a1)]]]
    for region in (sec, np.array(ring)):
        d._hatch(s, region, 3)
    s.line([(280, 140), (300, 140), (300, 200), (280, 200), (280, 140)], "visible")
    s.text("A\u2013A", 290, 210, 5)
    for r in (10, 22):
        s.line(np.column_stack([330 + r * np.cos(t), 170 + r * np.sin(t)]), "visible")
    # Detail B of the hole at 2:1.
    entry = {"centre": [0.03, 0.0], "r": 0.012, "label": "B"}
    poly = d.detail_boundary(entry)
    s.line(np.vstack([poly, poly[:1]]) * 1000 + pv["origin"], "thin")
    s.text("B", 150 + 30 + 15, 170 + 12, 3.5)
    det = d.detail_projection(front, poly)
    for line in det.visible:
        s.line(np.array([100.0, 90.0]) + 2000 * (line - (0.03, 0.0)), "visible")
    s.line(np.vstack([poly, poly[:1]]) * 2000 - (60, 0) + (100, 90), "thin")
    s.text(f"B ({d.scale_text((1, 1), 2.0)})", 100, 60, 3.5)
    s.line([(20, 10), (410, 10), (410, 287), (20, 287), (20, 10)], "border")
    d.title_block(s, {"title": "Bracket plate", "number": "KM-0042", "material": "S235JR", "drawn": "A. Engineer",
                      "date": "2026-12-18", "revision": 0, "tolerance": "ISO 2768-m"}, (1, 1), "first")
    s.scale = (1, 1)
    return s


def draw(sheet, path, dpi=150):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.patches import Polygon

    fig = Figure(figsize=(sheet.w / 25.4, sheet.h / 25.4))
    FigureCanvasAgg(fig)
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_xlim(0, sheet.w)
    ax.set_ylim(0, sheet.h)
    ax.set_axis_off()
    for pts, style in sheet.lines:
        width, dashes = d.STYLES.get(style, d.STYLES["thin"])
        kw = dict(color="black", linewidth=width * MM, solid_capstyle="round", dash_capstyle="round",
                  solid_joinstyle="round", dash_joinstyle="round")
        if dashes:
            kw["dashes"] = [v * MM / (width * MM) for v in dashes]
        ax.plot(pts[:, 0], pts[:, 1], **kw)
    for tri in sheet.solids:
        ax.add_patch(Polygon(tri, closed=True, color="black", linewidth=0))
    for s, x, y, h, angle, align in sheet.texts:
        # Capitals centred on the anchor: the baseline half a capital height below it.
        a = np.radians(angle)
        bx, by = x + np.sin(a) * h / 2, y - np.cos(a) * h / 2
        ax.text(bx, by, str(s), fontsize=h / 0.72 * MM, family="DejaVu Sans", ha=align, va="baseline",
                rotation=angle, rotation_mode="anchor")
    fig.savefig(path, dpi=dpi)


if __name__ == "__main__":
    draw(sample_sheet(), sys.argv[1] if len(sys.argv) > 1 else "sample_sheet.png")
