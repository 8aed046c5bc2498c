"""The README's Python example runs and draws both overlays."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

from conftest import ROOT

cv2 = pytest.importorskip("cv2")


def frames(path):
    capture = cv2.VideoCapture(str(path))
    while True:
        ok, frame = capture.read()
        if not ok:
            return
        yield frame


def test_readme_example_draws_clock_and_camera_name(tmp_path):
    readme = (ROOT / "README.md").read_text()
    code = re.search(r"<!-- python-example:begin -->\n```python\n(.*?)```\n<!-- python-example:end -->",
                     readme, re.S).group(1)
    (tmp_path / "example.py").write_text(code)
    generated, from_file = tmp_path / "generated", tmp_path / "from-file"
    generated.mkdir()
    from_file.mkdir()
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        filter(None, [str(ROOT / "python"), os.environ.get("PYTHONPATH")])))
    subprocess.run([sys.executable, tmp_path / "example.py"], cwd=generated, env=env, check=True)
    subprocess.run([sys.executable, tmp_path / "example.py", generated / "clock.avi"],
                   cwd=from_file, env=env, check=True)
    for video in (generated / "clock.avi", from_file / "clock.avi"):
        written = list(frames(video))
        assert len(written) == 60
        first = written[0].astype(int)
        clock, corner = first[20:68, 20:380], first[100:200, 100:400]
        assert (clock.min(axis=2) > 200).sum() > 200  # white text
        assert clock.mean() < corner.mean() - 10  # on a half-transparent black box
        camera = first[-80:, -400:]
        yellow = (camera[..., 2] > 200) & (camera[..., 1] > 200) & (camera[..., 0] < 90)
        assert yellow.sum() > 200
