"""The Python prompt: statements typed and run with real key events, its output colours,
continuation lines, history recall, and the threads and Ctrl+C while a statement runs."""
import gc
import os
import signal
import sys
import threading
import time

import pytest

from kelmora.gui.shell import Shell
from tk_support import grab, hex_at, pump

GREETING = ("Python prompt. Available: kx (kelmora), np, project, mesh, result, app.\n"
            "Example: mesh.nodes.shape   or   result['fields'].keys()\n")


@pytest.fixture
def shell(root):
    calls = []

    def namespace():
        calls.append(1)
        return {"project": {"name": "p"}, "mesh": None, "app": "APP"}

    s = Shell(root, namespace)
    s.calls = calls
    s.pack(fill="both", expand=True)
    root.geometry("640x300+0+0")
    pump(root, 30)
    s.entry.focus_force()
    pump(root, 30)
    return s


def type_line(s, line):
    s.entry.delete(0, "end")
    s.entry.insert(0, line)
    s.entry.event_generate("<Return>")
    s.update()


def text(s):
    return s.out.get("1.0", "end-1c")


def tagged(s, tag):
    ranges = s.out.tag_ranges(tag)
    return "".join(s.out.get(a, b) for a, b in zip(ranges[::2], ranges[1::2]))


def test_fresh_prompt(shell):
    assert text(shell) == GREETING
    assert shell.prompt["text"] == ">>>" and str(shell.out["state"]) == "disabled"
    shell.entry.insert(0, "kept")
    for key in ("<Up>", "<Down>"):
        shell.entry.event_generate(key)
    assert shell.entry.get() == "kept" and shell.pos == 0


def test_expression_loop_and_names(shell):
    type_line(shell, "1 + 1")
    assert text(shell) == GREETING + ">>> 1 + 1\n2\n"
    assert tagged(shell, "in") == ">>> 1 + 1\n"
    assert shell.history == ["1 + 1"] and shell.pos == 1 and shell.entry.get() == ""
    type_line(shell, "x = 5")
    type_line(shell, "project = 'mine'")
    type_line(shell, "for i in range(2):")
    assert shell.prompt["text"] == "..."
    type_line(shell, "    print(i, x, project)")
    assert shell.prompt["text"] == "..."
    type_line(shell, "")
    assert shell.prompt["text"] == ">>>"
    assert text(shell).endswith(">>> for i in range(2):\n...     print(i, x, project)\n... \n"
                                "0 5 {'name': 'p'}\n1 5 {'name': 'p'}\n")
    assert shell.history[-2:] == ["for i in range(2):", "    print(i, x, project)"]
    calls = len(shell.calls)
    type_line(shell, "")
    assert text(shell).endswith(">>> \n") and len(shell.calls) == calls + 1


def test_errors_are_one_line(shell):
    type_line(shell, "1 / 0")
    assert tagged(shell, "err") == "ZeroDivisionError: division by zero\n"
    type_line(shell, "if True:")
    type_line(shell, "  )")
    assert shell.buffer == [] and shell.prompt["text"] == ">>>"
    err = tagged(shell, "err").splitlines()
    assert len(err) == 2 and err[1].startswith("SyntaxError: ") and "<kelmora>" in err[1]
    type_line(shell, "import sys; print('a'); print('b', file=sys.stderr); print('c')")
    assert text(shell).endswith("a\nc\nb\n") and tagged(shell, "err").endswith("b\n")
    type_line(shell, "print('bye'); exit(3)")
    assert text(shell).endswith("bye\n") and shell.winfo_exists()
    image = grab(shell.out, "shell_prompt")
    assert hex_at(image, 2, 2) == "#1F2B37"


@pytest.mark.parametrize("lines, shown, tag", [
    # A file name that is no UTF-8 holds a lone surrogate: the output failed out of the prompt.
    (["print('caf\\udce9.step')"], "caf\\udce9.step\n", None),
    # A NUL cut the rest of the output off, its line end too.
    (["print('a\\x00b'); print('c')"], "a\\x00b\nc\n", None),
    # An exception whose text fails is said as Python says it, not raised out of the prompt.
    (["class E(Exception): __str__ = lambda s: 1 / 0", "", "raise E()"], "E: <exception str() failed>\n", "err"),
    (["raise ValueError('bad \\udcff')"], "ValueError: bad \\udcff\n", "err"),
])
def test_output_tk_cannot_show_as_it_is(shell, monkeypatch, lines, shown, tag):
    escaped = []
    monkeypatch.setattr(shell, "report_callback_exception", lambda *e: escaped.append(e), raising=False)
    monkeypatch.setattr(shell._root(), "report_callback_exception", lambda *e: escaped.append(e))
    for line in lines:
        type_line(shell, line)
    assert escaped == []
    assert text(shell).endswith(shown) and (tag is None or tagged(shell, tag) == shown)
    type_line(shell, "1 + 1")
    assert text(shell).endswith(">>> 1 + 1\n2\n")


def test_history_recall(shell):
    for line in ("a = 1", "  b = 2"):
        shell.entry.insert(0, line)
        shell.run()
    assert shell.history == ["a = 1", "  b = 2"] and shell.pos == 2
    seen = []
    for key in ("<Up>", "<Up>", "<Up>", "<Down>", "<Down>", "<Down>"):
        shell.entry.event_generate(key)
        seen.append((shell.entry.get(), shell.pos))
    assert seen == [("  b = 2", 1), ("a = 1", 0), ("a = 1", 0), ("  b = 2", 1), ("", 2), ("", 2)]
    other_ns, other_history = {"kept": 1}, ["z"]
    shell.ns, shell.history = other_ns, other_history
    type_line(shell, "kept += 1")
    assert other_ns["kept"] == 2 and other_history == ["z", "kept += 1"]


def test_other_threads_print_to_the_real_streams(shell, capfd):
    shell.ns["threading"] = threading
    # Window garbage of this test is collected here, on the Tk thread, not by a collection
    # that the thread's start might set off.
    gc.collect()
    # A thread prints while the statement runs; only the statement's own line is captured.
    type_line(shell, "t = threading.Thread(target=lambda: print('from the thread', flush=True)); "
                     "t.start(); t.join(); print('from the statement')")
    assert text(shell).endswith("print('from the statement')\nfrom the statement\n")
    assert "from the thread" in capfd.readouterr().out
    assert sys.stdout is not None and type(sys.stdout).__name__ != "_Route"


def test_ctrl_c_interrupts_a_runaway_statement(shell):
    before = signal.getsignal(signal.SIGINT)
    type_line(shell, "while True:")
    type_line(shell, "    pass")
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    start = time.monotonic()
    type_line(shell, "")
    assert time.monotonic() - start < 10
    assert tagged(shell, "err").endswith("KeyboardInterrupt: \n")
    assert signal.getsignal(signal.SIGINT) is before
    type_line(shell, "2 * 21")
    assert text(shell).endswith("42\n")


def test_a_flood_of_output_is_shown_clipped_at_once(shell):
    # A 2-million-character line once held the window for many minutes while Tk laid it out.
    start = time.monotonic()
    type_line(shell, "print('x' * 2000000); print('short')")
    assert time.monotonic() - start < 20
    assert text(shell).endswith("\n" + "x" * 2000 + " [1998000 more characters]\nshort\n")
    type_line(shell, "print('\\n'.join('%09d' % i for i in range(200000)))")
    assert text(shell).endswith("\n000099999\n[1000000 more characters not shown]\n")
    type_line(shell, "raise ValueError('y' * 5000)")
    assert tagged(shell, "err").endswith("ValueError: " + "y" * 1988 + " [3012 more characters]\n")
    type_line(shell, "print('ok')")
    assert text(shell).endswith(">>> print('ok')\nok\n")


def test_reading_input_meets_its_end_at_once(shell):
    # input() once waited on the terminal the program was started from, the window frozen.
    stdin = sys.stdin
    type_line(shell, "input('name? ')")
    assert text(shell).endswith("name? EOFError: EOF when reading a line\n")
    assert sys.stdin is stdin


def test_a_statement_that_closes_the_window(root, capfd):
    # app.quit() at the prompt: its output was then written into the destroyed window, and a
    # TclError reached the toolkit's handler, which printed it.
    import tkinter
    window = tkinter.Toplevel(root)
    s = Shell(window, lambda: {"app": window})
    s.pack()
    pump(root, 10)
    s.entry.focus_force()
    pump(root, 10)
    s.entry.insert(0, "print('bye'); app.destroy()")
    s.entry.event_generate("<Return>")
    pump(root, 10)
    assert not window.winfo_exists() and "Error" not in capfd.readouterr().err
