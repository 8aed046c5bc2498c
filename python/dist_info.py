"""Writes the distribution metadata of the package installed by cmake
--install (dazurivedi-VERSION.dist-info beside it), so that pip show, pip
list and pip uninstall see it as they see a package pip installed.

    python3 dist_info.py SITE_DIR PYPROJECT

SITE_DIR holds the installed dazurivedi/ folder; the metadata comes from
pyproject.toml and the version from the installed _version.py. Earlier
dist-info folders of the package there are removed.
"""
import base64
import hashlib
import pathlib
import re
import shutil
import sys
import tomllib


def digest(path: pathlib.Path) -> str:
    data = path.read_bytes()
    hashed = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"sha256={hashed},{len(data)}"


def metadata(project: dict, version: str) -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}", f"License: {project['license']['text']}",
             f"Requires-Python: {project['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def main() -> None:
    site, pyproject = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    project = tomllib.loads(pyproject.read_text())["project"]
    name = project["name"]
    version = re.search(r'__version__ = "([^"]+)"', (site / name / "_version.py").read_text()).group(1)
    for old in site.glob(f"{name}-*.dist-info"):
        shutil.rmtree(old)
    info = site / f"{name}-{version}.dist-info"
    info.mkdir()
    (info / "METADATA").write_text(metadata(project, version))
    (info / "INSTALLER").write_text("cmake\n")
    (info / "top_level.txt").write_text(name + "\n")
    files = sorted(p for p in (site / name).rglob("*") if p.is_file() and "__pycache__" not in p.parts)
    files += sorted(info.iterdir())
    record = [f"{p.relative_to(site).as_posix()},{digest(p)}" for p in files]
    record.append(f"{info.name}/RECORD,,")
    (info / "RECORD").write_text("\n".join(record) + "\n")


if __name__ == "__main__":
    main()
