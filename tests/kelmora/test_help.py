"""The help of the library's scripting modules: every public function and method says how it
is called, what it gives back and, where it can fail, what it raises."""
import importlib
import inspect

import pytest

MODULES = ["kelmora.constraints", "kelmora.sketch", "kelmora.materials", "kelmora.gui.settings", "kelmora.units"]


def public(module):
    for name in sorted(dir(module)):
        obj = getattr(module, name)
        if name.startswith("_") or not callable(obj) or getattr(obj, "__module__", module.__name__) != module.__name__:
            continue
        yield name, obj
        if inspect.isclass(obj) and not issubclass(obj, BaseException):
            for method, member in vars(obj).items():
                if not method.startswith("_") and callable(getattr(obj, method)):
                    yield f"{name}.{method}", getattr(obj, method)


@pytest.mark.parametrize("modname", MODULES)
def test_every_public_function_says_how_it_is_called(modname):
    module = importlib.import_module(modname)
    assert module.__doc__ and len(module.__doc__) > 60
    missing = []
    for name, obj in public(module):
        doc = inspect.getdoc(obj) or ""
        short = name.split(".")[-1]
        if inspect.isclass(obj):
            ok = len(doc) > 30
        else:
            ok = doc.startswith(short + "(") or doc.startswith(f"{name.split('.')[0]}.{short}(")
        if not ok:
            missing.append(name)
    assert not missing


def test_help_names_units_and_errors():
    from kelmora import constraints, materials, sketch, units
    from kelmora.gui import settings

    for fn in (constraints.solve, constraints.check_dimension, sketch.relate, sketch.dimension, sketch.add_circle,
               units.UnitSystem.to_si, units.UnitSystem.preset, materials.add_custom, materials.save_custom):
        assert "Raises" in fn.__doc__, fn.__name__
    for fn in (constraints.check_dimension, sketch.dimension, sketch.add_point, sketch.corner_fillet):
        assert "metres" in fn.__doc__, fn.__name__
    assert "degrees" in sketch.dimension.__doc__ and "settings.json.bad" in settings.save.__doc__
