"""Opens the project file named on the command line in the real main window and walks every
step, the bottom panel, the design workspace with the first feature selected and the Python
prompt, then saves the project to its file; prints JSON of what the window showed (the
lengths of its title, the title row, the material's name and the feature's row). Run in a
process of its own: a text X cannot draw ends it with an X error."""
import json
import os
import sys
import time

sys.path.insert(0, sys.argv[1])
from kelmora.gui import app as A, settings as S   # noqa: E402
from tk_support import grab, make_root, pump      # noqa: E402

said = []
for kind in ("showerror", "showwarning", "showinfo"):
    setattr(A.messagebox, kind, lambda *a, kind=kind, **k: said.append([kind, str(a[0]), len(str(a[1]))]))
root = make_root()
root.geometry("1280x900+0+0")
a = A.App(root, S.load())
pump(root, 60)
a.open_project(sys.argv[2])
end = time.time() + 120
while a.meshing and time.time() < end:
    root.update()
    time.sleep(0.02)
shown = {"title": len(root.title()), "title_row": len(a.title_name.cget("text"))}
for key, *_ in A.STEPS:
    a.show_step(key)
    pump(root, 60)
    if key in ("material", "loads"):
        pump(root, 1500)   # the view is drawn anew
        grab(root, "long_names_" + key)
    if key == "material":
        shown["material"] = len(a.panel.name_label.cget("text"))
a.toggle_bottom(True)
for i in range(len(a.bottom.tabs())):
    a.bottom.select(i)
    pump(root, 30)
a.show_step("geometry")
ws = a.panel.ws
end = time.time() + 120
while ws.builder.busy() and time.time() < end:
    pump(root, 50)
ws.tree.selection_set("f:0")
ws.tree_selected()
pump(root, 60)
shown["feature_row"] = len(ws.tree.item("f:0", "text"))
grab(root, "long_names_design")
a.log("Checked %s." % a.project["geometry"]["features"][0]["name"])
pump(root, 30)
a.show_step("analysis")
pump(root, 30)
shown["saved"] = bool(a.save_project())
shown["said"] = said
print(json.dumps(shown))
