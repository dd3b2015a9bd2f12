"""A stand-in main window for the command search: a real Tk menu bar (a File menu whose post
command fills "Open recent", a tear-off, a separator, a disabled entry, a blank entry, a
check entry, a disabled submenu, a cascade naming no widget, a menu whose post command
fails, a plain command on the bar), a toolbar row with the search field and a context
group, the settings, the icon set, and recording show_doc, show_shortcuts, set_theme and
log. `install_app_module` puts a stand-in of the main window's module (SHORTCUTS, keys) in
sys.modules."""
import sys
import tkinter as tk
import types

from kelmora.gui import toolbar, translations, widgets
from conftest import StandInApp
from skin_gallery import apply_look

SHORTCUTS = [
    ("Project", [("Ctrl+S", "Save the project"), ("Ctrl+Shift+S", "Save the project under a new name")]),
    ("View", [("Wheel", "Zoom the view"), ("Ctrl+K", "Search commands and help")]),
]


def install_app_module(monkeypatch):
    """The main window's module as the command search reads it: SHORTCUTS and keys."""
    mod = types.ModuleType("kelmora.gui.app")
    mod.SHORTCUTS = SHORTCUTS
    mod.KEY_WORDS = ("Ctrl", "Shift")
    seen = []

    def keys(text):
        seen.append(text)
        for word in mod.KEY_WORDS:
            text = text.replace(word, translations.tr(word))
        return text

    mod.keys = keys
    mod.seen = seen
    monkeypatch.setitem(sys.modules, "kelmora.gui.app", mod)
    return mod


class App(StandInApp):
    OWN = ("bar", "bar_menu", "body", "calls", "command_search", "edges", "file", "logs", "recent",
           "recent_files")

    def __init__(self, root, theme="light", settings=None, f=1.0):
        apply_look(root, theme, f=f)
        self.root = root
        self.settings = {"theme": theme} if settings is None else settings
        self.icons = widgets.Icons(root)
        self.calls = []
        self.logs = []
        self.recent_files = ["/tmp/a.kelmora", "/tmp/b.kelmora"]
        self._menus(root)
        self.bar = tk.Frame(root, background=widgets.PAL["chrome"])
        self.bar.pack(fill="x")
        self.context = toolbar.ToolGroup(self.bar, self.icons)
        self.context.pack(side="left")
        self.context.button("mesh", "Mesh", "mesh", lambda: self.calls.append("tool mesh"))
        self.context.menu("menu:Shapes", "Shapes", "part", [
            ("rect", "Rectangle", "rectangle", lambda: self.calls.append("tool rect")),
            ("circle", "Circle", "circle", lambda: self.calls.append("tool circle"))])
        from kelmora.gui import palette
        self.command_search = palette.CommandSearch(self, self.bar)
        self.command_search.frame.pack(side="right", padx=8, pady=4)
        self.body = tk.Frame(root, width=900, height=500, background=widgets.PAL["panel"])
        self.body.pack(fill="both", expand=True)
        root.bind("<Control-k>", lambda e: self.command_search.focus())

    def _menus(self, root):
        bar = tk.Menu(root, tearoff=0)
        root.configure(menu=bar)
        self.file = tk.Menu(bar, tearoff=1, postcommand=self._fill_recent)
        bar.add_cascade(label="File", menu=self.file)
        rec = self.calls.append
        self.file.add_command(label="New ...", accelerator="Ctrl+N", command=lambda: rec("new"))
        self.file.add_command(label="Save", accelerator="Ctrl+S", command=lambda: rec("save"))
        self.file.add_command(label="Save as ...", accelerator="Ctrl+Shift+S", command=lambda: rec("save as"))
        self.file.add_separator()
        self.recent = tk.Menu(self.file, tearoff=0)
        self.file.add_cascade(label="Open recent", menu=self.recent)
        self.file.add_command(label="   ", command=lambda: rec("blank"))
        self.file.add_command(label="Export results to CSV ...", state="disabled", command=lambda: rec("csv"))
        self.edges = tk.BooleanVar(root, value=False)
        view = tk.Menu(bar, tearoff=0)
        bar.add_cascade(label="View", menu=view)
        view.add_checkbutton(label="Show edges", variable=self.edges, command=lambda: rec("edges"))
        view.add_command(label="Fit the model in the view", accelerator="F", command=lambda: rec("fit"))
        locked = tk.Menu(view, tearoff=0)
        locked.add_command(label="Secret command", command=lambda: rec("secret"))
        view.add_cascade(label="Locked", menu=locked, state="disabled")
        bar.add_cascade(label="Broken")  # its -menu names no widget
        bar.tk.call(str(bar), "entryconfigure", bar.index("end"), "-menu", ".no.such.menu")
        failing = tk.Menu(bar, tearoff=0)
        failing.add_command(label="Never listed", command=lambda: rec("never"))
        failing.tk.call(str(failing), "configure", "-postcommand", "error boom")
        bar.add_cascade(label="Failing", menu=failing)
        bar.add_command(label="Solve", accelerator="F5", command=lambda: rec("solve"))
        self.bar_menu = bar

    def _fill_recent(self):
        self.recent.delete(0, "end")
        for path in self.recent_files:
            self.recent.add_command(label=path, command=lambda p=path: self.calls.append("open " + p))

    # -- what the command search calls ----------------------------------------------------
    def set_theme(self, theme):
        self.calls.append("theme " + theme)

    def show_shortcuts(self):
        self.calls.append("shortcuts")

    def show_doc(self, name, title, find=None):
        self.calls.append(("doc", name, title, find))

    def log(self, text, tag=None):
        self.logs.append((text, tag))
