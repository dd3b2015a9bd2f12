"""python -m kelmora.gui: starts the desktop program; until its start-up module is there,
the main window opens directly with the user's settings and the blank project."""

import importlib.util
import sys


def main():
    # find_spec tells a missing program apart from one that fails to import: the
    # import's own errors (ImportError or any other) still reach the user.
    if importlib.util.find_spec("kelmora.gui.start") is not None:
        from kelmora.gui import start
        return start.main()
    import tkinter
    from kelmora.gui import app, look, settings
    root = tkinter.Tk()
    s = settings.load()
    look.apply_look(root, s, matplotlib=True)
    app.App(root, s, styled=True)
    root.mainloop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
