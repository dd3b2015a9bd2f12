"""python -m kelmora: the scripting console."""

import importlib
import sys


def _main(argv):
    try:
        console = importlib.import_module("kelmora.console")
    except ModuleNotFoundError as exc:
        if exc.name != "kelmora.console":
            raise
        import kelmora

        if "--version" in argv:
            print(f"kelmora {kelmora.__version__} ({kelmora.display_version})")
            return 0
        print("kelmora: the scripting console is not built yet; use 'import kelmora' in Python.",
              file=sys.stderr)
        return 2
    return console.main()


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
