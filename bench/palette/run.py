"""The command search under Xvfb: `ranked` over 3,000 entries (a menu tree like the main
window's and the guides' topics, repeated) for the queries of a few keystrokes (target:
within 5 ms each), and a full refresh per keystroke with the list open: ranking the
collected entries and redrawing the nine rows at interface scale 1 (target: within 20 ms).
Collecting the entries (once per opening) is not timed."""

import os
import subprocess
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import load, spread  # noqa: E402

REPEAT = 20
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]
QUERIES = ["s", "sa", "sav", "save a", "mesh q", "gnrt", "export vtk", "xqz"]
MENUS = {
    "File": ["New ...", "Open ...", "Save", "Save as ...", "Import geometry (STEP, IGES, BREP, STL) ...",
             "Export mesh (Gmsh or VTK) ...", "Export results to VTK (ParaView) ...",
             "Export results to CSV ...", "Save image ...", "Preferences ...", "Quit"],
    "Edit": ["Undo", "Redo", "Name faces ...", "Start a new drawing"],
    "Run": ["Generate mesh", "Show mesh quality", "Solve", "Stop"],
    "View": ["Fit the model in the view", "Show edges", "Show the navigator", "Show the log",
             "Front", "Back", "Left", "Right", "Top", "Bottom", "Isometric"],
    "Help": ["Mouse and keyboard shortcuts", "Python prompt", "Welcome window ...", "About"],
}


class App:
    def __init__(self, root):
        import tkinter as tk

        from kelmora.gui import toolbar, widgets
        widgets.PAL.clear()
        widgets.PAL.update(widgets.make_palette("light", "blue"))
        widgets.PX["f"] = 1.0
        widgets.setup_style(root)
        self.root, self.settings, self.icons = root, {}, widgets.Icons(root)
        bar = tk.Menu(root, tearoff=0)
        root.configure(menu=bar)
        for name, labels in MENUS.items():
            m = tk.Menu(bar, tearoff=0)
            bar.add_cascade(label=name, menu=m)
            for i, label in enumerate(labels):
                m.add_command(label=label, accelerator="Ctrl+%d" % i if i % 3 == 0 else "", command=lambda: None)
        row = tk.Frame(root)
        row.pack(fill="x")
        self.context = toolbar.ToolGroup(row, self.icons)
        for name in ("Mesh", "Solve", "Results", "Section plane"):
            self.context.button(name.lower(), name, "mesh", lambda: None)
        from kelmora.gui import palette
        self.command_search = palette.CommandSearch(self, row)
        self.command_search.frame.pack(side="right")

    def set_theme(self, theme):
        pass

    def show_shortcuts(self):
        pass

    def show_doc(self, name, title, find=None):
        pass


def main():
    import tkinter

    from kelmora.gui import palette

    mod = types.ModuleType("kelmora.gui.app")
    mod.SHORTCUTS = [("View", [("Ctrl+K", "Search commands and help"), ("Wheel", "Zoom")] * 10)]
    mod.keys = lambda text: text
    sys.modules.setdefault("kelmora.gui.app", mod)

    root = tkinter.Tk()
    root.geometry("1100x600+0+0")
    app = App(root)
    root.update()
    base = palette.collect(app)
    entries = (base * (3000 // len(base) + 1))[:3000]
    print(f"  medians of {REPEAT} runs (least-most); {load()}", flush=True)
    print(f"  {len(base)} entries collected ({sum(c.help for c in base)} help topics), ranked as 3000", flush=True)
    for q in QUERIES:
        t, r = spread(lambda: palette.ranked(entries, q), repeat=REPEAT)
        print(f"  ranked  {q!r:<14} {t.ms(2)}  {len(r):5d} listed   (target 5 ms)", flush=True)

    s = app.command_search
    s.focus()
    s.commands = entries
    root.update()
    for q in QUERIES:
        def keystroke():
            s.var.set(q)  # the write trace refreshes: ranking and drawing the rows
            root.update_idletasks()
        t, _ = spread(keystroke, repeat=REPEAT)
        print(f"  refresh {q!r:<14} {t.ms(2)}  {len(s.shown):5d} rows     (target 20 ms)", flush=True)
    root.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
