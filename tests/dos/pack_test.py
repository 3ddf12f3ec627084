#!/usr/bin/env python3
"""Checks platform/dos/pack and the head that unpacks its output, in DOSBox.

Each case is an image made here: a few bytes of 8086 code that write the
image, as it stands in memory from offset 100h, to a file of the case, then
bytes that reach the packed form's corners (runs of literals to the end, one
repeat over most of the image, distances of over 32 KiB, repeats of the last
distance). pack packs each behind the built head; DOSBox runs them all in one
start, and each file written must be its image byte for byte. pack must also
refuse an image that would pass 20 KiB packed and one that, unpacked, would
reach its packed form. Prints one line per failed check and exits 1 when any
failed.
"""

import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile
from pathlib import Path


def image_writing_itself(number, payload):
    """The image of case number: code that creates OUTn.BIN (3Ch), writes the
    whole image from offset 100h to it (40h), closes it (3Eh) and exits (4Ch),
    its name, then payload."""
    name = b"OUT%d.BIN\0" % number
    code_length = 30
    length = code_length + len(name) + len(payload)
    code = (b"\xb4\x3c\x31\xc9\xba" + struct.pack("<H", 0x100 + code_length) + b"\xcd\x21"
            + b"\x89\xc3\xb4\x40\xb9" + struct.pack("<H", length) + b"\xba\x00\x01\xcd\x21"
            + b"\xb4\x3e\xcd\x21\xb8\x00\x4c\xcd\x21")
    assert len(code) == code_length
    return code + name + payload


def payloads():
    """The cases' payloads, by what they reach in the packed form."""
    noise = random.Random(1)

    def random_bytes(count):
        return bytes(noise.randrange(256) for _ in range(count))

    far = random_bytes(17000)
    records = b"".join(b"entry%03d=%s;" % (number % 40, b"abc"[number % 3:] * (number % 5))
                       for number in range(600))
    return [
        ("literal runs, to the end", random_bytes(4000)),
        ("one repeat of 30,000 bytes from 1 byte back", bytes(30000)),
        ("repeats from 17,000 and 34,000 bytes back", far + far + far[:2000] + random_bytes(30)),
        ("repeats of the last distance, ending in a repeat", records + records[-700:]),
    ]


def pack(pack_script, head, image_path):
    return subprocess.run([sys.executable, pack_script, head, str(image_path)], capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dosbox", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--head", required=True)
    arguments = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="krestix-pack-") as temporary:
        drive = Path(temporary) / "c"
        drive.mkdir()
        cases = []
        batch = ["@echo off"]
        for number, (name, payload) in enumerate(payloads(), 1):
            image = image_writing_itself(number, payload)
            program = drive / ("CASE%d.COM" % number)
            program.write_bytes(image)
            packed = pack(arguments.pack, arguments.head, program)
            if packed.returncode != 0:
                failures.append("%s: pack failed: %s" % (name, packed.stderr.strip()))
                continue
            cases.append((number, name, image))
            batch.append("CASE%d.COM" % number)
        batch.append("echo done > DONE.TXT")
        (drive / "RUN.BAT").write_bytes(("\r\n".join(batch) + "\r\n").encode("ascii"))
        config = Path(temporary) / "dosbox.conf"
        config.write_text("[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
                          "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                          "[autoexec]\nmount c \"%s\"\nc:\ncall RUN.BAT\nexit\n" % drive)
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=temporary)
        try:
            subprocess.run([arguments.dosbox, "-conf", str(config), "-noconsole"], env=environment,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)
        except subprocess.TimeoutExpired:
            failures.append("DOSBox was stopped after 60 seconds (a program hung)")
        if not (drive / "DONE.TXT").is_file():
            failures.append("DOSBox did not run the batch to its end")
        for number, name, image in cases:
            written = drive / ("OUT%d.BIN" % number)
            if not written.is_file():
                failures.append("%s: the unpacked program wrote no OUT%d.BIN" % (name, number))
            elif written.read_bytes() != image:
                failures.append("%s: the head did not unpack the image byte for byte" % name)
        noise = random.Random(2)
        for name, image, message in [
                ("an image that packs to over 20 KiB", bytes(noise.randrange(256) for _ in range(21000)),
                 "over 20480"),
                ("an image that would reach its packed form",
                 image_writing_itself(9, bytes(50000) + bytes(noise.randrange(256) for _ in range(12000))),
                 "would reach its packed form")]:
            program = drive / "REFUSED.COM"
            program.write_bytes(image)
            packed = pack(arguments.pack, arguments.head, program)
            if packed.returncode != 1 or message not in packed.stderr:
                failures.append("%s: pack ended with %d: %s" % (name, packed.returncode, packed.stderr.strip()))
            elif program.read_bytes() != image:
                failures.append("%s: pack changed the image it refused" % name)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
