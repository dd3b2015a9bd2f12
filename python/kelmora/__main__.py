"""python -m kelmora: the scripting console."""

import sys

from kelmora import console

if __name__ == "__main__":
    sys.exit(console.main())
