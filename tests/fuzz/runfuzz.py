"""Runs a fuzzer for a bounded number of inputs, starting from the seed
songs, with a fresh working corpus that is thrown away afterwards.

    runfuzz.py FUZZER RUNS SEEDDIR...
"""

import subprocess
import sys
import tempfile

with tempfile.TemporaryDirectory() as corpus:
    result = subprocess.run([sys.argv[1], "-runs=%d" % int(sys.argv[2]), "-max_len=8192", "-timeout=20",
                             "-print_final_stats=1", corpus] + sys.argv[3:])
sys.exit(result.returncode)
