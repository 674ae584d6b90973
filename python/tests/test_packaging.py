"""pip install . into a fresh virtual environment (offline, from a copy of
the checkout), the README's Python example run there, pip uninstall leaving
nothing; and the wheel, carrying the libraries with a relative run path.

QUORL_PACKAGING_DIR keeps the copy (and its CMake build folder) between runs,
so that a run builds only what changed."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
LIBRARIES = ("libmirelquorltraderapi_se.so.", "libmirelquorlmduserapi_se.so.")


def version():
    text = open(os.path.join(ROOT, "include", "mirelquorl", "QuorlVextVersion.h"), encoding="utf-8").read()
    return ".".join(re.findall(r"^#define QUORL_VERSION_(?:MAJOR|MINOR|PATCH) (\d+)$", text, re.M))


@pytest.fixture(scope="module")
def checkout(tmp_path_factory):
    """A copy of the checkout's tracked files, refreshed in place."""
    if shutil.which("git") is None or not os.path.exists(os.path.join(ROOT, ".git")):
        pytest.skip("not a git checkout")
    where = os.environ.get("QUORL_PACKAGING_DIR") or str(tmp_path_factory.mktemp("packaging"))
    copy = os.path.join(where, "checkout")
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT, check=True,
                           capture_output=True).stdout.decode().split("\0")
    for name in filter(None, files):
        source, target = os.path.join(ROOT, name), os.path.join(copy, name)
        if not os.path.isfile(source):
            continue
        if os.path.exists(target) and open(source, "rb").read() == open(target, "rb").read():
            continue  # unchanged: the build folder keeps it built
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
    return copy


def clean_env():
    # Nothing of the build tree's quorl may leak in.
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs}


def readme_example():
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = text[text.index("\n## Python\n"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_pip_install_runs_the_readme_example_and_uninstall_leaves_nothing(checkout, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    before = files_under(venv)
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", checkout], check=True,
                   cwd=tmp_path, env=clean_env(), timeout=1800)

    (tmp_path / "example.py").write_text(readme_example())
    probe = "import quorl, sys; print(quorl.__file__); print(quorl.__version__)"
    where = subprocess.run([python, "-c", probe], capture_output=True, text=True, cwd=tmp_path, env=clean_env(),
                           check=True).stdout.split("\n")
    assert where[0].startswith(str(venv)), where
    assert where[1] == version()
    run = subprocess.run([python, "example.py"], capture_output=True, text=True, cwd=tmp_path, env=clean_env(),
                         timeout=120)
    assert run.returncode == 0, run.stderr
    assert "Trade(" in run.stdout and "InstrumentID='cu2601'" in run.stdout, run.stdout
    installed = files_under(venv) - before
    package = [f for f in installed if "/site-packages/quorl/" in f]
    for name in ("py.typed", "_quorl.pyi", "__init__.pyi", "_operations.py", "sim-data/accounts.json",
                 "sim-data/reference.json"):
        assert any(f.endswith("/quorl/" + name) for f in package), (name, sorted(package))
    for library in LIBRARIES:
        assert any("/quorl/" + library in f for f in package), (library, sorted(package))

    subprocess.run([python, "-m", "pip", "uninstall", "-y", "quorl"], check=True, env=clean_env(), cwd=tmp_path)
    assert files_under(venv) - before == set()


def test_the_wheel_carries_the_libraries_with_a_relative_run_path(checkout, tmp_path):
    subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(tmp_path)], check=True,
                   cwd=checkout, env=clean_env(), timeout=1800)
    wheels = [n for n in os.listdir(tmp_path) if n.endswith(".whl")]
    assert len(wheels) == 1 and wheels[0].startswith("quorl-%s-" % version()), wheels
    with zipfile.ZipFile(tmp_path / wheels[0]) as wheel:
        names = wheel.namelist()
        wheel.extractall(tmp_path / "unpacked")
    extension = [n for n in names if re.match(r"quorl/_quorl\.cpython-.*\.so$", n)]
    libraries = [n for n in names if n.startswith("quorl/lib")]
    assert len(extension) == 1, names
    # Both client libraries, and the bus library when the module was built with it.
    carried = {re.sub(r"\d+$", "", n[len("quorl/"):]) for n in libraries}
    assert set(LIBRARIES) <= carried <= set(LIBRARIES) | {"libmirelquorlbus.so."}, names
    assert {"quorl/py.typed", "quorl/_quorl.pyi", "quorl/sim-data/accounts.json"} <= set(names)
    for name in extension + libraries:
        dynamic = subprocess.run(["readelf", "-d", str(tmp_path / "unpacked" / name)], capture_output=True, text=True,
                                 check=True).stdout
        paths = re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[(.*)\]", dynamic)
        for entry in ":".join(paths).split(":"):
            assert entry == "" or entry.startswith("$ORIGIN"), (name, paths)
        if name in extension:
            assert paths and paths[0].split(":")[0] in ("$ORIGIN", "$ORIGIN/"), paths
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)
            assert sorted(n for n in needed if n.startswith("libmirelquorl")) == sorted(l[len("quorl/"):] for l in libraries)
