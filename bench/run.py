"""Runs every benchmark: each bench/<name>/run.py, in name order.

    run.py [name ...]

Each benchmark sees only its own name as its arguments, so that its own options keep their
defaults (run a benchmark's script directly to give it options)."""

import os
import runpy
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

if __name__ == "__main__":
    only = sys.argv[1:]
    unknown = [n for n in only if not os.path.isfile(os.path.join(HERE, n, "run.py"))]
    if unknown:
        sys.exit("no benchmark named " + ", ".join(unknown))
    sys.path.insert(0, HERE)
    from timing import blas_kernels
    print(blas_kernels(), flush=True)
    for name in sorted(os.listdir(HERE)):
        script = os.path.join(HERE, name, "run.py")
        if os.path.isfile(script) and (not only or name in only):
            print(f"== {name}", flush=True)
            saved = sys.argv
            sys.argv = [script]
            try:
                runpy.run_path(script, run_name="__main__")
            finally:
                sys.argv = saved
