"""Points the package at a build's library (the plain build by default) and
gives the tests the C programs they compare with."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "plain"
os.environ.setdefault("DAZURIVEDI_LIBRARY", str(BUILD / "dazurivedi.so.1"))
RENDER_WORDS = os.environ.get("SCRIVEL_RENDER_WORDS", str(BUILD / "tests" / "render_words"))
PREVIEW = os.environ.get("SCRIVEL_PREVIEW", str(BUILD / "tools" / "scrivel-preview"))

MIXED = "مرحبا بالعالم Hello, world (2026) كتاب جديد"
NOTO = "/usr/share/fonts/truetype/noto/"


class CError(Exception):
    """render_words failed; the message is the library's text."""


def c_render(size=48, rotation=0, color=0xFFFFFFFF, outline=0xFF000000, background=0,
             text="", palette=None, index_bits=8, fonts=None, spacing=1):
    """Renders with the C program: (buffer_width, buffer_height, words), the
    words as an (int_height, int_width) uint32 array."""
    args = [RENDER_WORDS]
    if palette is not None:
        args += ["-f", "1" if index_bits == 8 else "2", "-p", ",".join(map(str, palette)) or ","]
    for index, path in sorted((fonts or {}).items()):
        args += ["-F", f"{index}={path}"]
    args += ["-S", str(spacing), "--"] + [str(v) for v in (size, rotation, color, outline, background)] + [text]
    run = subprocess.run(args, capture_output=True)
    if run.returncode != 0:
        raise CError(run.stderr.decode().strip().split(": ", 2)[-1])
    header, _, data = run.stdout.partition(b"\n")
    bw, bh, iw, ih = map(int, header.split())
    return bw, bh, np.frombuffer(data, np.uint32).reshape(ih, iw)


@pytest.fixture(scope="session")
def c_renderer():
    if not os.access(RENDER_WORDS, os.X_OK):
        pytest.skip(f"{RENDER_WORDS} is not built")
    return c_render


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
