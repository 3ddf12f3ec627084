#!/usr/bin/env python3
"""Checks KRESTIX.COM as a file: its head, up to the end of the processor
check, is 8086 code (objdump -m i8086), so that a machine before the 386
reaches the message; and it is at most 20 KiB, the limit that pack holds the
build to as well. Prints one line per failed check and its size, and exits 1
when any check failed.
"""

import argparse
import subprocess
import sys
from pathlib import Path

MOST_BYTES = 20480
PROCESSOR_TEXT = b"krestix needs a 386 or later\r\n$"

# The opcodes that the 8086 lacks: the 186's (PUSHA, POPA, BOUND, PUSH and
# IMUL with an immediate, INS, OUTS, shifts by an immediate, ENTER, LEAVE),
# the 286's and 386's two-byte opcodes (0Fh) and the 386's operand-size,
# address-size and FS/GS prefixes.
NOT_8086 = {0x60, 0x61, 0x62, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xC0, 0xC1, 0xC8, 0xC9, 0x0F,
            0x66, 0x67, 0x64, 0x65}


def head_failures(objdump, program):
    """The failures of the head: every instruction before the processor
    message must be one the 8086 runs, and the message must be there."""
    data = program.read_bytes()
    end = data.find(PROCESSOR_TEXT)
    if end < 0:
        return ["the processor message is not in the program"]
    listing = subprocess.run([objdump, "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100",
                              "--stop-address=%#x" % (0x100 + end), str(program)],
                             capture_output=True, text=True, check=True).stdout
    failures = []
    instructions = 0
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 3 or not fields[0].strip().endswith(":"):
            continue
        instructions += 1
        first = int(fields[1].split()[0], 16)
        if first in NOT_8086 or "(bad)" in fields[2]:
            failures.append("not 8086 code before the processor check: " + line.strip())
    if instructions == 0:
        failures.append("objdump showed no instruction before the processor message")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--krestix", required=True)
    arguments = parser.parse_args()
    program = Path(arguments.krestix)
    size = program.stat().st_size
    measured = "{:,}".format(size)
    failures = head_failures(arguments.objdump, program)
    if size > MOST_BYTES:
        failures.append("krestix.com is %s bytes, over %d" % (measured, MOST_BYTES))
    for failure in failures:
        print("FAILED: " + failure)
    print("krestix.com: {:,} bytes, at most {:,}".format(size, MOST_BYTES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
