"""The unit tests on Windows: build-windows/unittests.exe, the unit tests
that build for Windows (made by "bash scripts/windows test" with
GoogleTest from Debian's own source), run under Wine; each test is a case.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import wine  # noqa: E402
from wine import check  # noqa: E402

program = os.path.join(wine.WINDOWS, "unittests.exe")
if not check(os.path.exists(program), "unittests.exe is built", program + " is missing"):
    wine.finish()
# The window's and the sound's tests load SDL.dll from beside the program,
# as the player does.
r = wine.run([wine.WINE, program], cwd=wine.WINDOWS)
out = r.out.decode(errors="replace")
ran = re.findall(r"^\[       OK \] (\w+\.\w+)", out, re.M)
failed = sorted(set(re.findall(r"^\[  FAILED  \] (\w+\.\w+)", out, re.M)))
for name in ran:
    check(True, "unit test " + name)
for name in failed:
    check(False, "unit test " + name, "its output is below")
if failed:
    print(out)
check(r.status == 0 and ran, "unittests.exe ends with status 0 under Wine", "status %d" % r.status)
wine.finish()
