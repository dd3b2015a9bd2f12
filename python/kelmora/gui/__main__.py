"""python -m kelmora.gui: starts the desktop program."""

import sys

if __name__ == "__main__":
    try:
        from kelmora.gui import start
    except ModuleNotFoundError as exc:
        if exc.name != "kelmora.gui.start":
            raise
        print("kelmora: the desktop program is not built yet.", file=sys.stderr)
        sys.exit(2)
    sys.exit(start.main())
