"""A stand-in of the main window for the design workspace: a real Tk root with the toolbar's
step-command row (a real `ToolGroup`), the navigator's segmented switch (a real
`Segmented`) above its outline area, the stage with the real `Viewer` and the status bar;
the App operations the workspace calls are built as the main window's Parts describe them,
and each call is written to `calls` as (name, arguments). The sketch editor and drawing
sheet stand-ins hold the members the workspace uses."""
import json
import tkinter as tk
from tkinter import ttk

import numpy as np

from kelmora.gui import project, toolbar, widgets
from kelmora.gui import viewer as V
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import event_time, pump, pump_until


class App(StandInApp):
    OWN = ("calls", "hints", "nav", "outline", "outline_owner", "outline_title", "search", "search_frame",
           "status_mid", "record", "names")

    def __init__(self, root, theme="light", dim=3, gl=None):
        apply_look(root, theme)
        root.geometry("1100x700+0+0")
        self.root = root
        # Drawn with Matplotlib: OpenGL surfaces are the OpenGL tests' own (Xvfb holds few).
        self.settings = {"view": {"renderer": "matplotlib"}}
        self.icons = widgets.Icons(root)
        self.project = project.new_project("static", dim)
        self.project["geometry"]["source"] = "build"
        self.calls = []
        self.hints = []
        self.search = ""
        self.panel = None
        self._context_owner = None
        self.outline_owner = None
        top = ttk.Frame(root, style="Chrome.TFrame")
        top.pack(side="top", fill="x")
        self.context = toolbar.ToolGroup(top, self.icons)
        self.context.pack(side="left")
        nav = ttk.Frame(root, style="Nav.TFrame", width=260)
        nav.pack(side="left", fill="y")
        nav.pack_propagate(False)
        self.nav = nav
        self.modes = toolbar.Segmented(nav, self.icons)
        self.search_frame = ttk.Frame(nav, style="Nav.TFrame")
        self.search_frame.pack(side="top", fill="x")
        self.outline_title = ttk.Label(nav, text="", style="Nav.TLabel")
        self.outline_title.pack(side="top", anchor="w")
        self.outline = ttk.Frame(nav, style="Nav.TFrame")
        self.outline.pack(side="top", fill="both", expand=True)
        self.status_mid = ttk.Label(root, text="", style="Status.TLabel")
        self.status_mid.pack(side="bottom", fill="x")
        self.stage_body = ttk.Frame(root)
        self.stage_body.pack(side="left", fill="both", expand=True)
        self.viewer = V.Viewer(self.stage_body, view=self.settings["view"], on_status=self.hint,
                               icons=self.icons)
        self.viewer.pack(fill="both", expand=True)
        self._stage_widget = None
        if gl is not None:
            self.viewer.gl_wanted = lambda: gl

    # -- recorders and the hooks the workspace borrows the window through ----------------
    def record(self, name, *args):
        self.calls.append((name, args))

    def names(self):
        return [c[0] for c in self.calls]

    def hint(self, text):
        self.hints.append(text)
        try:
            self.status_mid.configure(text=text)
        except tk.TclError:
            pass

    def changed(self, field=None):
        self.record("changed")

    def search_text(self):
        return self.search

    def set_context(self, items, owner=None):
        self.record("set_context", items, owner)
        self.context.clear()
        for item in items:
            if item is None:
                self.context.separator()
            elif len(item) == 5 and isinstance(item[3], list):
                self.context.menu(*item)
            else:
                self.context.button(*item)
        self._context_owner = owner

    def set_modes(self, choices, current="", on_change=None):
        self.record("set_modes", choices, current)
        self.modes.set(choices, current)
        if on_change is not None:
            self.modes.on_change = on_change
        if choices:
            if not self.modes.winfo_manager():
                self.modes.pack(side="top", fill="x", before=self.search_frame)
        else:
            self.modes.pack_forget()

    def set_command_bar(self, bar):
        self.record("set_command_bar", bar)
        if bar is None:
            if self._context_owner is not None:
                self.set_context([])
                self._context_owner = None
            self.set_modes(None)

    def show_in_stage(self, widget):
        self.record("show_in_stage", widget)
        if self._stage_widget is not None and self._stage_widget is not widget:
            try:
                self._stage_widget.pack_forget()
            except tk.TclError:
                pass
        self._stage_widget = widget
        if widget is None:
            if not self.viewer.winfo_manager():
                self.viewer.pack(fill="both", expand=True)
        else:
            self.viewer.pack_forget()
            widget.pack(fill="both", expand=True)

    def outline_frame(self, owner, title):
        self.record("outline_frame", owner, title)
        for w in self.outline.winfo_children():
            w.destroy()
        self.outline_owner = owner
        self.outline_title.configure(text=title)
        return self.outline

    def release_outline(self, owner):
        self.record("release_outline", owner)
        if self.outline_owner is owner:
            self.outline_owner = None


class Panel:
    """The Geometry step panel as the workspace sees it: its `app`, its workspace `ws`, save()
    and refresh(), which closes the workspace and opens a new one as the step panel does when
    the step is shown again."""

    def __init__(self, app):
        self.app = app
        self.ws = None

    def save(self):
        self.app.record("save")

    def refresh(self):
        from kelmora.gui import design
        self.app.record("refresh")
        if self.ws is not None:
            self.ws.close()
        self.ws = design.Workspace(self)
        self.ws.open(None)


class Editor(ttk.Frame):
    """The sketch editor's members the workspace uses."""

    def __init__(self, master):
        super().__init__(master)
        self.tool_name = "select"
        self.show_relations = True
        self.calls = []
        self.finished = False

    def set_tool(self, key):
        self.calls.append(("set_tool", key))
        self.tool_name = key

    def toggle_construction(self):
        self.calls.append(("toggle_construction",))

    def redraw(self):
        self.calls.append(("redraw",))

    def finish(self):
        self.calls.append(("finish",))
        self.finished = True


class Sheet(ttk.Frame):
    """The drawing sheet's members the workspace and its drawing commands use."""

    def __init__(self, master):
        super().__init__(master)
        self.calls = []

    def update_sheet(self):
        self.calls.append(("update_sheet",))

    def start_section(self):
        self.calls.append(("start_section",))

    def start_dimension(self):
        self.calls.append(("start_dimension",))

    def start_detail(self, shape):
        self.calls.append(("start_detail", shape))

    def export(self, ext):
        self.calls.append(("export", ext))

def shows_stored_part(a):
    """Whether the main window's view shows the part built from the features as they are
    stored: the very mesh the builder keeps for ws.geometry(), not a preview drawn before OK
    nor a part an earlier build made."""
    ws, solid = getattr(a.panel, "ws", None), a.viewer._solid
    if ws is None or solid is None:
        return False
    # By the features alone: the quality word of the key follows the renderer, which may
    # have changed since the build was asked for.
    stored = json.loads(ws.builder.key(ws.geometry()))[0]
    return any(mm is solid["mm"] and json.loads(k)[0] == stored for k, mm in list(ws.builder.cache.items()))


def click_view(v, p, check=None):
    """Clicks the view where the model point p is drawn, as a user clicks it; check(widget,
    x, y), when given, is asked first about the place."""
    w = v.gl if v.gl_active else v.canvas.get_tk_widget()

    # Where p is drawn once the view's size has settled: a size still changing (the
    # inspector's new panel laid out on a busy machine) moves the picture under the pointer.
    def settled():
        size = (w.winfo_width(), w.winfo_height())
        pump(w, 40)
        return size == (w.winfo_width(), w.winfo_height())

    def at():
        pump_until(w, settled, "the view's size to settle")
        x, y = v._project_px(np.array([p], float))[0]
        return int(x), int(w.winfo_height() - y)

    x, y = at()
    w.event_generate("<Motion>", x=x, y=y)
    w.update()
    x, y = at()                       # the pointer's hint may have moved the layout
    if check:
        check(w, x, y)
    t = event_time()
    w.event_generate("<Motion>", x=x, y=y)
    w.event_generate("<ButtonPress-1>", x=x, y=y, time=t)
    w.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + 40)
    w.update()


def box(name="plate", dx=0.1, dy=0.05, dz=0.02, op="add", **at):
    p = {"x": 0, "y": 0, "z": 0, "dx": dx, "dy": dy, "dz": dz}
    p.update(at)
    return {"name": name, "kind": "box", "op": op, "params": p}


class PropertyPanel:
    """A stand-in of the feature property panel with its interface: the record f edited in
    place, `index`, `new`, the sketch rows opening the editor, OK and Cancel."""

    def __init__(self, ws, f, index, new):
        self.ws, self.f, self.index, self.new = ws, f, index, new
        self.built = 0

    def sketch_keys(self):
        from kelmora import partfile
        kind = self.f["kind"]
        q = self.f.get("params", {})
        if kind == "sweep":
            return ["sketch", "path"]
        if kind == "loft":
            return ["sections.%d" % i for i in range(len(q.get("sections") or []))]
        return ["sketch"] if kind in partfile.SKETCH_KINDS else []

    def get_sketch(self, key):
        q = self.f["params"]
        if key.startswith("sections."):
            return q["sections"][int(key.split(".")[1])]
        return q[key]

    def set_sketch(self, key, sk):
        q = self.f["params"]
        if key.startswith("sections."):
            q["sections"][int(key.split(".")[1])] = sk
        else:
            q[key] = sk

    def sketch_title(self, key):
        return "%s: %s" % (self.f["name"], key)

    def build(self, parent):
        from tkinter import ttk
        self.built += 1
        self.name = tk.StringVar(parent, self.f["name"])
        ttk.Entry(parent, textvariable=self.name).pack(fill="x")
        self.rows = {}
        for key in self.sketch_keys():
            b = ttk.Button(parent, text="Sketch " + key, command=lambda k=key: self.edit_sketch(k))
            b.pack(fill="x")
            self.rows[key] = b
        self.ok_button = ttk.Button(parent, text="OK", command=self.ok)
        self.ok_button.pack(side="left")
        self.cancel_button = ttk.Button(parent, text="Cancel", command=self.cancel)
        self.cancel_button.pack(side="left")

    def edit_sketch(self, key):
        import copy

        def done(result):
            if result is not None:
                self.set_sketch(key, result)
            if self.ws.prop is self:
                self.ws.show_property()

        self.ws.edit_sketch(copy.deepcopy(self.get_sketch(key)), self.sketch_title(key), self.index, done)

    def ok(self):
        self.f["name"] = self.name.get()
        self.ws.finish_property(self.f)

    def cancel(self):
        self.ws.finish_property(None)

    def sketch_on_face(self, key):
        def on_plane(name):
            self.index += 1
            sk = self.get_sketch(key)
            sk["plane"], sk["offset"] = name, 0.0
            self.ws.show_property()
            self.edit_sketch(key)

        self.ws.pick_face_plane(self.index, on_plane)
