"""The window modules stand in layers: a module imports only modules of its own layer or of a
layer below it, the library imports no window module, and no module calls another module's
private names. Read from the modules' sources (the bindings' imports and the package's Python
files), so a new upward import fails here before it closes a cycle at run time."""
import os
import re

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SRC = os.path.join(ROOT, "src", "kelmora")
PY = os.path.join(ROOT, "python", "kelmora")

# The window modules, bottom layer first. A module may import the modules of its own layer
# and of the layers below it.
LAYERS = [
    # The shared vocabulary: the language and its catalogues, the stored settings, the display
    # units, text fitting and shaping, the palette and the form fields (widgets), the project's
    # tables, its typed numbers and its checks.
    ("vocabulary", {"translations", "settings", "widgets", "project"}),
    # What draws or runs with the vocabulary alone: typefaces, the drawn look, the toolbar, the
    # view's camera and GL surface, the sketchers, the material library, the runs and the
    # starting projects.
    ("parts", {"fonts", "skin", "toolbar", "camera", "gpusurface", "shortcut", "sketcher", "sketchpad",
               "library", "shell", "runner", "templates"}),
    # The views and workspaces built of the parts.
    ("views", {"look", "viewer", "gpuside", "design", "drafting", "outline", "splash", "welcome", "tutorials",
               "preferences", "lookbook", "starter"}),
    # The workflow's step panels and the dialogs they open.
    ("steps", {"panels", "features", "keltunnel"}),
    # The main window, its command search and the program's start.
    ("window", {"app", "palette", "start"}),
]
LAYER = {name: i for i, (_, names) in enumerate(LAYERS) for name in names}

# Imports in the bindings: import("kelmora.x"), the import tables' {"kelmora.x", ...} rows and
# the shared layer's helpers that import a window module (gui::tr and gui::widgets()).
CPP_IMPORT = re.compile(r'\bimport\(\s*"(kelmora(?:\.\w+)*)"|\{\s*"(kelmora(?:\.\w+)*)"\s*,')
CPP_HELPERS = [(re.compile(r"\bgui::(?:tr|trc)\("), "kelmora.gui.translations"),
               (re.compile(r"\bgui::widgets\(\)"), "kelmora.gui.widgets")]
# A private name of a module reached through the module: import("kelmora.x").attr("_y"),
# {"kelmora.x", "_y", ...} and a name bound to the module (Obj m = import("kelmora.x")) then m.attr("_y").
PRIVATE = r'"(_[A-Za-z0-9]\w*)"'  # _name, never __dunder__
CPP_PRIVATE = re.compile(r'\bimport\(\s*"(kelmora(?:\.\w+)*)"\s*\)\s*\.attr(?:_or)?\(\s*' + PRIVATE +
                         r'|\{\s*"(kelmora(?:\.\w+)*)"\s*,\s*' + PRIVATE)
CPP_BOUND = re.compile(r'\b(?:Obj|auto)\s+(\w+)\s*=\s*import\(\s*"(kelmora(?:\.\w+)*)"\s*\)\s*[;,]')
PY_IMPORT = re.compile(r"^\s*(?:from\s+(kelmora(?:\.\w+)*)\s+import\s+([\w, ()]+)|import\s+(kelmora(?:\.\w+)*))",
                       re.M)


def module_names():
    """Every module of the package with a source folder: (dotted name, folder)."""
    out = {}
    for name in os.listdir(SRC):
        path = os.path.join(SRC, name)
        if name != "gui" and os.path.isdir(path):
            out["kelmora." + name] = path
    gui = os.path.join(SRC, "gui")
    for name in os.listdir(gui):
        if os.path.isdir(os.path.join(gui, name)):
            out["kelmora.gui." + name] = os.path.join(gui, name)
    return out


MODULES = module_names()


def module_of(dotted):
    """The package module a dotted import name lies in (kelmora.gui.x.y -> kelmora.gui.x), or None."""
    parts = dotted.split(".")
    name = ".".join(parts[:3] if parts[:2] == ["kelmora", "gui"] else parts[:2])
    return name if name in MODULES else None


def sources(folder):
    """(path, text without // comments) of a module's binding sources (its kernels hold no
    Python)."""
    for base, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d != "kernel"]
        for f in sorted(files):
            if f.endswith((".cpp", ".hpp")):
                path = os.path.join(base, f)
                with open(path, encoding="utf-8") as fh:
                    yield path, re.sub(r"//[^\n]*", "", fh.read())


def cpp_imports(text):
    names = {m.group(1) or m.group(2) for m in CPP_IMPORT.finditer(text)}
    names |= {target for pattern, target in CPP_HELPERS if pattern.search(text)}
    return {module_of(n) for n in names} - {None}


def cpp_private_calls(text):
    """(module, private name) of every call to a module's private name."""
    calls = {(m.group(1) or m.group(3), m.group(2) or m.group(4)) for m in CPP_PRIVATE.finditer(text)}
    calls |= {("kelmora.gui.widgets", n) for n in re.findall(r'\bgui::widgets\(\)\s*\.attr(?:_or)?\(\s*' + PRIVATE, text)}
    for bound in CPP_BOUND.finditer(text):
        var, module = bound.groups()
        for m in re.finditer(r"\b%s\s*\.attr(?:_or)?\(\s*" % re.escape(var) + PRIVATE, text):
            calls.add((module, m.group(1)))
    return {(module_of(m), name) for m, name in calls if module_of(m)}


def py_files():
    for base, _, files in os.walk(PY):
        for f in sorted(files):
            if f.endswith(".py"):
                yield os.path.join(base, f)


def py_imports(text):
    """(module, names imported from it) of a Python file's package imports."""
    out = []
    for m in PY_IMPORT.finditer(text):
        if m.group(3):
            out.append((m.group(3), ()))
        else:
            names = tuple(n.strip() for n in m.group(2).strip("() ").split(",") if n.strip())
            out.append((m.group(1), names))
    return out


def py_owner(path):
    rel = os.path.relpath(path, os.path.dirname(PY)).replace(os.sep, "/")[:-3].split("/")
    return ".".join(rel[:-1] if rel[-1] in ("__init__", "__main__") else rel)


def edges():
    """(importer, imported, where) of every import between two modules of the package."""
    out = []
    for name, folder in MODULES.items():
        for path, text in sources(folder):
            out += [(name, target, path) for target in cpp_imports(text) if target != name]
    for path in py_files():
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        owner = py_owner(path)
        for module, names in py_imports(text):
            targets = {module_of(module)} | {module_of(module + "." + n) for n in names}
            out += [(owner, t, path) for t in targets - {None, owner}]
    return out


def window_name(module):
    return module[len("kelmora.gui."):] if module.startswith("kelmora.gui.") else None


def upward(edge_list):
    """The imports that go up: from a window module to a higher layer, or from the library to
    a window module."""
    bad = []
    for src, dst, path in edge_list:
        s, d = window_name(src), window_name(dst)
        if d is None:
            continue
        if s is None and src != "kelmora.gui":
            bad.append((src, dst, path))
        elif s is not None and LAYER[d] > LAYER[s]:
            bad.append((src, dst, path))
    return bad


def test_every_window_module_has_a_layer():
    window = {window_name(m) for m in MODULES} - {None}
    assert window - set(LAYER) == set(), "place the new window module in a layer"
    assert set(LAYER) - window == set(), "a layer names a module that is gone"
    assert sum(len(names) for _, names in LAYERS) == len(LAYER), "a module in two layers"


def test_no_import_goes_up_a_layer():
    found = edges()
    # The reading finds the imports there are: the main window imports the step panels, the
    # library's drawing imports the part files, the package's start imports the window's.
    for edge in [("kelmora.gui.app", "kelmora.gui.panels"), ("kelmora.drawing", "kelmora.partfile"),
                 ("kelmora.gui", "kelmora.gui.start")]:
        assert edge in {(s, d) for s, d, _ in found}, edge
    bad = upward(found)
    assert bad == [], "\n".join("%s imports %s (%s)" % (s, d, os.path.relpath(p, ROOT)) for s, d, p in bad)


def test_no_module_calls_another_modules_private_names():
    bad = []
    for name, folder in MODULES.items():
        for path, text in sources(folder):
            bad += ["%s: %s.%s" % (os.path.relpath(path, ROOT), m, n)
                    for m, n in sorted(cpp_private_calls(text)) if m != name]
    for path in py_files():
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        owner = py_owner(path)
        for module, names in py_imports(text):
            if module_of(module) not in (None, owner):
                bad += ["%s: %s.%s" % (os.path.relpath(path, ROOT), module, n) for n in names if n.startswith("_")]
    assert bad == [], "\n".join(bad)


@pytest.mark.parametrize("text, imports, private", [
    ('Obj f = import("kelmora.gui.fonts").attr("ui_family");', {"kelmora.gui.fonts"}, set()),
    ('x = import("kelmora.gui.palette").attr("_elide")(t);', {"kelmora.gui.palette"}, {("kelmora.gui.palette", "_elide")}),
    ('Obj fonts = import("kelmora.gui.fonts");\nfonts.attr("_tk_families")(root);', {"kelmora.gui.fonts"},
     {("kelmora.gui.fonts", "_tk_families")}),
    ('const Bound kImports[] = {{"kelmora.partfile", "_in_plane_z0", "z0"}};', {"kelmora.partfile"},
     {("kelmora.partfile", "_in_plane_z0")}),
    ('Obj m = gui::tr("Mesh"); gui::widgets().attr("PAL");', {"kelmora.gui.translations", "kelmora.gui.widgets"}, set()),
    ('gui::widgets().attr("_mix")(a, b, 0.5);', {"kelmora.gui.widgets"}, {("kelmora.gui.widgets", "_mix")}),
    ('import("kelmora.plot").attr("_POLY2D"); import("kelmora.plot").attr("__doc__");', {"kelmora.plot"},
     {("kelmora.plot", "_POLY2D")}),
    ('// import("kelmora.gui.app") in a comment\nimport("kelmora.gui.viewer.frame");', {"kelmora.gui.viewer"}, set()),
    ('import("kelmora.png"); "kelmora_gui_"', set(), set()),
])
def test_the_reading_of_a_binding(text, imports, private):
    text = re.sub(r"//[^\n]*", "", text)
    assert cpp_imports(text) == imports and cpp_private_calls(text) == private


def test_an_upward_import_is_told():
    edge_list = [("kelmora.gui.widgets", "kelmora.gui.palette", "form.cpp"),  # vocabulary -> window
                 ("kelmora.plot", "kelmora.gui.translations", "frame.cpp"),   # library -> window
                 ("kelmora.gui.app", "kelmora.gui.widgets", "app.cpp"),       # down: fine
                 ("kelmora.gui.design", "kelmora.gui.drafting", "design.cpp")]  # one layer: fine
    assert [e[:2] for e in upward(edge_list)] == [("kelmora.gui.widgets", "kelmora.gui.palette"),
                                                  ("kelmora.plot", "kelmora.gui.translations")]
