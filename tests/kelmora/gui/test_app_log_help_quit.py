"""The main window's message log and prompt hooks, its help windows (guides, tip, About, the
shortcut card) and quitting, driven on a real window."""
import json
import os
import tkinter

import pytest

from kelmora.gui import app as A
from kelmora.gui import splash, translations, widgets
from tk_support import grab, pump


@pytest.fixture
def win(make_app):
    return make_app()


def lines(a):
    return a.msg.get("1.0", "end-1c").split("\n")


# ---- the log ----------------------------------------------------------------------------------

def test_log_entries_strip_only_trailing_white_space(win):
    a = win
    a.msg.configure(state="normal")
    a.msg.delete("1.0", "end")
    a.msg.configure(state="disabled")
    a.log("  first  \n")
    a.log(" \t\r\n")
    a.log("two\nlines\t")
    text = lines(a)
    assert text[0][10:] == "  first" and len(text[0]) == 17
    assert len(text[1]) == 10 and text[1].endswith("  ")       # the time stamp alone
    assert text[2][10:] == "two" and text[3] == "lines" and text[4] == ""
    assert str(a.msg.cget("state")) == "disabled"
    assert a.msg.tag_ranges("time")[0].string == "1.0"


def test_unread_counts_and_err_opens_the_messages_tab(win):
    a = win
    a.toggle_bottom(False)
    for tag in (None, "ok", None):
        a.log("x", tag)
    assert a._unread == 3 and not a.bottom_shown()
    a.log("broken", "err")
    assert a.bottom_shown() and a._unread == 0 and a.bottom.index("current") == 0
    a.bottom.select(2)
    a.log("again", "err")
    assert a.bottom.index("current") == 0
    a.log("seen")
    assert a._unread == 0


def test_log_keeps_its_last_lines(win, monkeypatch):
    a = win
    for i in range(A.App.LOG_LINES + 5):
        a.log("line %d" % i)
    text = lines(a)
    assert len(text) == A.App.LOG_LINES + 1 and text[-1] == ""
    assert text[-2].endswith("line %d" % (A.App.LOG_LINES + 4)) and text[0].endswith("line 5")


def test_shell_namespace_and_focus_console(win):
    a = win
    ns = a.shell_namespace()
    assert list(ns) == ["kx", "np", "app", "project", "mesh", "result"]
    assert ns["app"] is a and ns["project"] is a.project and ns["mesh"] is None
    ns["project"] = None
    assert a.shell_namespace()["project"] is a.project and a.shell_namespace() is not ns
    a.toggle_bottom(False)
    a.log("unread")
    a.focus_console()
    pump(a.root, 50)
    assert a.bottom_shown() and a.bottom.index("current") == 2 and a._unread == 0
    assert str(a.root.tk.call("focus", "-lastfor", a.root)) == str(a.shell.entry)


# ---- help windows -----------------------------------------------------------------------------

def test_guide_window_marks_the_first_match(win, monkeypatch):
    a = win
    import kelmora.guides
    text = "".join("line %d\n" % i for i in range(1, 200)).replace("line 40\n", "Heading here\n")
    text = text.replace("line 7\n", "see Heading here\n")
    monkeypatch.setattr(kelmora.guides, "read_document", lambda name: text, raising=False)
    a.show_doc("X.md", "Guide", find="Heading here")
    t = a._doc_text
    w = t.winfo_toplevel()
    pump(a.root, 50)
    assert w.title() == "Guide - Kelmora" and w.geometry().startswith("860x700")
    assert [str(i) for i in t.tag_ranges("found")] == ["7.0", "7.16"]
    assert t.index("@0,0").startswith("7.")
    assert str(t.cget("state")) == "disabled"
    a.show_doc("X.md", "Guide", find="heading here")                      # case matters
    assert a._doc_text.tag_ranges("found") == () and a._doc_text.index("@0,0") == "1.0"
    assert a._doc_text is not t and t.winfo_exists()                      # two windows
    t.focus_force()
    t.update()
    t.event_generate("<Escape>")
    pump(a.root, 20)
    assert not w.winfo_exists() and a._doc_text.winfo_exists()


def test_a_guide_says_it_is_english_in_another_language(win):
    a = win
    for lang, said in (("en", []), ("ja", ["このガイドは英語のみです。"])):
        translations.set_language(lang)
        try:
            a.show_cheatsheet()
        finally:
            translations.set_language("en")
        w = a._doc_text.winfo_toplevel()
        pump(a.root, 20)
        labels = [str(c.cget("text")) for c in w.winfo_children() if c.winfo_class() == "TLabel"]
        assert labels == said
        w.destroy()


def test_cheatsheet_and_missing_guide(win):
    a = win
    a.show_cheatsheet()
    pump(a.root, 30)
    w = a._doc_text.winfo_toplevel()
    assert w.title() == "Coding cheat sheet - Kelmora"
    import kelmora.guides
    assert a._doc_text.get("1.0", "end-1c") == kelmora.guides.read_document("CHEATSHEET.md")
    a.show_doc("NOPE.md", "None", find="x")
    assert a._doc_text.get("1.0", "end-1c") == "(NOPE.md is not installed with this copy of kelmora)"


def test_tip_and_about_boxes(win, monkeypatch):
    a = win
    shown = []
    monkeypatch.setattr(A.messagebox, "showinfo", lambda *args, **kw: shown.append((args, kw)))
    a.show_tip()
    (title, tip), kw = shown.pop()
    assert title == "Tip" and tip in splash.TIPS and kw["parent"] is a.root
    a.about()
    (title, text), kw = shown.pop()
    parts = text.split("\n")
    assert title == "About Kelmora" and parts[0] == "Kelmora " + A.__version__
    assert parts[1] == "Created by " + splash.AUTHOR and parts[2] == ""
    assert parts[-1].startswith("Gmsh (used for meshing)") and parts[-2] == ""


def test_shortcut_card(win):
    a = win
    a.show_shortcuts()
    pump(a.root, 80)
    w = a._shortcuts
    a.show_shortcuts()
    assert a._shortcuts is w
    body = [c for c in w.winfo_children() if isinstance(c, widgets.ScrollFrame)][0].inner
    rows = {}
    for c in body.grid_slaves():
        info = c.grid_info()
        rows.setdefault(int(info["row"]), []).append(c)
    heads = [r for r, cs in rows.items() if len(cs) == 1]
    assert len(rows) == 56 and len(heads) == 5
    first = rows[0][0].grid_info()
    assert str(first["pady"]) in ("0 4", "(0, 4)") and str(rows[heads[1]][0].grid_info()["pady"]) in ("12 4", "(12, 4)")
    keys = [str(c.cget("text")) for r, cs in rows.items() for c in cs if int(c.grid_info()["column"]) == 0 and len(cs) == 2]
    assert "Ctrl+Shift+S" in keys
    grab(w, "shortcut_card")
    label = body.grid_slaves()[0]
    label.focus_force()
    label.update()
    label.event_generate("<Escape>")
    pump(a.root, 20)
    a.show_shortcuts()
    assert a._shortcuts is not w and a._shortcuts.winfo_exists()


@pytest.mark.parametrize("lang, scale", [("de", 1.0), ("de", 1.5)])
def test_shortcut_card_shows_every_text_whole(win, lang, scale):
    # The German heading of the mouse shortcuts ran past the card's right edge, cut off.
    a = win
    widgets.PX["f"] = scale
    translations.set_language(lang)
    try:
        a.show_shortcuts()
    finally:
        translations.set_language("en")
    w = a._shortcuts
    pump(a.root, 80)
    body = [c for c in w.winfo_children() if isinstance(c, widgets.ScrollFrame)][0].inner
    assert w.winfo_width() == round(720 * scale)
    for c in body.grid_slaves():
        assert c.winfo_x() + c.winfo_reqwidth() <= w.winfo_width() - 12, c.cget("text")


def test_shortcut_keys_in_another_language(win, monkeypatch):
    a = win
    cat = {"Ctrl": "Strg", "Shift": "Umschalt"}
    monkeypatch.setattr(A, "keys", lambda t: t.replace("Ctrl", "Strg").replace("Shift", "Umschalt"))
    monkeypatch.setattr(translations, "tr", lambda t: cat.get(t, t))
    a.show_shortcuts()
    pump(a.root, 30)
    body = [c for c in a._shortcuts.winfo_children() if isinstance(c, widgets.ScrollFrame)][0].inner
    texts = [str(c.cget("text")) for c in body.grid_slaves()]
    assert "Strg+Umschalt+S" in texts


# ---- quitting ---------------------------------------------------------------------------------

class Proc:
    def __init__(self, alive=True):
        self.alive, self.terminated = alive, False

    def is_alive(self):
        return self.alive

    def terminate(self):
        self.terminated = True
        self.alive = False

    def join(self, timeout=None):
        pass


@pytest.fixture
def answers(monkeypatch):
    """The answers of the two questions, and what was asked."""
    asked = []
    state = {"solver": True, "discard": True}
    monkeypatch.setattr(A.messagebox, "askyesno",
                        lambda *args, **kw: asked.append("solver") or state["solver"])
    monkeypatch.setattr(A.App, "confirm_discard", lambda self: asked.append("discard") or state["discard"],
                        raising=False)
    state["asked"] = asked
    return state


@pytest.mark.parametrize("solver, discard, asked, terminated, quits", [
    (False, True, ["solver"], False, False),
    (True, False, ["solver", "discard"], False, False),       # a cancelled quit leaves the solve running
    (True, True, ["solver", "discard"], True, True),
])
def test_quit_asks_both_questions_before_stopping(win, answers, solver, discard, asked, terminated, quits):
    a = win
    a.proc = Proc()
    answers.update(solver=solver, discard=discard)
    work = a.work
    a.quit()
    assert answers["asked"] == asked and a.proc.terminated == terminated
    assert os.path.isdir(work) != quits


def test_quit_without_a_running_solver_stores_the_layout(win, answers, home):
    a = win
    a.proc = Proc(alive=False)
    a.root.geometry("1000x700+10+20")
    pump(a.root, 100)
    a.main_pane.sashpos(0, 300)
    pump(a.root, 50)
    side = a.main_pane.sashpos(0)
    work = a.work
    a.root.tk.call(a.root.protocol("WM_DELETE_WINDOW"))
    assert answers["asked"] == ["discard"]
    s = json.loads((home / "settings.json").read_text())
    assert s["geometry"].startswith("1000x700") and s["side_width"] == side
    assert 240 <= s["inspector_width"] <= 900
    assert not os.path.exists(work)
    with pytest.raises(tkinter.TclError):
        a.root.winfo_exists()


def test_quit_full_screen_and_out_of_range_widths(win, answers, home, monkeypatch):
    a = win
    a.settings.update(geometry="old", side_width=250)
    a.fullscreen = True
    a.root.geometry("1000x700+0+0")
    pump(a.root, 100)
    a.main_pane.sashpos(0, 650)
    pump(a.root, 50)
    assert a.main_pane.sashpos(0) > 600
    a.quit()
    s = json.loads((home / "settings.json").read_text())
    assert s["geometry"] == "old" and s["side_width"] == 250


def test_quit_scales_widths_by_the_pixel_factor(win, answers, home):
    a = win
    a.root.geometry("1200x700+0+0")
    pump(a.root, 100)
    a.main_pane.sashpos(0, 375)
    pump(a.root, 50)
    widgets.PX["f"] = 1.5
    a.main_pane.sashpos(0)
    a.quit()
    s = json.loads((home / "settings.json").read_text())
    assert s["side_width"] == 250


def test_app_main_forwards_to_start(monkeypatch):
    from kelmora.gui import start
    monkeypatch.setattr(start, "main", lambda argv=None: ("start", argv))
    assert A.main(["--no-splash"]) == ("start", ["--no-splash"])


def test_quit_ends_the_gmsh_of_a_part_preview(win, answers, monkeypatch):
    """A preview of the part still meshing when the window quits: its gmsh is ended with the
    program instead of running on alone (it did, for as long as the time limit allows)."""
    import subprocess
    from kelmora.gui import design, project, templates
    from tk_support import pump_until
    started = []

    class Recorded(subprocess.Popen):
        def __init__(self, *args, **kw):
            super().__init__(*args, **kw)
            started.append(self)
    monkeypatch.setattr(subprocess, "Popen", Recorded)
    a = win
    p = templates.flange_features_3d()
    p["geometry"]["features"][-1]["params"]["count"] = 1000    # gmsh at work for minutes
    a.project = p
    a.show_step("geometry")
    pump_until(a.root, lambda: started, "the preview's gmsh to start")
    assert started[0].poll() is None
    a.quit()
    assert all(proc.poll() is not None for proc in started) and design._workers == 0
    assert not design._stop.is_set()                         # later previews run as before


def test_unsaved_work_kept_is_offered_at_the_next_start(win, home, monkeypatch):
    """What a SIGTERM ended unsaved is offered once: opened as a project not yet saved when
    the answer is Yes (the file it belongs to is named, never written over unasked), and the
    copy goes either way."""
    from kelmora.gui import project
    asked = []
    for answer in (False, True):
        win.project["name"] = "kept plate"
        win.changed()
        assert win.keep_recovery() is True
        win.load_project(project.new_project("static", 2), None)
        assert win.keep_recovery() is False   # nothing unsaved: nothing kept
        monkeypatch.setattr(A.messagebox, "askyesno", lambda *a, answer=answer, **k: asked.append(a) or answer)
        assert win.offer_recovery() is answer
        assert not [n for n in os.listdir(home) if n.startswith("recovery.")]
        assert (win.project.get("name") == "kept plate") is answer and win.dirty is answer and win.path is None
        assert win.offer_recovery() is False   # nothing left to offer
    assert len(asked) == 2 and "kept plate" in asked[0][1]
