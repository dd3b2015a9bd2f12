"""The property panel in the stand-in main window: a real design Workspace (its builder,
show_model and geometry) with the editing flow's entries the panel calls built here after
their descriptions, each call recorded in `ws.calls`; an inspector frame at the right."""
import copy
import tkinter as tk
from tkinter import ttk

from kelmora import partfile, sketch
from kelmora.gui import design as D
from kelmora.gui import widgets
from design_support import App, Panel
from tk_support import pump, pump_until

# The editing flow's module functions, as they are described, where the module has none yet.
_REF = ("plane", "axis", "pattern_linear", "pattern_circular", "mirror", "fillet", "chamfer", "shell", "cad", "stl")


def _sources(feats, kind):
    names = [f.get("name", "") for f in feats if f.get("kind") not in _REF]
    return ([partfile.WHOLE_BODY] if kind == "mirror" else []) + names


def _planes_before(feats, index):
    return list(partfile.BASE_PLANES) + [f.get("name") for f in feats[:index] if f.get("kind") == "plane"]


def stand_ins(monkeypatch):
    for name, fn in (("sources", _sources), ("planes_before", _planes_before)):
        if not hasattr(D, name):
            monkeypatch.setattr(D, name, fn, raising=False)


def cube_sketch(side=0.01, plane="XY"):
    sk = sketch.new(plane)
    sketch.rectangle(sk, 0, 0, side, side)
    return sk


def cube(name="Cube", side=0.01):
    return {"name": name, "kind": "extrude", "op": "add",
            "params": {"sketch": cube_sketch(side), "mode": "blind", "depth": side}}


def make_ws(app):
    panel = Panel(app)
    app.panel = panel
    w = D.Workspace(panel)
    panel.ws = w
    w.calls = []
    w.mode = "model"
    w.prop = None
    inspector = ttk.Frame(app.root, style="Panel.TFrame", width=380)
    inspector.place(relx=1.0, x=-380, y=40, width=380, relheight=1.0, height=-60)
    w.inspector = inspector

    def open_property(f, index, new):
        w.mode = "property"
        w.prop = D.PropertyPanel(w, f, index, new)
        w.show_property()

    def show_property():
        w.calls.append(("show_property",))
        for child in inspector.winfo_children():
            child.destroy()
        w.prop.build(inspector)

    def finish_property(f):
        w.calls.append(("finish_property", f))
        p = w.prop
        w.prop = None
        w.app.viewer.set_pick(None)
        w.mode = "model"
        if f is not None:
            if p.new:
                w.feats.append(f)
            else:
                w.feats[p.index] = f
        w._shown_key = None

    def edit_sketch(sk, title, upto, done):
        w.calls.append(("edit_sketch", sk, title, upto))
        w.mode = "sketch"
        w.sketch_done = done

    def pick_face_plane(upto, then):
        w.calls.append(("pick_face_plane", upto))
        w.face_then = then

    w.open_property = open_property
    w.show_property = show_property
    w.finish_property = finish_property
    w.edit_sketch = edit_sketch
    w.pick_face_plane = pick_face_plane
    return w


def wait_builds(w, ms=0):
    """Waits until no build runs or is about to, those of the open property panel's previews
    included (a preview may build twice in a row, and one asked for starts on a timer), then
    pumps `ms` more milliseconds."""
    def idle():
        previewing = w.prop is not None and (w.prop._building or w.prop._preview_job is not None)
        return not w.builder.busy() and not previewing
    pump_until(w.app.root, idle, "the builds to end")
    pump(w.app.root, ms)


def pick(p, key, label):
    """Chooses `label` in the drop-down list of field `key` as the user does."""
    p.v[key].set(label)
    for w in _combos(p.v[key]._root):
        if str(w.cget("textvariable")) == str(p.v[key]):
            w.event_generate("<<ComboboxSelected>>")
            return
    raise AssertionError(key)


def _combos(widget):
    for c in widget.winfo_children():
        if c.winfo_class() == "TCombobox":
            yield c
        yield from _combos(c)
