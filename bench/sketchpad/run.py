"""The sketch editor on a large sketch, under Xvfb: 250 rectangles as bench/constraints
builds them (2,000 entities, 1,000 relations, 1,000 dimensions). One `pick` (the hit test
and every snap, alignment guides included; target within 1 ms), one kept change (solve,
undo copy, selection pruning, without the redraw; within 15 ms), and one drag solve on the
125-rectangle under-defined sketch (within 5 ms). Drawing: a full redraw of the
250-rectangle sketch, painted (`update_idletasks`), against a bare tkinter loop that makes
and paints the same canvas items (target within 1.5 times), and one drag step on the
125-rectangle sketch, its idle solve with the redraw it brings (within 40 ms, so a drag
follows the pointer at 25 updates a second)."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "constraints"))
from timing import best  # noqa: E402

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
    print("sketch: %d entities, %d relations, %d dimensions, %s"
          % (len(ed.sk["entities"]), len(ed.sk["relations"]), len(ed.sk["dims"]), ed.status["status"]))
    w, h = ed.canvas.winfo_width(), ed.canvas.winfo_height()
    spots = [(w * (i % 7 + 0.5) / 7, h * (i // 7 + 0.5) / 7) for i in range(49)]
    t, _ = best(lambda: [ed.pick(x, y) for x, y in spots], repeat=5)
    print("pick (hit test and snaps)     %8.3f ms   (target 1 ms)" % (t / len(spots) * 1e3))
    ed.selection = ["r0_l1", "r1_l1"]
    n = [0]

    def kept_change():
        n[0] += 1
        ed.change(lambda: ed.sk["dims"][0].__setitem__("value", 0.01 + 1e-6 * (n[0] % 2)))
    t, _ = best(kept_change, repeat=7)
    print("kept change (no redraw)       %8.3f ms   (target 15 ms)" % (t * 1e3))

    ed = editor(rectangles(125, "under"))
    ed._drag = {"hit": "r0_c", "x": 0, "y": 0, "start": None, "moved": True}
    k = [0]

    def drag():
        k[0] += 1
        ed._drag_to("r0_c", (0.03 + 0.0001 * (k[0] % 50), 0.02))
    t, _ = best(drag, repeat=20)
    print("drag solve, 125 rectangles    %8.3f ms   (target 5 ms)" % (t * 1e3))
    drawing(root, app, rectangles)
    root.destroy()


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
    t_redraw, _ = best(redraw, repeat=5)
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
    bare = tkinter.Canvas(ed, width=canvas.winfo_width(), height=canvas.winfo_height())
    bare.place(x=0, y=0)
    root.update()

    def loop():
        bare.delete("all")
        for make, coords, opts in plan:
            make(*coords, **opts)
        bare.update_idletasks()
    t_bare, _ = best(loop, repeat=5)
    bare.destroy()
    ed.destroy()
    print("full redraw, 250 rectangles   %8.3f ms   (%d items; bare tkinter loop %.3f ms, ratio %.2f, target 1.5)"
          % (t_redraw * 1e3, n, t_bare * 1e3, t_redraw / t_bare))

    ed = editor(rectangles(125, "under"))
    hit = "r0_c"
    ed._drag = {"hit": hit, "x": 0, "y": 0, "start": None, "moved": True}
    k = [0]

    def step():
        k[0] += 1
        ed._drag["to"] = (0.03 + 0.0001 * (k[0] % 50), 0.02)
        ed._drag_solve()
        ed.canvas.update_idletasks()
    t, _ = best(step, repeat=20)
    print("drag step with redraw, 125    %8.3f ms   (target 40 ms)" % (t * 1e3))
    ed.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
