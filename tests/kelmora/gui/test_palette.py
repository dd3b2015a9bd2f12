"""The command search: records and scoring, the commands of a real menu bar and toolbar
group, help topics, the search field, its floating list, and running the chosen entry."""
import gc
import time
import tkinter as tk

import pytest

from kelmora import guides
from kelmora.gui import palette as P
from kelmora.gui import translations, widgets
from palette_support import App, install_app_module
from tk_support import grab, hex_at, pump, pump_until


@pytest.fixture(autouse=True, scope="module")
def collect_here():
    """What the window tests leave behind is collected on Tk's thread, after the module."""
    yield
    gc.collect()


@pytest.fixture(autouse=True)
def collect_before():
    gc.collect()  # the previous test's stand-ins, released by pytest after its teardown


@pytest.fixture
def app_module(monkeypatch):
    return install_app_module(monkeypatch)


@pytest.fixture
def new_app(root, keep_look, app_module):
    """Makes stand-in main windows; they and their fields refer to each other, so they are
    freed at the end, on Tk's thread, never by a collection in another thread."""
    made = []

    def make(theme="light", f=1.0):
        made.append(App(root, theme, f=f))
        return made[-1]
    yield make
    root.destroy()
    # Undo the references between the stand-ins and their fields, so that the Tk interpreter
    # is freed by reference counting on this thread (a later collection in another thread
    # would free it there, which Tcl does not allow).
    for a in made:
        field = a.__dict__.get("command_search")
        if field is not None:
            field.__dict__.clear()
        a.__dict__.clear()
    made.clear()
    gc.collect()


@pytest.fixture
def app(root, new_app):
    a = new_app()
    pump(root, 50)
    return a


def cmd(label, path="", **kw):
    return P.Command(label, path, lambda: None, **kw)


# ---- records, scoring, ranking ---------------------------------------------------------

@pytest.mark.parametrize("label, path, query, want", [
    ("Géométrie", "", "geometrie", 9.91),
    ("Generate mesh", "Mesh", "mesh", 6.87),
    ("Generate mesh", "Mesh", "gen", 9.87),
    ("Generate mesh", "Mesh", "gm", 5.87),
    ("Generate mesh", "Mesh", "gnrt", 2.42),
    ("Generate mesh", "Mesh", "gx", 0),
    ("Save", "File", "file", 0),
    ("Save", "File", "file save", 12.46),
    ("Save as ...", "File", "save as", 16.93),
    ("Save as ...", "File", "as save", 16.93),
    ("Save as \u2026", "File", "SAVE AS", 16.93),
    ("Export results to VTK (ParaView) ...", "File", "para", 6.68),
    ("Export results to VTK (ParaView) ...", "File", "ertv", 5.68),
    ("Solve", "Run", "", 1.0),
    ("Solve", "Run", "...", 1.0),
])
def test_score(label, path, query, want):
    assert P.score(cmd(label, path), query) == pytest.approx(want, abs=1e-9)


def test_command_record_keys_and_words():
    c = P.Command("Save as ...", "File", print, "Ctrl+Shift+S", "save", words="ignored")
    assert c.key == "File|Save as ..." and c.words == "save as  file" and c.help is False
    assert "words" not in repr(c) and "key='File|Save as ...'" in repr(c)
    assert P.Command("Light", "Preferences", print, key="theme|light").key == "theme|light"
    assert P.ROWS == 9 and P.RECENT_MAX == 6 and len(P.MENU_ICONS) == 22
    assert P.MENU_ICONS["Save as ..."] == "save" and list(P.MENU_ICONS)[0] == "Start a new drawing"


def test_ranked_order_help_and_ties():
    a, b, b2 = cmd("Save as ...", "File"), cmd("Save", "File"), cmd("Save", "File")
    h = cmd("Saving files", "Help", help=True)
    r = P.ranked([a, b, b2, h], " sav ")
    assert [c for _, c in r] == [b, b2, a, h]
    assert r[0][1] is b and r[1][1] is b2
    assert r[3][0] == pytest.approx(0.8 * 9.88 - 0.5)
    assert [c for _, c in P.ranked([a, h], "s")] == [a]
    assert P.ranked([a, b, h], "  ") == [(1.0, a), (1.0, b)]


# ---- what is collected ----------------------------------------------------------------

def test_menus_toolbar_and_theme_switches(app):
    app.recent_files = ["/tmp/c.kelmora"]  # the post command fills the submenu now
    got = P.collect(app)
    commands = [c for c in got if not c.help]
    rows = [(c.label, c.path, c.accel, c.icon, c.key) for c in commands]
    assert rows == [
        ("New ...", "File", "Ctrl+N", "new", "File|New ..."),
        ("Save", "File", "Ctrl+S", "save", "File|Save"),
        ("Save as ...", "File", "Ctrl+Shift+S", "save", "File|Save as ..."),
        ("/tmp/c.kelmora", "File > Open recent", "", None, "File > Open recent|/tmp/c.kelmora"),
        ("Show edges", "View", "", None, "View|Show edges"),
        ("Fit the model in the view", "View", "F", "fit", "View|Fit the model in the view"),
        ("Solve", "", "F5", "solve", "|Solve"),
        ("Mesh", "Toolbar", "", "mesh", "tool|mesh"),
        ("Rectangle", "Toolbar > Shapes", "", "rectangle", "tool|rect"),
        ("Circle", "Toolbar > Shapes", "", "circle", "tool|circle"),
        ("Use the dark theme", "Preferences", "", "settings", "theme|dark"),
        ("Use the high-contrast theme", "Preferences", "", "settings", "theme|contrast"),
    ]
    # Help topics come last, all of them marked.
    first_help = len(commands)
    assert all(c.help for c in got[first_help:]) and len(got) > first_help + 10
    # Each record runs its own entry: the check entry toggles, the submenu's opens its file.
    commands[4].run()
    commands[3].run()
    commands[8].run()
    commands[10].run()
    assert app.edges.get() is True
    assert app.calls == ["edges", "open /tmp/c.kelmora", "tool rect", "theme dark"]


def test_disabled_entries_and_submenus_are_not_offered(app):
    labels = [c.label for c in P.collect(app)]
    assert "Export results to CSV ..." not in labels
    assert "Secret command" not in labels  # under a disabled submenu
    assert "Never listed" not in labels    # its menu's post command fails
    app.file.entryconfigure("Export results to CSV ...", state="normal")
    assert "Export results to CSV ..." in [c.label for c in P.collect(app)]
    out = []
    P.menu_commands(app.root, tk.Menu(app.root), [], out)
    assert out == []


@pytest.mark.parametrize("theme, offered", [
    ("dark", ["light", "contrast"]), (None, ["dark", "contrast"]),
    ("sepia", ["light", "dark", "contrast"]), ("contrast", ["light", "dark"]),
])
def test_theme_switches(app, theme, offered):
    app.settings.clear()
    if theme:
        app.settings["theme"] = theme
    keys = [c.key for c in P.collect(app) if c.key.startswith("theme|")]
    assert keys == ["theme|" + t for t in offered]


def test_no_menu_bar_and_failing_help_keep_the_commands(app, app_module):
    app.root.configure(menu="")
    app_module.keys = None  # calling it fails: no help topics at all
    got = P.collect(app)
    assert [c.key for c in got] == ["tool|mesh", "tool|rect", "tool|circle", "theme|dark", "theme|contrast"]


# ---- help topics ------------------------------------------------------------------------

GUIDE = """# Title
Intro with **bold in the middle** of a line.
**Before any heading.**
## 1. Getting started
| Item | Meaning |
|---|:--:|
| `Mesh.rectangle` | a grid |
| **Bold** cell | x |
| Mesh.rectangle | again |
- **Load cases:** text
* **ab** too short
1. **Numbered** no
### Not a section
```
## 2. Hidden
| hidden | row |
```
## 3.Tight
**Under tight** text
""" + "**" + "x" * 80 + ":**\n" + "**" + "y" * 81 + "**\n"


def test_topics_of_a_guide(monkeypatch):
    monkeypatch.setattr(guides, "read_document", lambda name: GUIDE)
    assert P._topics("G.md") == [
        ("Before any heading", "", "**Before any heading"),
        ("Getting started", "", "## 1. Getting started"),
        ("Mesh.rectangle", "1. Getting started", " `Mesh.rectangle` "),
        ("Bold cell", "1. Getting started", " **Bold** cell "),
        ("Mesh.rectangle", "1. Getting started", " Mesh.rectangle "),
        ("Load cases", "1. Getting started", "**Load cases"),
        ("Tight", "", "## 3.Tight"),
        ("Under tight", "3.Tight", "**Under tight"),
        ("x" * 80, "3.Tight", "**" + "x" * 80),
    ]
    monkeypatch.setattr(guides, "read_document", lambda name: "```\n## 1. Never closed\n")
    assert P._topics("G.md") == []


def test_help_records(app, app_module, monkeypatch):
    long_topic = "z" * 91
    texts = {"CAPABILITIES.md": "## 4. Limits\n| " + "w" * 90 + " | x |\n| " + long_topic + " | y |\n",
             "CHEATSHEET.md": "## 2. Meshes\n**Mesh.rectangle** makes a grid\n"}
    monkeypatch.setattr(guides, "read_document", lambda name: texts[name])
    from kelmora.gui import tutorials
    got = P.help_topics(app)
    assert all(c.help for c in got)
    keys = [c for c in got if c.key.startswith("help|key|")]
    assert [(c.label, c.path, c.accel, c.icon, c.key) for c in keys[:2]] == [
        ("Save the project", "Help > Mouse and keyboard shortcuts", "Ctrl+S", "help", "help|key|Save the project"),
        ("Save the project under a new name", "Help > Mouse and keyboard shortcuts", "Ctrl+Shift+S", "help",
         "help|key|Save the project under a new name")]
    assert "Wheel" in app_module.seen
    tuts = [c for c in got if c.key.startswith("help|tutorial|")]
    assert len(tuts) == len(tutorials.TUTORIALS) and tuts[0].key == "help|tutorial|0"
    assert tuts[0].path == "Help > Tutorials" and tuts[0].icon == "examples"
    guide = [c for c in got if c.key.startswith("help|C")]
    assert [(c.label, c.path) for c in guide] == [
        ("Limits", "Help > Abilities and results"),
        ("w" * 90, "Help > Abilities and results > Limits"),
        ("z" * 87 + "...", "Help > Abilities and results > Limits"),
        ("Meshes", "Help > Coding cheat sheet"),
        ("Mesh.rectangle", "Help > Coding cheat sheet > Meshes"),
    ]
    assert guide[4].key == "help|CHEATSHEET.md|**Mesh.rectangle"
    guide[4].run()
    keys[0].run()
    assert app.calls == [("doc", "CHEATSHEET.md", "Coding cheat sheet", "**Mesh.rectangle"), "shortcuts"]


def test_help_topics_of_the_real_guides(app):
    got = P.help_topics(app)
    cheat = [c for c in got if c.key.startswith("help|CHEATSHEET.md|## ")]
    assert cheat and all(c.path == "Help > Coding cheat sheet" for c in cheat)
    cheat[0].run()
    assert app.calls[-1][:3] == ("doc", "CHEATSHEET.md", "Coding cheat sheet")
    assert app.calls[-1][3] in guides.read_document("CHEATSHEET.md")


def test_topics_of_the_english_guides_say_so_in_another_language(app):
    # Listed in a German search with nothing to tell that the guides are English.
    translations.set_language("de")
    try:
        got = P.help_topics(app)
    finally:
        translations.set_language("en")
    cheat = [c for c in got if c.key.startswith("help|CHEATSHEET.md|## ")]
    assert cheat and all(c.path == "Hilfe > Programmier-Spickzettel (auf Englisch)" for c in cheat), \
        cheat[0].path
    keys = [c for c in got if c.key.startswith("help|key|")]
    assert keys and not any("Englisch" in c.path for c in keys)


# ---- the field --------------------------------------------------------------------------

def test_field_at_rest(app):
    s = app.command_search
    assert s.var.get() == "Search commands and help  Ctrl+K" and s.hint_on and s.query() == ""
    assert s.pop is None and s.focused is False and s.level == 0
    assert s.entry.cget("foreground") == widgets.PAL["muted"]
    base = abs(int(tk.font.nametofont("TkDefaultFont").actual("size")))
    assert s.f_label.actual("size") == base and s.f_small.actual("size") == max(base - 1, 7)
    assert s.frame.winfo_reqheight() == 40 and s.frame.winfo_reqwidth() == s._width()
    assert P.CommandSearch.__doc__ == "The search field in the toolbar and its list of results."


def test_field_hint_names_the_keys_in_the_window_language(new_app):
    # The German hint once read "Befehle und Hilfe suchen  Ctrl+K" beside menus saying "Strg".
    translations.set_language("de")
    try:
        s = new_app().command_search
        assert s.var.get() == "Befehle und Hilfe suchen  Strg+K" and s.hint_on
    finally:
        translations.set_language("en")


class Proportional:
    """A font whose texts are `per` pixels a character wide."""

    def __init__(self, per):
        self.per = per

    def measure(self, text):
        return self.per * len(text)


@pytest.mark.parametrize("code, per", [("fr", 9), ("pt", 9), ("en", 9), ("fr", 5)])
def test_the_hint_keeps_its_key_whole_in_the_field(new_app, code, per):
    # At its widest the field was too narrow for the French hint at 1280 pixels, and "Ctrl+K"
    # was cut: the short hint comes with the key where the long one does not fit.
    translations.set_language(code)
    try:
        s = new_app().command_search
        s.f_label = Proportional(per)
        s._hint(False)
        s._hint(True)
        shown = s.var.get()
        assert shown.endswith("  Ctrl+K")
        room = s._width() - 0.95 * widgets.px(30) - widgets.px(10)
        assert s.f_label.measure(shown) <= room
        full = translations.tr("Search commands and help") + "  Ctrl+K"
        assert shown == (full if s.f_label.measure(full) <= room else translations.tr("Search") + "  Ctrl+K")
    finally:
        translations.set_language("en")


class Measure:
    def __init__(self, width):
        self.width = width

    def measure(self, text):
        if self.width is None:
            raise tk.TclError("no font")
        return self.width


@pytest.mark.parametrize("need, want", [(150, 210), (250, 302), (320, 340), (None, 282)])
def test_field_width(app, need, want):
    s = app.command_search
    s.f_label = Measure(need)
    assert s._width() == want


def test_compact_levels(app):
    s = app.command_search
    for level, width, hint in ((1, 112, "Search"), (3, 104, "Search"), (9, 96, "Search"),
                               (-2, s._width(), "Search commands and help  Ctrl+K")):
        s.set_compact(level)
        assert s.frame.winfo_reqwidth() == width and s.var.get() == hint
    s.focus()
    s.entry.insert(0, "mesh")
    s.set_compact(2)
    assert s.var.get() == "mesh" and s.frame.winfo_reqwidth() == 104
    img = s._pill_img
    s.set_compact(2)
    assert s._pill_img is img


def test_scale_each_term_on_its_own(new_app):
    a = new_app(f=1.25)
    s = a.command_search
    s.f_label = Measure(250)
    assert s._width() == 250 + 38 + 28  # px(30) + px(22), not px(52)


# ---- the list -----------------------------------------------------------------------------

def labels(s):
    return [c.label for c in s.shown]


def take_keyboard(s):
    """focus() as Ctrl+K does it, then the keyboard for real, so that keys reach the entry."""
    s.focus()
    s.entry.focus_force()
    pump(s.app.root, 30)


def test_typing_ranks_and_return_runs_after_closing(app):
    s = app.command_search
    take_keyboard(s)
    assert s.focused and s.pop is not None and s.var.get() == ""
    s.entry.insert("end", "sav")
    assert labels(s)[:2] == ["Save", "Save as ..."]
    start = time.monotonic()
    s.entry.event_generate("<Return>")
    assert s.pop is None and s.hint_on and app.calls == []
    while not app.calls and time.monotonic() - start < 2:
        pump(app.root, 1)
    assert app.calls == ["save"] and time.monotonic() - start >= 0.03
    assert app.settings["palette_recent"] == ["File|Save"]


def test_recent_commands_first_at_most_six(app):
    s = app.command_search
    order = ["tool|mesh", "View|Show edges", "File|New ...", "|Solve", "tool|rect", "tool|circle",
             "help|key|Zoom the view"]
    for key in order:
        s.focus()
        s.shown = [c for c in s.commands if c.key == key]
        s.sel = 0
        s.run_selected()
        pump(app.root, 40)
    assert app.settings["palette_recent"] == list(reversed(order))[:6]
    s.focus()
    assert [c.key for c in s.shown[:6]] == list(reversed(order))[:6]
    assert s.shown[0].help  # a help topic run recently shows with nothing typed
    assert not any(c.help for c in s.shown[6:])
    # Keys of menu entries remembered in another language match nothing and are skipped.
    s.close()
    app.settings["palette_recent"] = ["Fichier|Enregistrer", "theme|dark", "File|Save"]
    s.focus()
    assert [c.key for c in s.shown[:2]] == ["theme|dark", "File|Save"]
    # Repeats and a long hand-edited list: the key run goes first, the first six are kept.
    app.settings["palette_recent"] = ["a", "File|Save", "b", "a", "c", "d", "e", "f"]
    s.shown = [c for c in s.commands if c.key == "File|Save"]
    s.sel = 0
    s.run_selected()
    assert app.settings["palette_recent"] == ["File|Save", "a", "b", "a", "c", "d"]


def test_keys_wheel_pointer_and_click(app):
    s = app.command_search
    take_keyboard(s)
    n = len(s.shown)
    assert n > P.ROWS
    for _ in range(P.ROWS):
        s.entry.event_generate("<Down>")
    assert (s.sel, s.top) == (9, 1)
    s.entry.event_generate("<Prior>")
    assert (s.sel, s.top) == (0, 0)
    s.entry.event_generate("<Up>")
    assert (s.sel, s.top) == (0, 0)
    s.entry.event_generate("<Next>")
    assert (s.sel, s.top) == (9, 1)
    c = s.canvas
    c.event_generate("<MouseWheel>", delta=-120, x=20, y=20)
    assert (s.sel, s.top) == (9, 2)
    c.event_generate("<Button-4>", x=20, y=20)
    c.event_generate("<Button-4>", x=20, y=20)
    assert (s.sel, s.top) == (8, 0)
    pump(app.root, 20)
    c.event_generate("<Motion>", x=30, y=5)  # the top margin is no row
    assert s.sel == 8
    c.event_generate("<Motion>", x=30, y=6 + 40 + 10)
    assert s.sel == 1
    want = s.shown[1]
    c.event_generate("<ButtonPress-1>", x=30, y=6 + 40 + 10)  # the list is gone before the release
    assert s.pop is None
    pump_until(app.root, lambda: app.calls, "the command to run (30 ms after the list closed)")
    assert app.calls == ["save"] and want.label == "Save"


def test_no_match(app):
    s = app.command_search
    take_keyboard(s)
    s.entry.insert("end", "qqqzz")
    pump(app.root, 20)
    assert s.shown == [] and s.pop.winfo_height() == 40 + 12 + 2
    assert s.canvas.itemcget(s.canvas.find_all()[0], "text") == "No command matches"
    assert s.move(1) == "break" and (s.sel, s.top) == (0, 0)
    s.canvas.event_generate("<MouseWheel>", delta=-120, x=20, y=20)
    assert (s.sel, s.top) == (0, 0) and s._row_at(20) is None
    s.entry.event_generate("<Return>")
    assert app.settings.get("palette_recent") is None


def test_escape_goes_no_further(app):
    s = app.command_search
    heard = []
    app.root.bind_all("<Escape>", lambda e: heard.append("all"))
    app.root.bind("<Escape>", lambda e: heard.append("root"), add="+")
    s.focus()
    s.entry.focus_force()
    pump(app.root, 20)
    s.entry.insert("end", "mesh")
    s.entry.event_generate("<Escape>")
    pump(app.root, 20)
    assert heard == [] and s.pop is None and s.var.get().startswith("Search commands")
    assert s.focused is False and s.hint_on and app.root.focus_get() is not s.entry
    app.root.unbind_all("<Escape>")


def test_focus_out_closes_after_120_ms(app):
    s = app.command_search
    other = tk.Entry(app.body)
    other.pack()
    s.focus()
    s.entry.focus_force()
    pump(app.root, 20)
    s.entry.insert("end", "mesh")
    other.focus_force()
    pump(app.root, 40)
    s.entry.focus_force()  # back within 120 ms: the list stays
    pump(app.root, 200)
    assert s.pop is not None and s.query() == "mesh"
    other.focus_force()
    pump(app.root, 60)
    assert s.pop is not None
    pump_until(app.root, lambda: s.pop is None, "the list to close 120 ms after the focus left")
    assert s.query() == "" and s.hint_on


def test_focus_twice_opens_once(app):
    s = app.command_search
    s.frame.event_generate("<ButtonPress-1>", x=10, y=20)  # on the glass, beside the entry
    pop = s.pop
    assert pop is not None and s.focused
    s.entry.insert("end", "mesh")
    shown = list(s.shown)
    s.focus()
    pump(app.root, 20)
    assert s.pop is pop and s.shown == shown and s.entry.selection_get() == "mesh"


def test_the_list_lines_up_with_the_field_and_stays_on_screen(app):
    s = app.command_search
    app.root.geometry("900x400+0+0")
    pump(app.root, 50)
    s.focus()
    pump(app.root, 50)
    f, pop = s.frame, s.pop
    assert pop.wm_overrideredirect()
    assert pop.winfo_width() == 440 and pop.winfo_height() == 9 * 40 + 14
    assert pop.winfo_rootx() + 440 == f.winfo_rootx() + f.winfo_width()
    assert pop.winfo_rooty() == f.winfo_rooty() + f.winfo_height() + 2
    s.close()
    # Near the screen's right and bottom edges: shifted left and put above the field.
    sw, sh = app.root.winfo_screenwidth(), app.root.winfo_screenheight()
    app.root.geometry("600x300+%d+%d" % (sw - 500, sh - 200))
    pump(app.root, 100)
    s.focus()
    pump(app.root, 50)
    assert pop is not s.pop
    pop = s.pop
    assert pop.winfo_rootx() + pop.winfo_width() <= sw
    assert pop.winfo_rooty() + pop.winfo_height() == s.frame.winfo_rooty() - 2


# ---- running --------------------------------------------------------------------------------

@pytest.mark.parametrize("error", [tk.TclError("bad window path name"), ValueError("no mesh yet")])
def test_a_failing_command_is_logged(app, error):
    s = app.command_search

    def fail():
        raise error
    s.focus()
    pump(app.root)                       # the field has the focus before a key can run it
    s.shown = [P.Command("Solve", "Run", fail, key="k")]
    s.run_selected()
    pump_until(app.root, lambda: app.logs, "the failure to be logged")
    assert app.logs == [("Could not run 'Solve': %s" % error, "err")]
    assert app.settings["palette_recent"][0] == "k" and s.pop is None


def test_menu_keys_follow_the_language(app):
    try:
        translations.set_language("fr")
        got = {c.key: c for c in P.collect(app)}
        assert "theme|dark" in got and got["theme|dark"].label == translations.tr("Use the dark theme")
        assert got["theme|dark"].label != "Use the dark theme"
        assert got["theme|dark"].path == translations.tr("Preferences")
        assert app.command_search._hint_text().startswith(translations.tr("Search"))  # the short one fits
    finally:
        translations.set_language("en")


def near(rgb, colour, tol=60):
    ref = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    return sum(abs(a - b) for a, b in zip(rgb[:3], ref)) <= tol


# ---- pictures -------------------------------------------------------------------------------

@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
def test_pictures(root, new_app, theme):
    a = new_app(theme)
    a.root.geometry("900x300+0+0")
    a.context.button("long", "Export every result field of every step to one folder of CSV tables", "export",
                     lambda: None)
    s = a.command_search
    pump(root, 50)
    P_ = widgets.PAL
    rest = grab(s.frame, "palette_field_rest_" + theme)
    w, h = rest.size
    assert hex_at(rest, w // 2, 1) == P_["chrome"]
    take_keyboard(s)
    s.entry.insert("end", "e")
    pump(root, 80)
    field = grab(s.frame, "palette_field_focus_" + theme)
    assert hex_at(field, w // 2, h // 2 + 6) == P_["field_focus"]
    assert near(field.getpixel((w // 2, 5)), P_["accent"])  # the accent outline
    s.entry.event_generate("<Down>")
    pump(root, 50)
    lst = grab(s.pop, "palette_list_" + theme)
    assert hex_at(lst, 0, 0) == P_["line"] and hex_at(lst, 3, 3) == P_["panel"]
    assert hex_at(lst, lst.size[0] // 2, 6 + 40 + 2) == P_["accent_soft"]  # the selection plate


def test_the_field_is_left_at_rest_when_the_list_had_the_focus(app):
    # Where the focus follows the pointer (no window manager, or one that lets the pointer
    # decide), a click on a row finds the focus on the list window. The main window then got
    # it back with the entry still its focus, which opened the list again, empty, over the
    # view (after Generate mesh or Mass properties chosen in the list).
    s = app.command_search
    take_keyboard(s)
    s.entry.insert("end", "sav")
    pump(app.root, 20)
    c = s.canvas
    pointer_root()
    c.event_generate("<Motion>", warp=True, x=30, y=6 + 10)  # the pointer on the list
    pump(app.root, 20)
    c.event_generate("<Motion>", x=30, y=6 + 10)
    c.event_generate("<ButtonPress-1>", x=30, y=6 + 10)
    pump_until(app.root, lambda: app.calls, "the command to run")
    # The pointer back over the main window.
    app.root.event_generate("<Motion>", warp=True, x=20, y=app.root.winfo_height() - 20)
    pump(app.root, 40)
    assert app.calls == ["save"] and s.pop is None and not s.focused and s.hint_on


def pointer_root():
    """Lets the X input focus follow the pointer (PointerRoot), as it does with no window
    manager, or with one that lets the pointer decide."""
    import ctypes
    import os
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    x11.XSetInputFocus(dpy, 1, 1, 0)  # PointerRoot, RevertToPointerRoot, now
    x11.XCloseDisplay(dpy)
