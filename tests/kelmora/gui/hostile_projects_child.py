"""Opens each project file named on stdin (a JSON list) in the real main window, meshing it as
opening does (a geometry file .kxgeo is opened as the project's geometry), and prints a JSON
list of what happened to each: the boxes shown, what the Messages log says, any error that
escaped the window's commands, and whether the project changed. Run in a process of its
own, under a memory cap, so that a crash or a runaway ends only it."""
import json
import os
import sys
import time

sys.path.insert(0, sys.argv[1])
from kelmora.gui import app as A, project, settings as S   # noqa: E402
from tk_support import make_root, pump             # noqa: E402

said = []
for kind in ("showerror", "showwarning", "showinfo"):
    setattr(A.messagebox, kind, lambda *a, kind=kind, **k: said.append([kind, str(a[0]), str(a[1])]))
A.messagebox.askyesno = lambda *a, **k: True
A.messagebox.askyesnocancel = lambda *a, **k: False
root = make_root()
root.geometry("1280x900+0+0")
a = A.App(root, S.load())
pump(root, 60)
escaped = []
root.report_callback_exception = lambda *e: escaped.append(f"{e[0].__name__}: {e[1]}")
out = []
for path in json.load(sys.stdin):
    print("opening", path, file=sys.stderr, flush=True)
    del said[:], escaped[:]
    log_before = a.msg.get("1.0", "end")
    before = A._key(a.project)
    try:
        a.open_geometry(path) if path.endswith(".kxgeo") else a.open_project(path)
        end = time.time() + 120
        while a.meshing and time.time() < end:
            root.update()
            time.sleep(0.02)
        pump(root, 20)
    except Exception as e:   # an error no command caught
        escaped.append(f"{type(e).__name__}: {e}")
    log = a.msg.get("1.0", "end")[len(log_before) - 1:]
    out.append({"path": path, "said": said[:], "escaped": escaped[:], "meshing": bool(a.meshing),
                "changed": A._key(a.project) != before,
                "geometry": [m for step, m in project.check_steps(a.project) if step == "geometry"], "log": log[-600:]})
    a.dirty = False
print(json.dumps(out))
