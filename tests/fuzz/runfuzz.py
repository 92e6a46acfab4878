"""Runs the song fuzzer for a bounded number of inputs, starting from the
seed songs, with a fresh working corpus that is thrown away afterwards.

    runfuzz.py SONGFUZZ SEEDDIR...
"""

import subprocess
import sys
import tempfile

RUNS = 12000

with tempfile.TemporaryDirectory() as corpus:
    result = subprocess.run([sys.argv[1], "-runs=%d" % RUNS, "-max_len=8192", "-timeout=20",
                             "-print_final_stats=1", corpus] + sys.argv[2:])
sys.exit(result.returncode)
