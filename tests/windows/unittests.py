"""The unit tests on Windows: GoogleTest cross-built from Debian's own
source (/usr/src/googletest, package googletest), the unit tests of
tests/unit that test no POSIX unit cross-built against it beside the
Windows build (tests/windows/unittests.cmake, into build-windows-tests/),
and run under Wine; each test is a case.
"""

import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import wine  # noqa: E402
from wine import check  # noqa: E402

GOOGLETEST = "/usr/src/googletest"
TOOLCHAIN = os.path.join(wine.SOURCE, "packaging", "windows", "toolchain.cmake")
BUILD = os.path.join(wine.SOURCE, "build-windows-tests")
JOBS = str(min(8, os.cpu_count() or 1))


def step(what, command):
    r = wine.run(command)
    if r.status != 0:
        check(False, what, (r.out + r.err).decode(errors="replace")[-2000:])
        wine.finish()


gtest = os.path.join(BUILD, "googletest")
step("GoogleTest builds for Windows",
     ["cmake", "-S", GOOGLETEST, "-B", gtest, "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN, "-DCMAKE_BUILD_TYPE=Release",
      "-DBUILD_GMOCK=OFF", "-DINSTALL_GTEST=ON", "-DCMAKE_INSTALL_PREFIX=" + os.path.join(gtest, "prefix")])
step("GoogleTest builds for Windows", ["cmake", "--build", gtest, "-j" + JOBS])
step("GoogleTest builds for Windows", ["cmake", "--install", gtest])
units = os.path.join(BUILD, "units")
step("the unit tests build for Windows",
     ["cmake", "-S", wine.SOURCE, "-B", units, "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN, "-DCMAKE_BUILD_TYPE=Release",
      "-DQUORTUN_SDL_PREFIX=" + os.path.join(wine.WINDOWS, "sdl"),
      "-DCMAKE_PROJECT_quortun_INCLUDE=" + os.path.join(wine.SOURCE, "tests", "windows", "unittests.cmake"),
      "-DGTest_DIR=" + os.path.join(gtest, "prefix", "lib", "cmake", "GTest")])
step("the unit tests build for Windows", ["cmake", "--build", units, "-j" + JOBS, "--target", "unittests"])
check(True, "the unit tests build for Windows")
# The window's and the sound's tests load SDL.dll, as the player does, from
# beside the program.
shutil.copy(os.path.join(wine.WINDOWS, "SDL.dll"), units)

r = wine.run([wine.WINE, os.path.join(units, "unittests.exe")], cwd=units)
out = r.out.decode(errors="replace")
ran = re.findall(r"^\[       OK \] (\w+\.\w+)", out, re.M)
failed = sorted(set(re.findall(r"^\[  FAILED  \] (\w+\.\w+)", out, re.M)))
for name in ran:
    check(True, "unit test " + name)
for name in failed:
    check(False, "unit test " + name, "see its output above")
if failed:
    print(out)
check(r.status == 0 and ran, "unittests.exe ends with status 0 under Wine", "status %d" % r.status)
wine.finish()
