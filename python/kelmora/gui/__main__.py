"""python -m kelmora.gui: starts the desktop program (kelmora.gui.start.main)."""

import sys

from kelmora.gui import start

if __name__ == "__main__":
    sys.exit(start.main())
