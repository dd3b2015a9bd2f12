"""Window fades, deferred deletion of Tk objects, and tooltips."""
import gc
import threading
import tkinter
import time

import pytest

import kelmora.gui.widgets as W
from tk_support import click, enter, grab, hex_at, park_pointer, pump, pump_until


# ---- fades -------------------------------------------------------------------------------

def record_alpha(win):
    """Replaces the window's attributes call by one that records the opacities set."""
    seen, real = [], win.attributes

    def attributes(*args):
        if len(args) == 2 and args[0] == "-alpha":
            seen.append((round(args[1], 3), time.monotonic()))
        return real(*args)
    win.attributes = attributes
    return seen


@pytest.mark.parametrize("steps, ms, alphas", [(6, 18, [0, 0.167, 0.333, 0.5, 0.667, 0.833, 1]), (1, 18, [0, 1])])
def test_fade_in(root, steps, ms, alphas):
    seen = record_alpha(root)
    W.fade_in(root, steps, ms)
    pump_until(root, lambda: seen and seen[-1][0] == 1, "the fade to reach full opacity")
    assert [a for a, _ in seen] == alphas
    assert float(root.attributes("-alpha")) == 1.0


def test_dialogs_fade_once_over_five_steps(root):
    for _ in range(3):  # every rebuild of the main window installs it again
        W.fade_dialogs(root)
    assert root.bind_class("Toplevel", "<Map>").count("_fade_mapped") == 1
    top = tkinter.Toplevel(root)
    seen = record_alpha(top)
    pump_until(root, lambda: seen and seen[-1][0] == 1, "the dialog's fade to reach full opacity")
    assert [a for a, _ in seen] == [0, 0.2, 0.4, 0.6, 0.8, 1]
    assert seen[-1][1] - seen[0][1] >= 0.074 - 0.005
    top.withdraw()
    pump(root, 50)
    top.deiconify()
    pump(root, 200)
    assert len(seen) == 6 and top._kel_faded is True
    assert not hasattr(root, "_kel_faded")


def test_dialog_closed_while_fading(root):
    W.fade_dialogs(root)
    top = tkinter.Toplevel(root)
    pump(root, 30)
    top.destroy()
    pump(root, 150)  # no error, no further step


# ---- deferred deletion -----------------------------------------------------------------

def drop_in_thread(holder):
    t = threading.Thread(target=holder.clear)
    t.start()
    t.join()


@pytest.fixture
def safe(root):
    W.safe_tk_deletion(root)
    del W._PENDING[:]
    yield root
    del W._PENDING[:]


def tcl_exists(root, name):
    return root.tk.getboolean(root.tk.call("info", "exists", name))


def test_finalisers_are_replaced_once_and_one_drain_runs_per_root(safe):
    root = safe
    assert tkinter.Variable.__del__ is W.variable_del and tkinter.Image.__del__ is W.image_del
    kept = dict(W._KEPT)
    timers = len(root.tk.call("after", "info"))
    W.safe_tk_deletion(root)
    assert W._KEPT == kept and W._KEPT["var"] is not W.variable_del
    assert len(root.tk.call("after", "info")) == timers


def test_variable_dropped_on_a_worker_is_deleted_by_the_drain(safe):
    root = safe
    var = tkinter.StringVar(root, "x", name="kx_drop_me")
    var.trace_add("write", lambda *a: None)
    commands = list(var._tclCommands)
    holder = [var]
    del var
    drop_in_thread(holder)
    assert W._PENDING and W._PENDING[-1][:3] == ("var", root.tk, "kx_drop_me")
    assert tcl_exists(root, "kx_drop_me")
    pump_until(root, lambda: not W._PENDING, "the drain (every second) to take the variable")
    assert not tcl_exists(root, "kx_drop_me")
    assert all(not root.tk.call("info", "commands", c) for c in commands)


def test_variable_dropped_on_the_main_thread_goes_at_once(safe):
    root = safe
    var = tkinter.StringVar(root, "x", name="kx_main_drop")
    del var
    gc.collect()
    assert not W._PENDING and not tcl_exists(root, "kx_main_drop")


def test_images_and_gone_objects(safe):
    root = safe
    holder = [tkinter.PhotoImage(master=root, width=4, height=4)]
    name = holder[0].name
    drop_in_thread(holder)
    gone = tkinter.StringVar(root, "y", name="kx_gone")
    gone.trace_add("write", lambda *a: None)
    commands = list(gone._tclCommands)
    root.tk.globalunsetvar("kx_gone")
    W._PENDING.append(("var", root.tk, "kx_gone", commands))
    W._PENDING.append(("image", root.tk, "no_such_image"))  # raises a TclError: skipped
    W._drain(root)
    assert name not in root.tk.call("image", "names")
    assert all(not root.tk.call("info", "commands", c) for c in commands)
    assert not W._PENDING
    gone._tclCommands = []


def test_drain_order_and_entries_without_interpreter(safe):
    calls = []

    class Tk:
        def call(self, *words):
            calls.append(words)
    W._PENDING.extend([("image", Tk(), "first"), ("image", Tk(), ""), ("image", None, "x"), ("image", Tk(), "last")])
    W._drain(safe)
    assert calls == [("image", "delete", "last"), ("image", "delete", "first")]


def test_drain_after_the_root_is_gone(root):
    W.safe_tk_deletion(root)
    root.destroy()
    W._drain(root)  # ends quietly


# ---- tooltips ----------------------------------------------------------------------------

@pytest.fixture
def button(root):
    b = tkinter.Button(root, text="Hover me")
    b.pack(padx=40, pady=40)
    pump(root, 30)
    park_pointer(root)
    return b


def test_tip_shows_after_500_ms_below_the_widget_and_goes_on_leave(root, button):
    tip = W.Tooltip(button, "A tip " * 40)
    entered = time.monotonic()
    enter(button)
    pump_until(root, lambda: tip.tip is not None and tip.tip.winfo_ismapped(), "the tip to show")
    assert time.monotonic() - entered >= 0.5       # not before its delay
    assert tip.tip.winfo_rootx() == button.winfo_rootx() + 12
    assert tip.tip.winfo_rooty() == button.winfo_rooty() + button.winfo_height() + 4
    label = tip.tip.winfo_children()[0]
    assert (label.cget("background"), label.cget("foreground")) == (W.PAL["tip_bg"], W.PAL["tip_fg"])
    assert int(label.cget("wraplength")) == W.px(340) and label.cget("justify") == "left"
    assert hex_at(grab(tip.tip, "tooltip"), 2, 2) == W.PAL["tip_bg"]
    park_pointer(root)
    pump(root, 30)
    assert tip.tip is None and tip.job is None


def test_leaving_before_the_delay_shows_nothing(root, button):
    tip = W.Tooltip(button, "tip", delay=100)
    enter(button)
    pump(root, 40)
    park_pointer(root)
    pump(root, 200)
    assert tip.tip is None


def test_a_second_enter_does_not_leave_a_show_behind(root, button):
    tip = W.Tooltip(button, "tip", delay=100)
    button.event_generate("<Enter>")
    button.event_generate("<Enter>")
    button.event_generate("<Leave>")
    pump(root, 250)
    assert tip.tip is None


def test_click_hides_and_cancels(root, button):
    tip = W.Tooltip(button, "tip", delay=60)
    enter(button)
    pump_until(root, lambda: tip.tip is not None, "the tip to show")
    click(button, 3, 3)
    assert tip.tip is None
    pump(root, 150)
    assert tip.tip is None


def test_empty_text_then_text(root, button):
    tip = W.Tooltip(button, "", delay=40)
    enter(button)
    pump(root, 120)
    assert tip.tip is None
    tip.text = "now"
    park_pointer(root)
    enter(button)
    pump_until(root, lambda: tip.tip is not None, "the tip to show")


def test_destroying_the_widget_takes_the_tip(root, button):
    W.fade_dialogs(root)
    tip = W.Tooltip(button, "tip", delay=40)
    enter(button)
    window = pump_until(root, lambda: tip.tip, "the tip to show")
    assert window._kel_faded is True  # a Toplevel: it fades like a dialog
    button.destroy()
    assert not window.winfo_exists()
    tip._hide()
    assert tip.tip is None


def test_widget_destroyed_before_the_timer(root, button):
    tip = W.Tooltip(button, "tip", delay=40)
    button.event_generate("<Enter>")
    button.destroy()
    pump(root, 120)
    assert tip.tip is None


def test_a_pending_timer_ends_with_its_widget(root, button):
    tip = W.Tooltip(button, "tip", delay=5000)
    button.event_generate("<Enter>")
    assert tip.job in root.tk.call("after", "info")
    button.destroy()
    assert tip.job not in root.tk.call("after", "info")


def test_a_failed_pass_lets_the_next_rebuild_start_a_cycle(safe):
    root = safe
    W._PENDING.append(("var", object(), "x", None))  # no call method: an AttributeError
    with pytest.raises(AttributeError):
        W._drain(root)
    timers = len(root.tk.call("after", "info"))
    W.safe_tk_deletion(root)
    assert len(root.tk.call("after", "info")) == timers + 1

    class Locked:
        def __setattr__(self, name, value):
            raise RuntimeError("read-only")
    # A clean-up that fails as well leaves the pass's own error to pass on.
    W._PENDING.append(("var", object(), "x", None))
    with pytest.raises(AttributeError):
        W._drain(Locked())


def test_hide_with_nothing_pending_twice_and_with_a_stale_job(root, button):
    tip = W.Tooltip(button, "tip", delay=40)
    tip._hide()
    assert (tip.job, tip.tip) == (None, None)
    enter(button)
    pump(root, 120)
    shown = tip.tip
    tip.job = "after#99999"   # an identifier Tk no longer knows
    tip._hide()
    assert (tip.job, tip.tip) == (None, None) and not shown.winfo_exists()
    tip._hide()
    assert (tip.job, tip.tip) == (None, None)
