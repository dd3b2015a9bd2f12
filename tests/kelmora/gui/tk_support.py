"""Support of the window tests: a real Tk root under Xvfb (96 dpi), placed at +0+0 with
the pointer moved away from it, pump(ms) to let Tk run, pump_until(root, predicate, what) to
wait for an outcome, grab(widget) to save what a widget
shows as a PNG under build/grabs/, and real input: enter (pointer motion), click (presses
spaced so that they never make a double-click) and wheel (a <MouseWheel> turn, which X11
itself only sends as Button-4/5).

    def test_x(root):            # fixture from tests/kelmora/gui/conftest.py
        b = ttk.Button(root, text="OK"); b.pack()
        pump(root, 50)
        image = grab(b, "ok_button")      # PIL image, also saved as build/grabs/ok_button.png
"""
import gc
import os
import time
import tkinter

BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))), "build")
GRABS = os.path.join(BUILD, "grabs")


class Root(tkinter.Tk):
    """A test's root window. It takes the keyboard focus back before it goes: Tk 8.6 keeps
    the focus per display, shared by every root of the process, and a root destroyed while
    one of its widgets holds the focus can leave that record pointing at a freed window, so
    that a later focus change in another test's root crashes in TkSetFocusWin. (The program
    has one root for its whole life.)"""

    def destroy(self):
        try:
            self.focus_force()
            self.update()
        except tkinter.TclError:
            pass
        super().destroy()


def make_root():
    """A new Tk root at the top left corner of the screen, mapped, with the pointer in the
    far corner of the screen so that no widget is hovered by accident."""
    root = Root()
    dpi = root.winfo_fpixels("1i")
    if abs(dpi - 96) > 0.5:
        root.destroy()
        raise RuntimeError("the window tests need a 96-dpi screen (found %.1f): run them under "
                           "xvfb-run -a -s \"-screen 0 1280x1024x24 -dpi 96\"" % dpi)
    root.geometry("+0+0")
    root.update()
    park_pointer(root)
    # The new root takes the keyboard focus at once: without it, Tk 8.6 crashes in a later
    # root's focus -force once the pointer has been in a window of an earlier root of this
    # process and another root has come and gone in between.
    root.focus_force()
    root.update()
    return root


def park_pointer(root):
    """Moves the pointer to the bottom right corner of the screen."""
    x = root.winfo_screenwidth() - 2 - root.winfo_rootx()
    y = root.winfo_screenheight() - 2 - root.winfo_rooty()
    root.event_generate("<Motion>", warp=True, x=x, y=y)
    root.update()


def collect_if_due():
    """A test run collects garbage by hand, on the Tk thread (tests/conftest.py): here, as
    often as the interpreter would, while a long window test runs."""
    if not gc.isenabled() and gc.get_count()[0] > 20000:
        gc.collect()


def pump(root, ms=0):
    """Runs Tk's event loop for ms milliseconds (at least one pass)."""
    end = time.monotonic() + ms / 1000.0
    while True:
        collect_if_due()
        root.update()
        if time.monotonic() >= end:
            break
        time.sleep(0.002)


def pump_until(root, predicate, what, timeout=60.0):
    """Runs Tk's event loop until predicate() is true and returns its value; when `timeout`
    seconds pass first, the test fails saying what never happened (`what`, e.g. "the
    builder to be idle"). Window tests wait for outcomes this way, never for a fixed time."""
    end = time.monotonic() + timeout
    while True:
        collect_if_due()
        root.update()
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise AssertionError("waited %g s for %s, in vain" % (timeout, what))
        time.sleep(0.002)


def grab(widget, name=None):
    """What the widget shows on the screen, as an RGB PIL image; saved as
    build/grabs/<name>.png when a name is given."""
    from PIL import ImageGrab

    widget.update()
    x, y = widget.winfo_rootx(), widget.winfo_rooty()
    w, h = widget.winfo_width(), widget.winfo_height()
    image = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=os.environ["DISPLAY"]).convert("RGB")
    if name:
        path = os.path.join(GRABS, name + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        image.save(path)
    return image


def hex_at(image, x, y):
    """The colour of one pixel as '#RRGGBB'."""
    return "#%02X%02X%02X" % image.getpixel((x, y))[:3]


def enter(widget, x=5, y=5):
    """Moves the pointer onto the widget (real pointer motion, so Enter and Leave follow)."""
    widget.event_generate("<Motion>", warp=True, x=x, y=y)
    widget.update()


_CLOCK = [100000]


def event_time(step=1500):
    """A time stamp for a synthetic event, `step` ms after the last one: presses less than
    a second apart would become double-clicks."""
    _CLOCK[0] += step
    return _CLOCK[0]


def click(widget, x=5, y=5, button=1):
    """A press and release of a mouse button at (x, y) of the widget."""
    t = event_time()
    widget.event_generate("<ButtonPress-%d>" % button, x=x, y=y, time=t)
    widget.event_generate("<ButtonRelease-%d>" % button, x=x, y=y, time=t + 50)
    widget.update()


def wheel(over, delta, x=5, y=5, to=None, time=None):
    """One wheel turn with the pointer at (x, y) of the widget `over`, delivered to `to` (the
    widget with the keyboard focus, as on Windows and macOS; on X11 Tk sees Button-4/5)."""
    to = to or over.winfo_toplevel().focus_get() or over
    to.event_generate("<MouseWheel>", delta=delta, time=event_time() if time is None else time,
                      rootx=over.winfo_rootx() + x, rooty=over.winfo_rooty() + y, x=x, y=y, when="now")
