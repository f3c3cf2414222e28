"""Builds the extension module mesk._mesk with the project's CMake (python/CMakeLists.txt)
from the source tree around this directory; needs CMake, a C++20 compiler, the Python headers
and pybind11, and downloads nothing. `pip install --no-build-isolation ./python`."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(mesk VERSION (\d+\.\d+\.\d+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DMESK_BUILD_PYTHON=ON",
            "-DMESK_BUILD_TESTS=OFF",
            "-DMESK_BUILD_EXAMPLES=OFF",
            "-DMESK_BUILD_TOOLS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DMESK_PYTHON_PACKAGE_DIR={package_dir}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "mesk_python",
                        "--parallel", jobs], check=True)


setup(
    version=project_version(),
    ext_modules=[Extension("mesk._mesk", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
