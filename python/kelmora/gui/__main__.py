"""python -m kelmora.gui: starts the desktop program; while its main window is not built,
the window that shows the interface's look (kelmora.gui.lookbook) opens instead."""

import importlib.util
import sys


def main():
    # find_spec tells a missing program apart from one that fails to import: the
    # import's own errors (ImportError or any other) still reach the user.
    if importlib.util.find_spec("kelmora.gui.start") is not None:
        from kelmora.gui import start
        return start.main()
    from kelmora.gui import lookbook
    return lookbook.main()


if __name__ == "__main__":
    sys.exit(main())
