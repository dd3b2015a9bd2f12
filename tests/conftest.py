import os
import sys

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(_ROOT, "build")
for sub in ("python", "testmods"):
    path = os.path.join(BUILD, sub)
    if path not in sys.path:
        sys.path.insert(0, path)
