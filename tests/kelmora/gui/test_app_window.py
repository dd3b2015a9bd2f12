"""The main window: its state after construction, where it opens, the title row and its
fitting, the navigator's search field and outline host, the folding side panels with their
strips, the bottom notebook with the unread badge, driven with real events and grabbed in the
three themes."""
import json
import tkinter

import pytest

from kelmora.gui import app as A
from kelmora.gui import settings as S
from kelmora.gui import project, templates, widgets
from tk_support import click, enter, grab, hex_at, park_pointer, pump, pump_until


@pytest.fixture
def win(make_app):
    return make_app()


def stored(home):
    return json.loads((home / "settings.json").read_text())


# ---- state and place ------------------------------------------------------------------------

def test_state_after_construction(win):
    a = win
    assert (a.step, a.path, a.dirty, a.mesh, a.result, a.view_state) == ("analysis", None, False, None, None, {})
    assert a.undo_stack == [] and a.redo_stack == [] and a._unread == 0
    assert a._snapshot == project.upgrade(project.new_project()) and a._snapshot is not a.project
    assert a._snapshot_key == A._key(a.project)
    assert list(a.tool_buttons) == ["panel", "undo", "redo", "mesh", "solve", "stop", "preferences", "help", "inspector"]
    assert "Kelmora " in a.msg.get("1.0", "end") and "Gmsh: " in a.msg.get("1.0", "end")
    assert str(a.msg.cget("state")) == "disabled"
    assert a.solve_status == "Ready." and a.work and a.settings["view"] is a.viewer.view
    assert isinstance(a.panel, A.AnalysisPanel)
    assert a.root.protocol("WM_DELETE_WINDOW")


def test_the_window_has_every_member_the_other_modules_use(win):
    # Every panel, dialog and workspace reaches the window only through these names; a name
    # the window lacks (or a misspelt one in the declaration) would fail first at a user's click.
    assert len(A.CONTRACT) == len(set(A.CONTRACT)) > 50
    # The part preview's cache is made by the first design workspace.
    assert [name for name in A.CONTRACT if not hasattr(win, name)] == ["design_cache"]
    commands = {"hint", "changed", "show_step", "generate_mesh", "result_style", "note_file"}
    assert all(callable(getattr(win, name)) for name in commands)
    from kelmora.gui import viewer as V
    # The animation state of moving particles is made when particles first move.
    assert [name for name in V.CONTRACT if not hasattr(win.viewer, name)] in ([], ["_particles"])
    assert callable(win.viewer.set_pick) and callable(win.viewer.mesh)


def test_a_stand_in_of_the_window_is_held_to_its_members():
    from conftest import StandInApp

    with pytest.raises(TypeError, match=r"Misspelt\.chnged is no member"):
        class Misspelt(StandInApp):
            def chnged(self):
                pass

    class Minimal(StandInApp):
        OWN = ("calls",)

        def changed(self):
            self.calls.append("changed")

    m = Minimal()
    m.calls, m.viewer = [], None
    with pytest.raises(TypeError, match=r"Minimal\.hints is no member"):
        m.hints = []
    with pytest.raises(AttributeError, match=r"stand-in Minimal has no 'mesh', a member of the main window"):
        m.mesh
    assert not hasattr(m, "mesh")


class Screen(tkinter.Tk):
    """A root window on a screen of a given size that records the geometry asked for."""

    size = (1920, 1080)

    def winfo_screenwidth(self):
        return self.size[0]

    def winfo_screenheight(self):
        return self.size[1]

    def geometry(self, text=None):
        if text is not None:
            self.asked = text
        return super().geometry(text)

    def minsize(self, *wh):
        if wh:
            self.min = wh
        return super().minsize(*wh)


class Bare:
    _restore_geometry = A.App._restore_geometry


@pytest.mark.parametrize("screen, stored_text, asked, minimum", [
    ((1920, 1080), "", "1689x928+115+50", (1000, 640)),
    ((1024, 600), None, "1000x600+12+0", (1000, 600)),
    ((1920, 1080), "1200x800+-8+-31", "1200x800+-8+-31", (1000, 640)),
    ((1920, 1080), "1200x800", "1200x800", (1000, 640)),
    ((1920, 1080), "850x700", "1689x928+115+50", (1000, 640)),
    ((1920, 1080), 1200, "1689x928+115+50", (1000, 640)),        # not text: no match
    ((1920, 1080), "1200x800+3000+100", "1200x800+720+100", (1000, 640)),  # a monitor that is gone
])
def test_restore_geometry(screen, stored_text, asked, minimum):
    r = Screen()
    try:
        r.size = screen
        b = Bare()
        b.root, b.settings = r, {"geometry": stored_text}
        b._restore_geometry()
        assert (r.asked, r.min) == (asked, minimum)
    finally:
        r.destroy()


def test_styled_skips_the_look_but_sets_the_scale(root, home, keep_look, monkeypatch):
    def refuse(*a, **k):
        raise AssertionError("the look is applied already")
    monkeypatch.setattr(A, "apply_look", refuse)
    s = S.load()
    s["ui_scale"] = 1.25
    a = A.App(root, s, styled=True)
    try:
        assert a.settings is s and widgets.PX["f"] == pytest.approx(1.25, abs=0.01)
    finally:
        import gc
        import shutil
        shutil.rmtree(a.work, ignore_errors=True)
        del a
        root.destroy()
        gc.collect()


# ---- layout -------------------------------------------------------------------------------

def test_sizes_at_100_percent(win):
    a = win
    assert int(a.side.cget("width")) == 250 and int(a.inspector.cget("width")) == 380
    assert int(a.rail.cget("height")) == 214
    assert int(a.side_strip.cget("width")) == 44 == int(a.inspector_strip.cget("width"))
    assert [str(p) for p in a.main_pane.panes()] == [str(a.side), str(a.right_pane), str(a.inspector)]
    assert not a.bottom_shown() and [a.bottom.tab(i, "text") for i in range(3)] == ["Messages", "Residuals", "Python"]
    assert a.side_strip.winfo_manager() == "" == a.inspector_strip.winfo_manager()
    info = a.inspector_fold.place_info()
    assert (info["x"], info["y"]) == (str(-16 - 7), str(8 + 7))


def test_contrast_cards_have_no_padding(make_app):
    a = make_app("contrast")
    info = a.inspector_fold.place_info()
    assert (info["x"], info["y"]) == ("-16", "8")


def test_panels_start_as_the_settings_say(make_app):
    a = make_app(side_panel=False, inspector=False, bottom_panel=True)
    assert [str(p) for p in a.main_pane.panes()] == [str(a.right_pane)]
    assert a.side_strip.winfo_manager() == "pack" and a.inspector_strip.winfo_manager() == "pack"
    assert a.bottom_shown()
    click(a.inspector_strip, 20, 200)        # anywhere on the strip unfolds the inspector
    assert a.inspector_shown() and a.inspector_strip.winfo_manager() == ""


# ---- title row, context group, fitting ---------------------------------------------------------

def test_step_context_commands(win):
    a = win
    a.show_step("results")
    assert list(a.context.widgets) == ["image", "vtk", "csv"]
    assert [a.context.widgets[k].cget("text") for k in ("image", "vtk", "csv")] == ["Image", "VTK", "CSV"]
    a.show_step("geometry")
    imp = a.tool_buttons["import"]
    a.show_step("mesh")
    assert list(a.context.widgets) == ["quality"] and a.tool_buttons["import"] is imp
    a.sync_running()                         # the destroyed import button is passed over
    a.show_step("solve")
    assert a.context.widgets == {}


def test_set_context_forms_and_owner(win):
    a = win
    owner = object()
    for items in (None, []):
        a.set_context(items, owner)
        assert a.context.widgets == {} and a._context_owner is owner and a._fit_pending
    a.set_context([None])
    assert a.context.widgets == {} and a._context_owner is None
    a.set_context([("a", "A", "mesh", lambda: None), None, ("m", "M", "export", [("x", "X", "image", lambda: None)], "tip")],
                  owner)
    assert list(a.context.widgets) == ["a", "m"] and a.context.widgets["m"].cget("text") == "M \u25be"
    a.set_command_bar(None)                  # the workspace gives the toolbar back
    assert a.context.widgets == {} and a._context_owner is None


def test_labels_come_back_when_a_wide_context_goes(win):
    # After the design workspace's ribbon the emptied context group still asked for the
    # ribbon's width, and the title row kept every label folded away.
    a = win
    pump_until(a.root, lambda: not a._fit_pending and a._fit_width == a.top_row.winfo_width(), "the first fit")
    assert not a.fixed_tools.compact
    a.set_context([("t%d" % i, "A long command %d" % i, "mesh", lambda: None) for i in range(14)], object())
    pump_until(a.root, lambda: not a._fit_pending and a.fixed_tools.compact, "the fit to the wide ribbon")
    a.set_command_bar(None)
    pump_until(a.root, lambda: not a._fit_pending, "the fit to the empty context")
    assert not a.fixed_tools.compact and not a.context.compact and a.context.winfo_reqwidth() < 50


def test_fit_requests_are_merged(win):
    a = win
    pump(a.root, 50)
    runs = []
    a._fit_toolbar = lambda: runs.append(1)
    a._schedule_fit(a._fit_width)            # unchanged width: nothing
    assert not a._fit_pending
    a._schedule_fit(None)
    a._schedule_fit(123)
    a._schedule_fit(None)
    pump(a.root, 30)
    assert runs == [1] and not a._fit_pending


def test_fit_levels_narrow_and_wide(win):
    a = win
    a.project["name"] = "A project name longer than fourteen characters"
    a.update_title()
    titles = []
    real = a.update_title
    a.update_title = lambda: (titles.append(a._title_max), real())
    a._fit_levels(60)                        # too narrow even for level 5
    undo, redo = a.tool_buttons["undo"], a.tool_buttons["redo"]
    assert a._title_max == 14 and titles == [14]
    assert undo.winfo_manager() == "" and redo.winfo_manager() == "" and a.title_sub.winfo_manager() == ""
    assert a.fixed_tools.compact and a.context.compact
    assert a.title_name.cget("text") == "A project na..."
    a._fit_levels(5000)
    assert a._title_max == 26 and titles == [14, 26]
    assert not a.fixed_tools.compact and a.title_sub.winfo_manager() == "pack"
    order = [str(w) for w in undo.master.pack_slaves()]
    assert order.index(str(undo)) < order.index(str(redo)) < order.index(str(a._undo_anchor))


def test_commands_the_row_has_no_room_for_go_into_a_more_menu(win):
    # At 150 % on a 1366 pixel screen the row dropped whole groups of the design commands.
    a = win
    ran = []
    items = [("t%d" % i, "A long command %d" % i, "mesh", lambda i=i: ran.append(i)) for i in range(10)]
    items.append(("menu:Group", "Group", "export", [("x", "X", "image", lambda: ran.append("x")),
                                                    ("y", "Y", "image", lambda: ran.append("y"))], "X, Y"))
    a.set_context(items, object())
    a._fit_levels(700)
    group = a.context
    names = list(group.widgets)
    assert 0 < group.overflow < len(names)
    shown = [n for n in names if group.widgets[n].winfo_manager()]
    assert shown == names[:len(names) - group.overflow]
    more = group._more.winfo_children()[0]
    menu = more.nametowidget(more.cget("menu"))
    # The hidden commands in the row's order, the drop-down as a submenu; each runs its command.
    hidden = names[len(names) - group.overflow:]
    labels = [menu.entrycget(i, "label").strip() for i in range(menu.index("end") + 1)]
    assert labels == [group.widgets[n].cget("text") if n != "menu:Group" else "Group" for n in hidden]
    menu.invoke(0)
    sub = menu.nametowidget(menu.entrycget(len(hidden) - 1, "menu"))
    sub.invoke(1)
    assert ran == [int(hidden[0][1:]), "y"]
    a.root.update_idletasks()
    need = sum(c.winfo_reqwidth() for c in a.top_row.winfo_children() if c.winfo_manager())
    assert need <= 700
    # Room again: every command is back in the row, and the menu is gone.
    a._fit_levels(5000)
    assert group.overflow == 0 and group._more is None
    assert all(group.widgets[n].winfo_manager() for n in names)


def test_window_resize_fits_once(win):
    a = win
    a.root.geometry("1000x700")
    pump_until(a.root, lambda: a._fit_width == a.top_row.winfo_width() and not a._fitting, "the fit to the new width")
    a._schedule_fit(a._fit_width)
    assert not a._fit_pending


# ---- search field, outline host, modes ---------------------------------------------------------

def test_search_hint_and_outline_filter(win):
    a = win
    assert a.search.get() == "Search the outline" and a.search_text() == ""
    a.search_entry.focus_force()
    pump(a.root, 20)
    assert a.search.get() == "" and str(a.search_entry.cget("foreground")) == widgets.PAL["ink"]
    a.search.set("Mater")
    tree = a.outline_host.winfo_children()[0]
    assert list(tree.get_children()) == ["h3:material"] and a.outline_title.cget("text") == "Model outline"
    a.search.set("")
    a.root.focus_force()
    pump(a.root, 20)
    assert a.search.get() == "Search the outline" and a.search_text() == ""
    a.search_entry.focus_force()
    pump(a.root, 20)
    a.search.set("  Steel ")
    a.root.focus_force()
    pump(a.root, 20)
    assert a.search.get() == "  Steel " and a.search_text() == "steel"


class Workspace:
    def __init__(self):
        self.queries = []

    def filter_tree(self, q):
        self.queries.append(q)


def test_outline_host_lent_and_given_back(win):
    a = win
    ws = Workspace()
    host = a.outline_frame(ws, "Feature tree")
    assert host is a.outline_host and host.winfo_children() == [] and a.outline_title.cget("text") == "Feature tree"
    a._search_hint(False)
    a.search.set("Rib")
    assert ws.queries[-1] == "rib"
    a.refresh_outline()                      # a borrowed host is left alone
    assert host.winfo_children() == []
    a.release_outline(object())
    assert a.outline_owner is ws
    a.release_outline(ws)
    assert a.outline_owner is None and host.winfo_children() == []
    a.refresh_outline()
    assert [w.winfo_class() for w in host.winfo_children()] == ["Treeview", "TScrollbar"]  # the bar when needed


def test_modes(win):
    a = win
    seen = []
    a.set_modes([("model", "Model", "part"), ("drawing", "Drawing", "drawing")], "model", seen.append)
    assert a.modes.winfo_manager() == "pack"
    order = [str(w) for w in a.side.pack_slaves()]
    assert order.index(str(a.modes)) < order.index(str(a.search_entry.master))
    a.set_modes(None)
    assert a.modes.winfo_manager() == "" and a.modes.on_change == seen.append


# ---- folding, sliding, strips --------------------------------------------------------------

def test_fold_and_unfold_without_animation(win, home, monkeypatch):
    a = win
    assert "pressed" in a.tool_buttons["panel"].state()
    a.toggle_side_panel()
    assert not a.side_shown() and a.side_strip.winfo_manager() == "pack"
    assert stored(home)["side_panel"] is False and "pressed" not in a.tool_buttons["panel"].state()
    saves = []
    real = S.save
    monkeypatch.setattr(S, "save", lambda s: (saves.append(1), real(s))[1])
    a.toggle_side_panel(False)               # folded already: nothing happens
    assert saves == []
    a.toggle_side_panel(True)
    assert saves == [1] and a.side_shown() and a.side_strip.winfo_manager() == ""
    assert stored(home)["side_panel"] is True and stored(home)["side_width"] == 250
    assert [str(p) for p in a.main_pane.panes()][0] == str(a.side)
    a.toggle_inspector(False)
    assert [str(p) for p in a.main_pane.panes()] == [str(a.side), str(a.right_pane)]
    assert stored(home)["inspector"] is False and stored(home)["inspector_width"] == 380


def test_slide_frames(win):
    a = win
    a.viewer.gl_active = True               # the sliding path, as while OpenGL draws
    a.toggle_side_panel(False)
    pump(a.root, 30)
    a.side.configure(width=250)
    a.toggle_side_panel(True)               # unfold: slides open from 0
    moves = []
    real = a.main_pane.sashpos
    a.main_pane.sashpos = lambda i, pos=None: (moves.append((i, pos)) if pos is not None else None, real(i, pos))[1]
    a.toggle_side_panel(False)
    a.toggle_side_panel(True)               # a second press while it slides shut brings it back
    assert a.side_shown() and str(a.side) not in a._closing
    pump_until(a.root, lambda: a.side.winfo_width() > 200, "the navigator to slide open")
    assert a.side_shown() and a.settings["side_panel"] is True
    a.toggle_inspector(False)
    pump_until(a.root, lambda: a.inspector_strip.winfo_manager() == "pack", "the inspector to slide shut")
    assert not a.inspector_shown()
    total = a.main_pane.winfo_width()
    inspector_moves = [pos for i, pos in moves if i == 1]
    # slid to a width of 0 in the paned window as wide as it was before the strip came
    assert len(inspector_moves) == 8 and inspector_moves == sorted(inspector_moves)
    assert inspector_moves[-1] == total + a.inspector_strip.winfo_width()


def test_eased_positions_of_an_opening_slide(win):
    a = win
    a.toggle_side_panel(False)
    a.viewer.gl_active = True
    moves = []
    real = a.main_pane.sashpos
    a.main_pane.sashpos = lambda i, pos=None: (moves.append(pos) if pos is not None else None, real(i, pos))[1]
    a.toggle_side_panel(True)
    assert moves == [82]                     # the first frame before the call returns
    pump_until(a.root, lambda: len(moves) == 8, "the eight frames of the slide")
    assert moves == [82, 144, 188, 218, 236, 246, 249, 250]


def drag_sash(pane, index, to):
    """Drags sash `index` of a ttk paned window to x = `to` with the pointer's real events."""
    at = pane.sashpos(index) + 2
    y = pane.winfo_height() // 2
    pane.event_generate("<ButtonPress-1>", x=at, y=y)
    for x in (at + (to - at) // 2, to):
        pane.event_generate("<B1-Motion>", x=x, y=y)
    pane.event_generate("<ButtonRelease-1>", x=to, y=y)
    pump(pane, 50)


def test_at_150_percent_on_a_laptop_the_panels_give_way_to_the_view(make_app, root, home, monkeypatch):
    # At 150 % in a window of a 1366 x 768 screen the navigator (375 px) and the inspector
    # (570 px) left the view about 230 px.
    monkeypatch.setattr(A.App, "confirm_discard", lambda self: True, raising=False)
    a = make_app(ui_scale=1.5, geometry="1366x698+0+0")
    root.geometry("1366x698+0+0")
    pane = a.main_pane

    def widths():
        pump(root, 80)
        n = len(pane.panes())
        return pane.sashpos(0), a.right_pane.winfo_width(), pane.winfo_width() - pane.sashpos(n - 2)

    side, view, insp = widths()
    assert view >= 540 and 270 < side < 375 and 420 < insp < 570, (side, view, insp)
    grab(root, "panels_give_way_150")
    root.geometry("1202x698+0+0")            # the window the program opens on that screen
    side, view, insp = widths()
    assert (side, insp) == (270, 420) and view > 500, view
    root.geometry("1700x900+0+0")            # room again: the panels take their widths back
    assert widths()[0] == 375 and widths()[2] == 570
    n = len(pane.panes())
    drag_sash(pane, n - 2, pane.winfo_width() - 500)
    dragged = widths()[2]
    assert abs(dragged - 500) <= 2
    root.geometry("1710x900+0+0")            # the user's own width, kept on a resize
    assert widths()[0] == 375 and widths()[2] == dragged
    a.toggle_inspector(False)                # folded, the navigator alone gives way
    root.geometry("1000x698+0+0")
    side, view, insp = widths()
    assert (side, insp) == (270, 0) or view >= 540, (side, view)
    a.toggle_inspector(True)                 # unfolded in the narrow window: the navigator
    side, view, insp = widths()              # folds to its strip, the inspector gives way
    assert not a.side_shown() and a.side_strip.winfo_ismapped() and insp == 420, (side, view, insp)
    assert a.settings["side_panel"]          # for this window only: the settings keep it open
    root.geometry("1366x698+0+0")            # room again: it comes back
    assert widths()[0] > 0 and a.side_shown(), (widths(), a.side_shown(), a._side_gave_way, a._side_held)
    a.quit()                                 # the widths wanted are stored, not those given
    assert (stored(home)["side_width"], stored(home)["inspector_width"]) == (250, int(dragged / 1.5))


@pytest.mark.parametrize("scale", [1.5, 2.0])
def test_on_a_small_screen_at_a_large_size_the_bottom_tabs_stay_whole(make_app, root, scale):
    # In a 1024 x 768 window at 150 % the tabs read "Message", "Residual" and "Pythor"; at 200 %
    # the view between the panels shrank to about 100 px and the Python tab could not be hit.
    from tkinter import font
    a = make_app(ui_scale=scale, geometry="1024x768+0+0", bottom_panel=True)
    root.geometry("1024x768+0+0")
    pump(root, 150)
    nb = a.bottom
    from layout_support import tab_spans
    shown = font.nametofont("TkDefaultFont", root=root)
    spans = tab_spans(nb)
    pad = 4 * scale  # a little room each side: a cut label is narrower than its text
    for i in range(3):
        lo, hi = spans[i]
        assert hi - lo + 1 >= shown.measure(nb.tab(i, "text")) + pad, (i, nb.tab(i, "text"), spans)
    lo, hi = spans[2]
    click(nb, (lo + hi) // 2, 8)
    pump(root, 30)
    assert nb.index("current") == 2
    assert a.right_pane.winfo_width() >= spans[2][1], "the view keeps its row of tabs"
    assert a.inspector_shown()               # the step panel stays at hand
    grab(root, "bottom_tabs_1024_%d" % round(scale * 100))


@pytest.mark.parametrize("scale", [1.0, 1.5, 2.0])
def test_the_python_prompt_and_the_guides_grow_with_the_interface(make_app, root, scale):
    # They stayed at 10 pt while the rest of the window was at 15 or 20.
    from tkinter import font
    a = make_app(ui_scale=scale)
    size = font.nametofont("TkDefaultFont", root=root).actual("size")
    assert size == round(10 * scale)
    fixed = font.nametofont("TkFixedFont", root=root)
    assert fixed.actual("size") == size
    assert fixed.actual("family") == font.Font(root=root, family="monospace").actual("family")  # still monospace
    a.show_doc("CHEATSHEET.md", "Guide")
    assert font.Font(root=root, font=a._doc_text.cget("font")).actual("size") == size
    a._doc_text.winfo_toplevel().destroy()


def test_no_slide_when_animation_is_off(make_app):
    a = make_app()
    a.viewer.gl_active = True
    a.settings["view"]["animate"] = False
    a.toggle_inspector(False)
    assert not a.inspector_shown() and a.inspector_strip.winfo_manager() == "pack"


def test_strips_draw_and_answer(make_app):
    a = make_app(side_panel=False, inspector=False)
    pump(a.root, 50)
    s = a.side_strip
    rows = [k for k, *_ in A.STEPS]
    assert all(s.find_withtag("strip_" + k) for k in rows) and s.find_withtag("unfold")
    assert a.inspector_strip.find_withtag("name")
    assert a.inspector_strip.itemcget("name", "text") == "Analysis"
    # the first row: tile centred at y = 68 at 100 %
    x0, y0, x1, y1 = s.coords(s.find_withtag("strip_geometry")[0])
    assert (y0 + y1) / 2 == 68 + 36
    enter(s, 22, 68 + 36)
    assert str(s.cget("cursor")) == "hand2" and "Geometry (Ctrl+2)" == a.status_mid.cget("text")
    click(s, 22, 68 + 36)
    assert a.step == "geometry" and a.inspector_shown() and not a.side_shown()
    enter(s, 22, 24)                          # the unfold button lights up
    lit = [i for i in s.find_withtag("unfold") if s.type(i) == "polygon"][0]
    assert s.itemcget(lit, "fill") == widgets.PAL.get("sel", widgets.PAL.get("accent_soft"))
    click(s, 22, 24)
    assert a.side_shown() and s.winfo_manager() == ""
    park_pointer(a.root)
    n = len(s.find_all())
    a.draw_strips()
    assert len(s.find_all()) == n            # an unpacked strip is not drawn


# ---- bottom notebook and badge --------------------------------------------------------------

def badge_text(a):
    items = [i for i in a._badge.find_all() if a._badge.type(i) == "text"]
    if not items:
        return None
    return a._badge.itemcget(items[0], "text"), a._badge.itemcget(items[0], "font")


def test_toggle_bottom(win, home):
    a = win
    a.root.geometry("1100x800")
    pump(a.root, 50)
    a.toggle_bottom()
    pump(a.root, 20)
    h = a.right_pane.winfo_height()
    assert a.bottom_shown() and stored(home)["bottom_panel"] is True
    assert abs(a.right_pane.sashpos(0) - int(h * 0.74)) <= 1
    a.toggle_bottom(True, 1)
    assert a.bottom.index("current") == 1
    a.toggle_bottom(None, 2)
    assert not a.bottom_shown() and a.bottom.index("current") == 1 and stored(home)["bottom_panel"] is False
    a.toggle_bottom(False)
    assert not a.bottom_shown()


@pytest.mark.parametrize("language", ["en", "zh"])
def test_feature_tree_at_150_percent_follows_the_text_line_and_scrolls(make_app, root, language):
    # Its rows were scaled twice (60 px for a 25 px line): the tree showed the part's root and
    # a row or two, without a scroll bar.
    import tkinter.font as tkfont
    from tkinter import ttk
    from design_support import box
    a = make_app(ui_scale=1.5, language=language, geometry="1280x1000+0+0")
    try:
        root.geometry("1280x1000+0+0")
        p = project.new_project("static", 3)
        p["geometry"] = {"source": "build", "features": [box("b%d" % i) for i in range(11)]}
        a.load_project(p, None)
        a.show_step("geometry")
        ws = a.panel.ws
        pump_until(root, lambda: not ws.builder.busy(), "the part to be built")
        pump(root, 100)
        tree, bar = ws.tree, ws.tree_bar
        rows = int(ttk.Style(root).lookup("Nav.Treeview", "rowheight"))
        line = tkfont.Font(font=ttk.Style(root).lookup("Nav.Treeview", "font") or "TkDefaultFont").metrics("linespace")
        assert rows <= 1.7 * line and tree.winfo_height() >= 5 * rows, (rows, line, tree.winfo_height())
        grab(a.side, "feature_tree_150_%s" % language)
        assert bar.winfo_ismapped() and not tree.bbox("f:10")
        # The wheel over the tree, below its last whole row too, brings the last feature up.
        for _ in range(20):
            tree.event_generate("<Button-5>", x=40, y=tree.winfo_height() - 4)
            pump(root, 10)
        assert tree.bbox("f:10") and tree.yview()[1] == 1.0
        # With rows that fit, the bar goes.
        ws.feats[:] = []
        ws._fill_tree()
        pump(root, 50)
        assert not bar.winfo_ismapped()
    finally:
        a.shutdown()
    from kelmora.gui import translations
    translations.set_language("en")


def test_badge_counts_unread_lines(win):
    a = win
    for _ in range(3):
        a.log("line")
    assert badge_text(a) == ("3", "TkDefaultFont 7 bold") and a._badge.winfo_manager() == "place"
    for _ in range(9):
        a.log("line")
    assert badge_text(a)[0] == "12" and badge_text(a)[1].endswith("6 bold")
    a._unread = 149
    a.log("line")
    assert badge_text(a)[0] == "99"
    image = grab(a.bottom_button, "app_badge")
    reds = sum(1 for x in range(image.width) for y in range(image.height) if hex_at(image, x, y) == "#E5484D")
    assert reds > 40
    a.toggle_bottom(True)
    assert a._unread == 0 and badge_text(a) is None and a._badge.winfo_manager() == ""
    a.toggle_bottom(False)
    assert badge_text(a) is None
    a.log("failure", "err")                  # an error opens the panel on Messages
    assert a.bottom_shown() and a.bottom.index("current") == 0 and a._unread == 0


def test_panel_methods_before_the_build():
    bare = A.App.__new__(A.App)
    bare.tool_buttons = {}
    bare._sync_panel_buttons()               # stops quietly at the first missing piece
    bare._place_strips()                     # nothing packed or drawn, no error
    bare.draw_strips()


# ---- mended faults ---------------------------------------------------------------------------

def test_unwritable_settings_are_said_once(win, home, monkeypatch):
    a = win
    (home / "file").write_text("x")          # a settings folder that cannot be made, even as root
    monkeypatch.setenv("KELMORA_HOME", str(home / "file" / "sub"))
    a.toggle_bottom()
    a.toggle_bottom()
    a.toggle_side_panel()
    text = a.msg.get("1.0", "end")
    assert text.count("The settings could not be saved to ") == 1 and str(home / "file" / "sub") in text
    assert a.settings["side_panel"] is False  # the settings still hold in memory


def test_an_edit_the_outline_cannot_read_does_not_fail(win):
    a = win
    a.project["geometry"] = {"source": "features", "features": ["not a record"]}
    a.changed()
    a.changed()
    assert a.msg.get("1.0", "end").count("The outline cannot show this project") == 1
    a.show_step("geometry")
    a.project["geometry"] = {"source": "simple", "simple": {"lx": 1, "ly": ""}}
    a.changed()
    assert a.outline_host.winfo_children()


# ---- the whole window, in each theme -------------------------------------------------------

@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
def test_grab_whole_window(make_app, theme):
    a = make_app(theme, inspector=False)
    a.root.geometry("1180x820+0+0")
    a.load_project(templates.TEMPLATES[0][2](), None)
    a.go_step("loads")
    a.toggle_side_panel(False)
    for i in range(4):
        a.log("line %d" % i)
    pump(a.root, 150)
    image = grab(a.root, "app_window_" + theme)
    s = a.side_strip
    x = s.winfo_rootx() - a.root.winfo_rootx()
    assert hex_at(image, x + 2, 5 + s.winfo_rooty() - a.root.winfo_rooty() + 300) == widgets.PAL["nav"]
    assert a.inspector_shown() and badge_text(a)[0] == "4"


# A settings file whose values the program cannot use (an integer too large for a float, a
# theme name that is no text) opens the window with their defaults.
HOSTILE_SETTINGS = '{"inspector_width": ' + "9" * 400 + ', "theme": "\\ud800x", "side_width": -' + "1" * 400 + '}'


@pytest.mark.parametrize("settings", [None, HOSTILE_SETTINGS])
def test_python_m_kelmora_gui_opens_the_main_window(home, settings):
    import os
    import subprocess
    import sys
    import time
    from tk_support import BUILD
    if settings:
        (home / "settings.json").write_text(settings)
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"), KELMORA_HOME=str(home))
    code = ("import runpy, tkinter\n"
            "real = tkinter.Tk.mainloop\n"
            "def loop(self, n=0):\n"
            "    from kelmora.gui import app\n"
            "    self.after(1500, lambda: (print(self.title(), flush=True), self.destroy()))\n"
            "    real(self, n)\n"
            "tkinter.Tk.mainloop = loop\n"
            "runpy.run_module('kelmora.gui', run_name='__main__')\n")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert "Untitled - Kelmora" in out.stdout, out.stderr


SLIDE_OVER_GL = """
import sys, time, tkinter
sys.path.insert(0, sys.argv[1])
from kelmora.gui import app as A, gpusurface as G, settings
if not G.available()[0]:
    print("no OpenGL"); sys.exit(0)
from gl_support import part_scene
from tk_support import pump, pump_until
root = tkinter.Tk()
root.geometry("1100x760+0+0")
a = A.App(root, settings.load())
pump(root, 150)
gl = a.viewer._show_gl()
gl.scene = part_scene()
pump(root, 200)
moves = []
real = a.main_pane.sashpos
a.main_pane.sashpos = lambda i, pos=None: (moves.append(pos) if pos is not None else None, real(i, pos))[1]
a.toggle_inspector(False)
first = (len(moves), a.inspector_shown(), a.inspector_strip.winfo_manager())
# Each slide is eight frames on a timer: waited for, since a loaded machine draws them late.
pump_until(root, lambda: len(moves) >= 8 and a.inspector_strip.winfo_manager(), "the slide shut", timeout=30)
pump(root, 100)
shut = (len(moves), a.inspector_shown(), a.inspector_strip.winfo_manager())
a.toggle_inspector(True)
pump_until(root, lambda: len(moves) >= 16, "the slide open", timeout=30)
pump(root, 100)
print(a.viewer.gl_active, first, shut, a.inspector_shown(), a.inspector.winfo_width(), gl.failed)
"""


def test_slide_over_the_opengl_view(home):
    # In a process of its own: its OpenGL context must not meet the other tests' surfaces.
    import os
    import subprocess
    import sys
    from tk_support import BUILD
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"), KELMORA_HOME=str(home))
    out = subprocess.run([sys.executable, "-c", SLIDE_OVER_GL, here], env=env, capture_output=True, text=True,
                         timeout=120)
    if out.stdout.strip() == "no OpenGL":
        pytest.skip("no OpenGL here")
    words = out.stdout.strip().splitlines()[-1] if out.stdout.strip() else out.stderr
    # OpenGL draws; the first frame runs before the press returns and the inspector is still a
    # pane with no strip; after eight frames it has left and its strip shows; it comes back.
    assert words.startswith("True (1, True, '') (8, False, 'pack') True "), words
    width = int(words.split()[-2])
    assert abs(width - 380) <= 8 and words.endswith(" None"), words


@pytest.mark.parametrize("theme", ["light", "contrast"])
def test_the_inspector_fold_button_never_covers_a_field_of_the_scrolled_form(make_app, theme):
    # Scrolled, the form's rows passed under the fold button at its top right corner.
    a = make_app(theme)
    pump(a.root, 30)
    a.form.canvas.yview_moveto(1.0)
    pump(a.root, 10)
    canvas, fold = a.form.canvas, a.inspector_fold
    assert fold.winfo_ismapped()
    assert fold.winfo_rooty() + fold.winfo_height() <= canvas.winfo_rooty()
    grab(a.inspector, f"inspector_fold_band_{theme}")


def test_a_longer_title_fits_the_title_row_anew(make_app, root):
    # Renamed to a long name and marked unsaved at 150 %, the title took the room of the Mesh
    # step's Quality button, which was cut to "Quali" or lost.
    a = make_app(ui_scale=1.5, geometry="1366x698+0+0")
    root.geometry("1366x698+0+0")
    a.load_project(project.new_project("static", 3), None)
    a.show_step("mesh")
    pump(root, 100)
    a.project["name"] = "W" * 40
    a.dirty = True
    a.update_title()
    pump(root, 100)
    group = a.context
    for name, w in group.widgets.items():
        hidden = group.overflow and name in list(group.widgets)[-group.overflow:]
        assert hidden or (w.winfo_ismapped() and w.winfo_width() >= w.winfo_reqwidth()), name
    row = a.top_row
    right = max(c.winfo_rootx() + c.winfo_width() for c in row.winfo_children() if c.winfo_ismapped())
    assert right <= row.winfo_rootx() + row.winfo_width()
    assert a.title_name.cget("text").endswith("... *")
