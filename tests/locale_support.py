"""A locale whose decimal separator is a comma, for tests of code that reads numbers while a
host program or a script has set such a locale (locale.setlocale(locale.LC_ALL, ...)): one
the system has, or else one built with localedef into a folder of the test's own (no root
needed; the child finds it through LOCPATH)."""
import os
import shutil
import subprocess
import sys

CANDIDATES = ("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8")
_PROBE = "import locale, sys; locale.setlocale(locale.LC_ALL, sys.argv[1]); print(locale.localeconv()['decimal_point'])"


def _has_comma(name, env):
    done = subprocess.run([sys.executable, "-c", _PROBE, name], env=env, capture_output=True, text=True, timeout=60)
    return done.returncode == 0 and done.stdout.strip() == ","


def comma_locale(folder):
    """(name, environment for a child) of a decimal-comma locale, or None where the system has
    none and none can be built. The child imports the package as this process does."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    for name in CANDIDATES:
        if _has_comma(name, env):
            return name, env
    if shutil.which("localedef") and os.path.isfile("/usr/share/i18n/locales/de_DE"):
        os.makedirs(str(folder), exist_ok=True)
        target = os.path.join(str(folder), "de_DE.UTF-8")
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", target], capture_output=True, timeout=120)
        env["LOCPATH"] = str(folder)
        if os.path.isdir(target) and _has_comma("de_DE.UTF-8", env):
            return "de_DE.UTF-8", env
    return None
