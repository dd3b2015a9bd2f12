"""Every name a tutorial quotes is a label its window shows at that step: each tutorial walked
with "Do this step for me" in the real main window, in the window's language, and each quoted
name of the step's text looked for among the texts of the live widgets (labels, buttons,
menus and their entries, choices, tabs, tree rows and headings, the tips of buttons, the
dialogs the step's buttons open, and the part workspace's sketch tools), in every language."""
import re

import pytest

from kelmora.geometry import find_gmsh
from kelmora.gui import translations
from kelmora.gui.tutorials import TUTORIALS, TutorialWindow
from app_window_support import tree_texts, walk
from tk_support import pump, pump_until
from tutorial_support import table_label, table_tip, until_idle

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")

# A name in the quotation marks of any of the window's languages; an English single quote only
# where no letter touches it from outside ("the model's" is no quotation).
QUOTED = re.compile(r"(?<!\w)'([^'\n]+?)'(?!\w)|\"([^\"\n]+)\"|„([^“\n]+)“|«\s?([^»\n]+?)\s?»|「([^」\n]+)」"
                    r"|“([^”\n]+)”|‘([^’\n]+)’")


def quoted(text):
    return [next(g for g in m if g) for m in QUOTED.findall(text)]


def plain(text):
    """A label as read: no ellipsis, no accelerator mark, no-break spaces as spaces."""
    text = str(text).replace("\u00a0", " ").replace("&", "").replace("\u2026", "").replace("...", "")
    return re.sub(r"\s+", " ", text).strip()


@pytest.fixture
def tips(monkeypatch):
    """The tip of every widget given one, as widget path -> text, recorded as the tips are made."""
    from kelmora.gui import widgets
    made = {}

    class Recorded(widgets.Tooltip):
        def __init__(self, widget, text, *args, **kwargs):
            super().__init__(widget, text, *args, **kwargs)
            made[str(widget)] = text
    monkeypatch.setattr(widgets, "Tooltip", Recorded)
    return made


def live_texts(a, tutorial, tips):
    """The texts of every widget of the main window the user sees now (the tutorial window
    apart), the entries of its menus and the tips of its buttons."""
    out = []
    skip = str(tutorial)
    for w in walk(a.root):
        if str(w) == skip or str(w).startswith(skip + "."):
            continue
        cls = w.winfo_class()
        if cls == "Menu":
            end = w.index("end")
            for i in range(0 if end is None else end + 1):
                if w.type(i) not in ("separator", "tearoff"):
                    out.append(w.entrycget(i, "label"))
            continue
        if not w.winfo_ismapped():
            continue
        if str(w) in tips:
            out.append(tips[str(w)])
        whole = getattr(w, "_kx_whole", None)
        if whole:
            out.append(whole[0])
        if "text" in w.keys():
            out.append(w.cget("text"))
        if cls == "TCombobox":
            out += [str(v) for v in w.cget("values")]
        elif cls == "TNotebook":
            out += [w.tab(t, "text") for t in w.tabs()]
        elif cls == "Treeview":
            out += tree_texts(w) + [w.heading(c, "text") for c in ("#0", *w.cget("columns"))]
    for key, b in a.context.widgets.items():
        if b.winfo_exists() and b.winfo_ismapped():
            out += [translations.tr(t) for t in (table_tip(key), table_label(key)) if t]
    return {plain(t) for t in out if plain(t)}


def shown(name, texts):
    """Whether the name reads as a whole label, or as whole words of one (a label ends where a
    letter of a Latin script does); a menu's path "Circle > Circle" part by part."""
    parts = [plain(p) for p in name.split(">")] if ">" in name else [plain(name)]
    latin = re.compile(r"[A-Za-z\u00c0-\u024f]")

    def one(part):
        head = r"(?<!\w)" if latin.match(part[:1]) else ""
        tail = r"(?!\w)" if latin.match(part[-1:]) else ""
        said = re.compile(head + re.escape(part) + tail)
        return any(said.search(t) for t in texts)
    return all(one(p) for p in parts)


def toplevels(a):
    return {str(x): x for x in walk(a.root) if str(x.winfo_toplevel()) == str(x) and str(x) != "."}


def opened(a, tutorial, tips, text):
    """The texts of the dialogs the step's text sends to: each button in sight whose label
    ends in an ellipsis (it opens a dialog) and that the text names is pressed, what opens is
    read and closed again."""
    texts, faults = set(), []
    buttons = [b for b in walk(a.root) if b.winfo_class() == "TButton" and b.winfo_ismapped()
               and not str(b).startswith(str(tutorial) + ".") and re.search(r"(\.\.\.|\u2026)\s*$", str(b.cget("text")))
               and plain(b.cget("text")) and plain(b.cget("text")) in text]
    for b in buttons:
        before = set(toplevels(a))

        def read_and_close():
            # A dialog waits for its window to close: read it, then close it from within, even
            # where reading it failed (the failure is the test's, not a dialog left waiting).
            try:
                texts.update(live_texts(a, tutorial, tips))
            except Exception as e:
                faults.append(repr(e))
            finally:
                for path, x in toplevels(a).items():
                    if path not in before and path != str(tutorial) and x.winfo_exists():
                        x.destroy()
        a.root.after(600, read_and_close)
        b.invoke()
        pump(a.root, 700)
    assert not faults, faults
    return texts


def sketch_texts(a, tutorial, tips):
    """The part workspace's sketch tools as its bar shows them while a sketch is open: a step
    drawn for the user by "Do this step for me" passes the sketch without opening it."""
    ws = getattr(a.panel, "ws", None)
    if ws is None or getattr(ws, "mode", None) != "model":
        return set()
    ws.show_tab("sketch")
    pump(a.root, 80)
    try:
        return live_texts(a, tutorial, tips)
    finally:
        ws.show_tab("features")
        pump(a.root, 80)


def own_names(tutorial):
    """The names the tutorial gives its shapes and boundaries, which the user types or picks
    in the view: quoted as names, not as labels of the window."""
    final = tutorial["template"]()
    names = {f.get("name", "") for f in final["geometry"].get("features", [])}
    names |= set(final.get("bcs", {}))
    names |= {r.get("boundary", "") for r in final.get("mesh", {}).get("refine", [])}
    return {n.replace("_", " ") for n in names if n} | {n for n in names if n}


def index_of(name):
    return next(i for i, t in enumerate(TUTORIALS) if t["id"] == name)


@pytest.mark.spread
@pytest.mark.parametrize("code", ["en", "de", "fr", "es", "it", "pt", "ja", "zh", "hi", "kn"])
@pytest.mark.parametrize("tid", [t["id"] for t in TUTORIALS])
def test_every_quoted_name_is_a_live_label_of_its_step(root, tips, make_app, boxes, monkeypatch, code, tid):
    from tkinter import messagebox
    # A button the text names may ask first (Add ... before a mesh exists): the walk declines,
    # and the step's own work is done by "Do this step for me".
    for ask in ("askyesno", "askokcancel", "askyesnocancel", "askretrycancel"):
        monkeypatch.setattr(messagebox, ask, lambda *a, **k: False)
    root.geometry("1280x900+0+0")
    translations.set_language(code)
    try:
        a = make_app(language=code)
        t = TUTORIALS[index_of(tid)]
        own = own_names(t)
        w = TutorialWindow(a, index_of(tid))
        working = {translations.tr("Meshing ..."), translations.tr("Solving ...")}
        missing, checked = [], 0
        for i, st in enumerate(t["steps"]):
            pump(a.root, 80)
            said = translations.tr(st["text"])
            texts = live_texts(a, w, tips) | opened(a, w, tips, said)
            w.do_step()
            pump(a.root, 80)
            until_idle(a)
            pump_until(a.root, lambda: w.done.cget("text") not in working, "the step's end said", timeout=240)
            texts |= live_texts(a, w, tips) | sketch_texts(a, w, tips)
            for name in quoted(said):
                if name in own:
                    continue
                checked += 1
                if not shown(name, texts):
                    missing.append((i + 1, st["step"], name))
            if i + 1 < len(t["steps"]):
                w.go(1)
        assert not missing, missing
        assert boxes == []
    finally:
        translations.set_language("en")
