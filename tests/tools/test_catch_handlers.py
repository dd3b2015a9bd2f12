"""The scan for Python calls made while a Python error may be pending in a catch handler."""
import importlib.util
import os

import pytest

_TOOLS = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
_found = importlib.util.spec_from_file_location("catch_handlers", os.path.join(_TOOLS, "catch_handlers.py"))
tool = importlib.util.module_from_spec(_found)
_found.loader.exec_module(tool)


def test_no_binding_calls_python_with_an_error_pending():
    assert tool.problems() == []


@pytest.mark.parametrize("body, flagged", [
    # clean-up calling Python while the error is pending
    ('try { f(); } catch (...) {\n  self.setattr("_busy", false_());\n  throw;\n}', ["setattr", "false_"]),
    ('try { f(); } catch (const error_already_set&) {\n  st.set_item("checked", x);\n  throw;\n}', ["set_item"]),
    ('try { f(); } catch (const py::error_already_set& e) {\n  lock.attr("release")();\n  throw;\n}', ["attr"]),
    # the same through quietly, or after the error was taken or cleared
    ('try { f(); } catch (...) {\n  quietly([&] { self.setattr("_busy", false_()); });\n  throw;\n}', []),
    ('try { f(); } catch (const error_already_set&) {\n  if (!clear_error_if(PyExc_KeyError)) throw;\n'
     '  self.setattr("x", none());\n}', []),
    ('try { f(); } catch (...) {\n  std::string t = gui::caught_text();\n  self.attr("log")(str(t));\n}', []),
    # handlers of C++ errors, and a catch-all after the handler of Python's errors
    ('try { f(); } catch (const std::exception& e) {\n  self.setattr("x", none());\n}', []),
    ('try { f(); } catch (const error_already_set&) {\n  throw;\n} catch (...) {\n  raise_it(module);\n}', []),
    # words in comments and strings are no calls
    ('try { f(); } catch (...) {\n  // self.setattr(x) is not done here\n  log_("setattr(x)");\n  throw;\n}', ["log_"]),
])
def test_calls_before_the_error_is_taken_are_found(tmp_path, body, flagged):
    found = tool.problems_in(str(tmp_path / "x.cpp"), "void g() {\n" + body + "\n}\n")
    if not flagged:
        assert found == []
    else:
        assert len(found) == 1 and found[0].split(": ", 1)[1].startswith(", ".join(flagged) + " called")
        assert ":2:" in found[0]
