"""The package as a whole: what its import changes in the process, its one
version, its type hints."""
import inspect
import os
import pathlib
import subprocess
import sys

import dazurivedi
from conftest import ROOT

# An application with a process-wide message callback of its own imports the
# package, then uses a context of its own and an Overlay.
APPLICATION = r'''
import ctypes, logging, os
lib = ctypes.CDLL(os.environ["DAZURIVEDI_LIBRARY"])
FUNC = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)
seen = []
callback = FUNC(lambda priority, text, data: seen.append(text))
lib.scrivel_set_message_callback(callback, None)
environment = dict(os.environ)

import dazurivedi

changed = set(os.environ.items()) ^ set(environment.items())
assert not changed, f"the import changed the environment: {changed}"
records = []
handler = logging.Handler()
handler.emit = records.append
logging.getLogger("dazurivedi").addHandler(handler)

# The application's own context: its message reaches the application's callback.
ctx, shape = ctypes.c_void_p(), ctypes.c_void_p()
assert lib.scrivel_init(ctypes.byref(ctx), 0) == 0
lib.scrivel_shape_create(ctx, ctypes.byref(shape))
text = "Khitan \U00018b00".encode()
lib.scrivel_shape_set_text(shape, text)
assert lib.scrivel_shape_update(shape) == 0
assert any(b"U+18B00" in t for t in seen), f"the application's callback lost its messages: {seen}"
assert not records

# An Overlay's messages go to the package's logger, not to the application.
seen.clear()
dazurivedi.Overlay("Khitan \U00018b00")
assert not seen, seen
assert any("U+18B00" in r.getMessage() for r in records)
'''


def test_import_changes_nothing_process_wide():
    # Without the variable the library's first context sets (this process's
    # package, or an earlier version of it, may have set it here).
    environment = {k: v for k, v in os.environ.items() if k != "QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS"}
    run = subprocess.run([sys.executable, "-c", APPLICATION], capture_output=True, text=True,
                         env=dict(environment, PYTHONPATH=str(ROOT / "python")))
    assert run.returncode == 0, run.stderr


def test_the_version_stands_in_one_place():
    version = dazurivedi.__version__
    assert version.count(".") == 2
    holders = [path.relative_to(ROOT).as_posix()
               for path in [ROOT / "CMakeLists.txt", ROOT / "python" / "pyproject.toml",
                            *sorted((ROOT / "python" / "dazurivedi").glob("*.py"))]
               if version in path.read_text()]
    assert holders == ["python/dazurivedi/_version.py"]


def _callables():
    """Every public function and method of the package, and the property
    accessors of Overlay."""
    for name in dazurivedi.__all__:
        value = getattr(dazurivedi, name)
        if inspect.isfunction(value):
            yield name, value
    for name, member in vars(dazurivedi.Overlay).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(member, property):
            yield from ((f"Overlay.{name}.{f.__name__}", f) for f in (member.fget, member.fset) if f)
        elif inspect.isfunction(member):
            yield f"Overlay.{name}", member


def test_public_functions_have_type_hints():
    package = pathlib.Path(dazurivedi.__file__).parent
    assert (package / "py.typed").is_file()
    missing = []
    for name, function in _callables():
        hints = function.__annotations__  # as written: PIL's types are named only for type checkers
        parameters = [p for p in inspect.signature(function).parameters if p != "self"]
        missing += [f"{name}({p})" for p in parameters if p not in hints]
        if "return" not in hints:
            missing.append(f"{name} -> ?")
    assert not missing
