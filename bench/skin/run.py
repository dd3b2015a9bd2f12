"""The drawn look's installation under Xvfb: one complete installation of the themed styles
(every control picture drawn, made a Tk image and registered as an element, every style
set) at pixel factor 1 (target: within 0.2 s) and at factor 2 (within 0.4 s), and a theme
switch: palette refill, the plain style set-up and the installation (within 0.3 s)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import load, spread  # noqa: E402

REPEAT = 5
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


def main():
    import tkinter
    from tkinter import ttk

    from kelmora.gui import skin, widgets

    root = tkinter.Tk()
    style = ttk.Style(root)
    style.theme_use("clam")
    family, size = "DejaVu Sans", 10

    def palette(theme):
        widgets.PAL.clear()
        widgets.PAL.update(widgets.make_palette(theme, "blue"))

    def install():
        skin.install(root, style, family, size)
        root.update_idletasks()

    print(f"  medians of {REPEAT} or more runs (least-most); {load()}", flush=True)
    for f, target in ((1.0, 0.2), (2.0, 0.4)):
        widgets.PX["f"] = f
        for theme in ("light", "dark", "contrast"):
            palette(theme)
            t, _ = spread(install, repeat=REPEAT)
            print(f"  install  {theme:<8} factor {f:.0f}   {t.ms(1)}   (target {target * 1e3:.0f} ms)  "
                  f"{len(skin._KEEP[id(root.tk)])} images", flush=True)

    widgets.PX["f"] = 1.0
    setup = getattr(widgets, "setup_style", None)
    themes = iter(["dark", "light"] * REPEAT)

    def switch():
        palette(next(themes))
        if setup is not None:
            setup(root)  # the toolkit's own set-up, which installs the look itself
        else:
            skin.install(root, style, family, size)
        root.update_idletasks()

    t, _ = spread(switch, repeat=2 * REPEAT)
    how = "setup_style" if setup is not None else "install only: widgets.setup_style is not built"
    print(f"  theme switch light <-> dark      {t.ms(1)}   (target 300 ms; {how})", flush=True)
    root.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
