"""The drawing workspace under Xvfb on the sheet of the layout benchmark's plate (about
50,000 surface triangles, four views with hidden lines): one wheel zoom step (clear,
draw_on at the new magnification, paint; target 300 ms and at most 1.3 times a bare
Matplotlib draw of the same artists) and one pointer motion of the dimension tool (snap,
preview, paint; target at most 1.2 times a bare repaint of the figure). No peer."""

import os
import subprocess
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import ONE_CORE, load, quietest_core, take_turns, with_one_core  # noqa: E402

REPEAT = 5
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


class App:
    def __init__(self, root):
        self.root, self.project, self.settings = root, {"geometry": {}}, {}

    def changed(self):
        pass


class Workspace:
    def __init__(self, app):
        self.app = app


class Event:
    """A Matplotlib mouse event as the canvas hands it over."""

    def __init__(self, sh, q, button=None):
        self.xdata, self.ydata = q
        self.x, self.y = sh.ax.transData.transform(q)
        self.button, self.key, self.guiEvent = button, None, None


def main():
    import tkinter

    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    from kelmora import drawing
    from kelmora.gui import drafting, widgets

    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "drawing"))
    from run import part
    geo = part()
    mm = drawing.model_mesh(geo, 0.0028, curvature=0)
    spec = drawing.new_spec("Plate")
    spec["views"] = ["front", "top", "right", "left"]
    sheet = drawing.render(spec, {}, mm=mm, geo=geo)

    root = tkinter.Tk()
    root.geometry("1000x750")
    widgets.setup_style(root)
    sh = drafting.DrawingSheet(root, Workspace(App(root)))
    sh.pack(fill="both", expand=True)
    root.update()
    sh.sheet = sheet
    sh.draw()
    sh.canvas.draw()
    centre = tuple(sh.sheet.views["top"]["origin"])
    notch = ["up"]

    def zoom_step():
        notch[0] = "down" if notch[0] == "up" else "up"
        sh._scroll(Event(sh, centre, notch[0]))
        sh.canvas.draw()
    core = quietest_core()
    print(f"  medians of {REPEAT} rounds (least-most), each pair taking turns; one core: every thread pinned to core "
          f"{core}; {load()}", flush=True)

    # The same artists drawn by Matplotlib alone at the same size and limits.
    W, H = sh.canvas.get_tk_widget().winfo_width(), sh.canvas.get_tk_widget().winfo_height()
    fig = Figure(figsize=(W / 100, H / 100), dpi=100)
    FigureCanvasAgg(fig)
    ax = fig.add_axes([0, 0, 1, 1])

    def bare():
        ax.clear()
        ax.set_axis_off()
        ax.set_xlim(sh.ax.get_xlim())
        ax.set_ylim(sh.ax.get_ylim())
        drawing.draw_on(ax, sheet, "#111111", k=sh._k)
        fig.canvas.draw()
    turns = take_turns(with_one_core({"zoom": zoom_step, "bare": bare}, core), REPEAT)
    t_zoom, t_bare = turns.spread("zoom"), turns.spread("bare")
    print(f"  wheel zoom step                 {t_zoom.ms(1)}   {t_zoom / t_bare:.2f} x a bare draw "
          f"({t_bare.ms(1)})  (targets 300 ms, 1.3 x); one core {turns.spread('zoom' + ONE_CORE).ms(1)} against "
          f"{turns.spread('bare' + ONE_CORE).ms(1)}; {turns.load()}", flush=True)

    sh.start_dimension()
    v = sh.sheet.views["top"]
    snap = v["projection"].snap
    k = [0]

    def motion():
        k[0] = (k[0] + 1) % len(snap)
        q = tuple(v["origin"] + v["scale"] * snap[k[0]])
        sh._motion(Event(sh, (q[0] + 0.5, q[1] + 0.5)))
        sh.canvas.draw()
    turns = take_turns(with_one_core({"motion": motion, "repaint": sh.canvas.draw}, core), REPEAT)
    t_motion, t_repaint = turns.spread("motion"), turns.spread("repaint")
    print(f"  dimension tool motion           {t_motion.ms(1)}   {t_motion / t_repaint:.2f} x a bare "
          f"repaint ({t_repaint.ms(1)})  (target 1.2 x), {len(snap)} snap points; one core "
          f"{turns.spread('motion' + ONE_CORE).ms(1)} against {turns.spread('repaint' + ONE_CORE).ms(1)}; "
          f"{turns.load()}", flush=True)
    root.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
