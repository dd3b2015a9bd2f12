"""The shape-sketch dialog on a perforated plate of 300 shapes (a plate with 299 round
holes) under Xvfb: one pointer motion while a rectangle is being dragged out (snapping to
every key point, the full repaint with nesting depths and the rubber band; target 20 ms)
and Fit (target 50 ms). No peer on Debian."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import load, spread  # noqa: E402

REPEAT = 5
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


def plate():
    shapes = [{"type": "rectangle", "x": 0.0, "y": 0.0, "w": 1.0, "h": 0.6, "radius": 0.0}]
    for i in range(23):
        for j in range(13):
            if len(shapes) < 300:
                shapes.append({"type": "circle", "xc": 0.04 + 0.04 * i, "yc": 0.04 + 0.04 * j, "r": 0.012})
    return {"plane": "XY", "offset": 0.0, "entities": shapes}


def main():
    import tkinter

    from kelmora.gui import sketcher, widgets

    root = tkinter.Tk()
    widgets.setup_style(root)
    d = sketcher.SketchEditor(root, plate(), 2)
    d.update()
    d.tool.set("rectangle")
    x0, y0 = d.to_screen((0.5, 0.3))
    d.canvas.event_generate("<ButtonPress-1>", x=int(x0), y=int(y0))
    step = [0]

    def motion():
        step[0] = (step[0] + 7) % 200
        d.canvas.event_generate("<Motion>", x=int(x0) + 20 + step[0], y=int(y0) + 15, state=256)

    print(f"  medians of {REPEAT} runs (least-most); {load()}", flush=True)
    t, _ = spread(motion, repeat=REPEAT)
    print(f"  motion while drawing, {len(d.sk['entities'])} shapes  {t.ms(1)}   (target 20 ms)", flush=True)
    t, _ = spread(d.fit, repeat=REPEAT)
    print(f"  fit                                 {t.ms(1)}   (target 50 ms)", flush=True)
    root.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
