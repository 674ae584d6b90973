"""Builds the package quorl with CMake: the extension, the two libraries it
loads (beside it, found through a run path relative to the extension), the
simulator it embeds, its data files, and the typed surface the generator
writes. Metadata is in pyproject.toml; the version is the libraries' own,
read from QuorlVextVersion.h.

Environment: QUORL_CMAKE_BUILD_DIR, a CMake build folder to use (and reuse);
CMAKE_BUILD_PARALLEL_LEVEL, build jobs (2 by default).
"""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    text = open(os.path.join(ROOT, "include", "mirelquorl", "QuorlVextVersion.h"), encoding="utf-8").read()
    parts = dict(re.findall(r"^#define QUORL_VERSION_(MAJOR|MINOR|PATCH) (\d+)$", text, re.M))
    return "%s.%s.%s" % (parts["MAJOR"], parts["MINOR"], parts["PATCH"])


class CMakeBuild(build_ext):
    """Configures, builds and installs (into a staging folder) the module's
    CMake targets, then copies what the package needs beside the package."""

    def build_extension(self, ext):
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        build = os.environ.get("QUORL_CMAKE_BUILD_DIR") or os.path.join(os.path.abspath(self.build_temp), "cmake")
        stage = os.path.join(build, "package-stage")
        # The interpreter itself rather than a virtual environment's link to
        # it: the same build folder then serves every environment of it.
        python = os.path.realpath(sys.executable)
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DQUORL_BUILD_TESTS=OFF",
                     "-DQUORL_BUILD_BENCH=OFF", "-DQUORL_BUILD_TOOLS=ON", "-DQUORL_PYTHON=ON",
                     "-DPython_EXECUTABLE=" + python, "-DCMAKE_INSTALL_PREFIX=" + stage,
                     # Libraries and module in one folder: the module's run path is $ORIGIN.
                     "-DQUORL_PYTHON_INSTALL_DIR:STRING=python", "-DCMAKE_INSTALL_LIBDIR:STRING=python/quorl"]
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")) and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        if shutil.which("ccache"):
            configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
            # Paths relative to the checkout: another copy of it hits the same cache.
            os.environ.setdefault("CCACHE_BASEDIR", ROOT)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "_quorl", "--parallel", jobs], check=True)
        shutil.rmtree(stage, ignore_errors=True)
        for component in ("runtime", "python"):
            subprocess.run(["cmake", "--install", build, "--component", component], check=True)
        staged = os.path.join(stage, "python", "quorl")
        os.makedirs(package, exist_ok=True)
        for name in sorted(os.listdir(staged)):
            path = os.path.join(staged, name)
            if os.path.isdir(path):
                shutil.rmtree(os.path.join(package, name), ignore_errors=True)
                shutil.copytree(path, os.path.join(package, name))
            elif re.match(r"lib.*\.so\.\d+$", name):
                # A library under the name the module asks for (its soname), as one file.
                shutil.copyfile(path, os.path.join(package, name))
            elif not re.match(r"lib.*\.so(\.\d+)*$", name):
                shutil.copy2(path, os.path.join(package, name))


setup(version=version(), ext_modules=[Extension("quorl._quorl", sources=[])], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}})
