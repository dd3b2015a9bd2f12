"""The sketch editor on a large sketch, under Xvfb: 250 rectangles as bench/constraints
builds them (2,000 entities, 1,000 relations, 1,000 dimensions). One `pick` (the hit test
and every snap, alignment guides included; target within 1 ms), one kept change (solve,
undo copy, selection pruning, without the redraw; within 15 ms), and one drag solve on the
125-rectangle under-defined sketch (within 5 ms). Drawing: a full redraw of the
250-rectangle sketch, painted (`update_idletasks`), against a bare tkinter loop that makes
and paints the same canvas items (target within 1.5 times), and one drag step on the
125-rectangle sketch, its idle solve with the redraw it brings (within 40 ms, so a drag
follows the pointer at 25 updates a second). Preview: one pointer motion with the line tool
on the 125-rectangle sketch that keeps the hovered item (the read-out, the hit test, the
pick with its alignment guides, the preview items deleted and drawn again; within 3 ms)."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "constraints"))
from timing import ONE_CORE, Spread, load, quietest_core, spread, take_turns, with_one_core  # noqa: E402

XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


def main():
    import tkinter
    import types

    from kelmora.gui import sketchpad, widgets
    from sketches import rectangles

    class Quiet(sketchpad.SketchEditor):
        """The editor without its drawing, which the rendering work times on its own."""

        def redraw(self):
            self.update_status()

    root = tkinter.Tk()
    root.geometry("900x700+0+0")
    app = types.SimpleNamespace(icons=widgets.Icons(root), settings={})

    def editor(sk):
        for i, d in enumerate(sk["dims"]):
            d["id"] = "D%d" % (i + 1)
        ed = Quiet(root, app, sk)
        ed.pack(fill="both", expand=True)
        root.update()
        ed.fit()
        return ed

    ed = editor(rectangles(250, "full"))
    print(f"medians of 5 or more runs (least-most); {load()}")
    print("sketch: %d entities, %d relations, %d dimensions, %s"
          % (len(ed.sk["entities"]), len(ed.sk["relations"]), len(ed.sk["dims"]), ed.status["status"]))
    w, h = ed.canvas.winfo_width(), ed.canvas.winfo_height()
    spots = [(w * (i % 7 + 0.5) / 7, h * (i // 7 + 0.5) / 7) for i in range(49)]
    t, _ = spread(lambda: [ed.pick(x, y) for x, y in spots], repeat=5)
    print(f"pick (hit test and snaps)     {(t / len(spots)).ms(3)}   (target 1 ms)")
    ed.selection = ["r0_l1", "r1_l1"]
    n = [0]

    def kept_change():
        n[0] += 1
        ed.change(lambda: ed.sk["dims"][0].__setitem__("value", 0.01 + 1e-6 * (n[0] % 2)))
    t, _ = spread(kept_change, repeat=7)
    print(f"kept change (no redraw)       {t.ms(3)}   (target 15 ms)")

    ed = editor(rectangles(125, "under"))
    ed._drag = {"hit": "r0_c", "x": 0, "y": 0, "start": None, "moved": True}
    k = [0]

    def drag():
        k[0] += 1
        ed._drag_to("r0_c", (0.03 + 0.0001 * (k[0] % 50), 0.02))
    t, _ = spread(drag, repeat=20)
    print(f"drag solve, 125 rectangles    {t.ms(3)}   (target 5 ms)")
    drawing(root, app, rectangles)
    preview(root, app, rectangles)
    root.destroy()


def preview(root, app, rectangles):
    import types

    from kelmora.gui import sketchpad

    sk = rectangles(125, "under")
    for i, d in enumerate(sk["dims"]):
        d["id"] = "D%d" % (i + 1)
    ed = sketchpad.SketchEditor(root, app, sk)
    ed.place(x=0, y=0, relwidth=1, relheight=1)  # over the editors made before
    root.update()
    w, h = ed.canvas.winfo_width(), ed.canvas.winfo_height()
    ed.scale, ed.origin_x, ed.origin_y = 4000.0, 40.0, h - 40.0  # rectangles 120 px wide; all of them scanned
    ed.set_tool("line")
    ed.click(w * 0.5, h * 0.5)
    # Spots lined up with a corner across the sketch, in the gaps between rows of rectangles:
    # off every curve, with a guide to draw.
    pts = [ed.to_screen(sketchpad.point_xy(ed.sk, e["id"])) for e in ed.sk["entities"] if e["type"] == "point"]
    spots = []
    for row in range(3):
        gap = ed.to_screen((0.0, row * 0.05 + 0.035))[1]
        for ax, _ in pts[row * 7::11]:
            if 0 < ax < w and 0 < gap < h and ed.find(ax + 0.5, gap) is None:
                spots.append((ax + 0.5, gap))
    spots = spots[:40]
    guided = sum(len(ed.pick(x, y).guides) > 0 for x, y in spots)
    events = [types.SimpleNamespace(x=x, y=y) for x, y in spots]
    rounds = [0.0] * 5  # round r: the r-th repeat at every spot, summed
    for e in events:
        ed._motion(e)  # the hovered item settles
        for r, v in enumerate(spread(lambda: ed._motion(e), repeat=len(rounds))[0].values):
            rounds[r] += v
    t = Spread(rounds)
    ed.canvas.update_idletasks()
    print(f"line preview motion, 125      {(t / len(events)).ms(3)}   ({len(events)} spots, {guided} with guides, "
          f"{len(ed.canvas.find_withtag('preview'))} preview items; target 3 ms)")
    ed.destroy()


def drawing(root, app, rectangles):
    from kelmora.gui import sketchpad

    def editor(sk):
        for i, d in enumerate(sk["dims"]):
            d["id"] = "D%d" % (i + 1)
        ed = sketchpad.SketchEditor(root, app, sk)
        ed.pack(fill="both", expand=True)
        root.update()
        ed.fit()
        root.update()
        return ed

    ed = editor(rectangles(250, "full"))
    canvas = ed.canvas

    def redraw():
        ed.redraw()
        canvas.update_idletasks()
    redraw()
    n = len(canvas.find_all())
    # The same items, made by a bare loop of tkinter calls on a canvas of the same size.
    keys = ("fill", "outline", "width", "dash", "arrow", "arrowshape", "capstyle", "joinstyle", "text", "font",
            "anchor", "start", "extent", "style")
    plan = []
    for i in canvas.find_all():
        kind = canvas.type(i)
        opts = {}
        for k in keys:
            try:
                v = canvas.itemcget(i, k)
            except Exception:
                continue
            if v not in ("", None):
                opts[k] = v
        plan.append((getattr(canvas, "create_" + kind), canvas.coords(i), opts))
    import tkinter
    # In a window of its own beside the main window: neither canvas covers the other while they
    # take turns.
    top = tkinter.Toplevel(root)
    top.geometry(f"{canvas.winfo_width()}x{canvas.winfo_height()}+{root.winfo_width() + 10}+0")
    bare = tkinter.Canvas(top, width=canvas.winfo_width(), height=canvas.winfo_height(), highlightthickness=0)
    bare.pack()
    root.update()
    plan = [(getattr(bare, make.__name__), coords, opts) for make, coords, opts in plan]

    def loop():
        bare.delete("all")
        for make, coords, opts in plan:
            make(*coords, **opts)
        bare.update_idletasks()
    core = quietest_core()
    turns = take_turns(with_one_core({"redraw": redraw, "bare": loop}, core), 5)
    t_redraw, t_bare = turns.spread("redraw"), turns.spread("bare")
    top.destroy()
    ed.destroy()
    print(f"full redraw, 250 rectangles   {t_redraw.ms(3)}   ({n} items; bare tkinter loop {t_bare.ms(3)}, ratio "
          f"{t_redraw / t_bare:.2f}, target 1.5; taking turns; pinned to core {core} "
          f"{turns.spread('redraw' + ONE_CORE).ms(3)} against {turns.spread('bare' + ONE_CORE).ms(3)})")

    ed = editor(rectangles(125, "under"))
    hit = "r0_c"
    ed._drag = {"hit": hit, "x": 0, "y": 0, "start": None, "moved": True}
    k = [0]

    def step():
        k[0] += 1
        ed._drag["to"] = (0.03 + 0.0001 * (k[0] % 50), 0.02)
        ed._drag_solve()
        ed.canvas.update_idletasks()
    t, _ = spread(step, repeat=20)
    print(f"drag step with redraw, 125    {t.ms(3)}   (target 40 ms)")
    ed.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
