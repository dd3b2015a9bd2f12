"""Runs every benchmark: each bench/<name>/run.py, in name order."""

import os
import runpy
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

if __name__ == "__main__":
    only = sys.argv[1:]
    for name in sorted(os.listdir(HERE)):
        script = os.path.join(HERE, name, "run.py")
        if os.path.isfile(script) and (not only or name in only):
            print(f"== {name}", flush=True)
            runpy.run_path(script, run_name="__main__")
