#!/usr/bin/env python3
"""Runs one table of DOS cases against the real krestix.com in DOSBox.

Every case gets a folder of its own under a temporary folder that DOSBox
mounts as drive C, with KRESTIX.COM and PROBE.COM at its root. All the cases
of a table run in one DOSBox start with no window, from one batch file that
records each run's exit status with "if errorlevel"; the files, the redirected
texts (each line end CR LF) and the screens that PROBE.COM read back from
video memory are then checked here. Prints one line per failed check and
exits 1 when any failed.
"""

import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

def expected_table():
    """The logo table as the league layout prescribes it: the tests' own
    EXPECTED_TABLE in tests/support.cpp, kept apart from the program's table
    so that a wrong entry there shows up here. Each entry is its offset, logo
    number and label, the label without the spaces that pad it."""
    source = Path(__file__).resolve().parent.parent / "support.cpp"
    rows = re.search(r"EXPECTED_TABLE = std::to_array<ExpectedEntry>\(\{(.*?)\}\);", source.read_text("ascii"), re.S)
    table = [(int(offset), int(logo), label.rstrip()) for offset, logo, label in
             re.findall(r'\{\s*(\d+),\s*(\d+),\s*"([^"]*)"\s*\}', rows.group(1) if rows else "")]
    if not table:
        sys.exit("dosbox_test.py: no EXPECTED_TABLE rows in %s" % source)
    return table


TABLE = expected_table()
ENTRIES = len(TABLE)
# The highest offset written, and the shortest league that takes the whole
# table: one byte past it.
LAST_OFFSET = TABLE[-1][0]
SHORTEST_WHOLE_LEAGUE = LAST_OFFSET + 1

# The statuses that "if errorlevel" tells apart: a run's status is the
# highest of these that it reaches; 4 and 131 stand for any status from there
# up to the next one.
STATUS_MARKS = [0, 1, 2, 3, 4, 130, 131, 255]
CTRL_C_STATUS = 130

# The screen as PROBE PAINT leaves it: letters in yellow on blue, and under
# the cursor at row 12, column 40 a cell in white on red, whose colours a
# cleared screen must take.
PAINT_ATTRIBUTE = 0x1E
CURSOR_ATTRIBUTE = 0x4F
# The attribute of a screen that a mode set has just cleared.
PLAIN_ATTRIBUTE = 0x07
CURSOR_CELL = (12, 40)


def league(size):
    """A league of size bytes that starts with the bytes a text-mode stream
    would translate or stop at and holds no logo at any table offset."""
    special = b"\x00\x0a\x0d\x1a\xff"
    return bytes(special[i] if i < len(special) else (i * 3) % 256 for i in range(size))


def with_logos(original, entries=len(TABLE)):
    """original with the logos of the first entries written in place."""
    patched = bytearray(original)
    for offset, logo, _ in TABLE[:entries]:
        patched[offset] = logo
    return bytes(patched)


def labels(entries=len(TABLE)):
    """The labels of the first entries, as printed one after the other."""
    return "".join(label.ljust(15) for _, _, label in TABLE[:entries])


def dos_text(text):
    """text as a DOS text stream writes it: each "\\n" as CR LF."""
    return text.replace("\n", "\r\n").encode("ascii")


BACKUP_TEXTS = "\nMaking backup of .LGE file......done!\nCopy successful"
SUCCESS_TEXTS = BACKUP_TEXTS + labels() + "\nLogo operation Complete!"
COPY_FAILED_TEXTS = "\nMaking backup of .LGE file......Copy failed\n"


def restore_texts(prefix):
    """The restore message for the league prefix."""
    return "\nPlease restore the corrupted league: \n" + prefix + ".LGE to " + prefix + ".BAK"


def usage_texts():
    """The usage screen's texts: the first design's, whose title stays
    "KRESTIX 1.0" whatever the version."""
    return ("\n                          KRESTIX 1.0\n\n"
            "\n                 Writes a fixed set of logo numbers into a league file."
            "\n\n\n\nProgram Syntax is as followed:"
            "\n\nkrestix <leaguename>"
            "\n\nWhere <leaguename> is the path and prefix of your league."
            "\n\nIE: krestix \\LEAGUES\\GLIX\\GLIXLGE\n\n")


def help_texts():
    """--help's texts: the usage screen, then one line for each command."""
    return usage_texts() + (
        "krestix --check <leaguename>          shows the logo bytes and the backup\n"
        "krestix --restore <leaguename>        puts the league back from its backup\n"
        "krestix --restore-logos <leaguename>  puts back the logo bytes, keeps the rest\n"
        "krestix --version                     shows the version\n"
        "krestix --help                        shows this screen (-h too)\n")


@dataclasses.dataclass
class Case:
    """One case: a name, the files it starts with (backslash paths to bytes),
    the commands it runs in its folder and the check of what they left.
    check(folder, status, out) returns a list of failures; status is the
    last krestix run's exit status, out its redirected standard output.
    prepare, when given, is called on the folder before DOSBox starts and
    returns why the case cannot run, or None. times gives files modification
    times (names to seconds since 1970). image, when given, is the size of a
    FAT image of the case's own (in KiB), on drive, that holds its folder
    instead of drive C: the
    files are put there with their times and attributes (attributes, names
    to mattrib's flags) and taken back out of the image for the check."""

    name: str
    files: dict
    commands: list
    check: object
    prepare: object = None
    image: str = None
    times: dict = None
    attributes: dict = None
    drive: str = None
    folder: Path = None
    skipped: str = None
    cdrom: bool = False


def krestix(arguments, redirect=True):
    """The batch line that runs krestix on arguments, with its standard
    output in OUT.TXT when redirect is set (or in the file it names), or on
    the console."""
    line = "\\KRESTIX.COM" + ("" if arguments == "" else " " + arguments)
    if redirect:
        line += " > " + (redirect if isinstance(redirect, str) else "OUT.TXT")
    return line


def expect(failures, condition, text):
    """Adds text to failures unless condition holds."""
    if not condition:
        failures.append(text)


def expect_equal(failures, what, actual, expected):
    """Adds a failure that names what unless actual is expected."""
    if actual != expected:
        failures.append("%s: expected %r, got %r" % (what, expected, actual))


def expect_files(failures, folder, expected):
    """The folder holds exactly the files of expected (name to bytes, or to
    None for a folder), besides the test's own."""
    own = {"RC.TXT", "SCREEN.BIN", "REPORT.TXT", "DATE.TXT"}
    found = {entry.name for entry in folder.iterdir()
             if entry.name not in own and not (entry.name.startswith("OUT") and entry.name.endswith(".TXT"))}
    expect_equal(failures, "files", sorted(found), sorted(expected))
    for name, content in expected.items():
        path = folder / name
        if content is None:
            expect(failures, path.is_dir(), name + " is no longer a folder")
        elif path.is_file() and path.read_bytes() != content:
            failures.append("%s: %d bytes, not the %d expected" % (name, path.stat().st_size, len(content)))


def expect_run(files, status, texts, inside=""):
    """A check that the run ended with status and printed texts (None: not
    checked), and that the folder inside the case's (a backslash path) holds
    exactly files."""

    def check(folder, actual_status, actual_out):
        failures = []
        expect_equal(failures, "status", actual_status, status)
        if texts is not None:
            expect_equal(failures, "standard output", actual_out, dos_text(texts))
        expect_files(failures, folder.joinpath(*inside.split("\\")) if inside else folder, files)
        return failures

    return check


def both(first, second):
    """A check made of two checks."""
    return lambda folder, status, out: first(folder, status, out) + second(folder, status, out)


def entries_within(size):
    """How many entries of the table a league of size bytes has room for."""
    return sum(1 for offset, _, _ in TABLE if offset < size)


def files_table():
    """The league and its backup: sizes across 64 KiB, short leagues, paths,
    an old backup, a backup that is a folder, a league DOS cannot write."""
    cases = []
    for size in (SHORTEST_WHOLE_LEAGUE, 16384, 300000):
        original = league(size)
        cases.append(Case("league of %d bytes" % size, {"GLIX.LGE": original}, [krestix("GLIX")],
                          expect_run({"GLIX.LGE": with_logos(original), "GLIX.BAK": original}, 0, SUCCESS_TEXTS)))
    for size in (LAST_OFFSET, 5000, 13):
        original = league(size)
        written = entries_within(size)
        cases.append(Case("short league of %d bytes" % size, {"SHORT.LGE": original}, [krestix("SHORT")],
                          expect_run({"SHORT.LGE": with_logos(original, written), "SHORT.BAK": original}, 3,
                                     BACKUP_TEXTS + labels(written) +
                                     "\nEnd Of File Reached before completion of writing." + restore_texts("SHORT"))))
    original = league(16384)
    patched = with_logos(original)
    cases.append(Case("the usage example's path, with backslashes into subfolders",
                      {"LEAGUES\\GLIX\\GLIXLGE.LGE": original}, [krestix("\\{folder}\\LEAGUES\\GLIX\\GLIXLGE")],
                      both(expect_run({"LEAGUES": None}, 0, SUCCESS_TEXTS),
                           expect_run({"GLIXLGE.LGE": patched, "GLIXLGE.BAK": original}, 0, None,
                                      "LEAGUES\\GLIX"))))
    cases.append(Case("a relative path with a slash", {"SUB\\GLIX.LGE": original}, [krestix("SUB/GLIX")],
                      expect_run({"GLIX.LGE": patched, "GLIX.BAK": original}, 0, SUCCESS_TEXTS, "SUB")))
    cases.append(Case("a missing league", {}, [krestix("GLIX")], expect_run({}, 1, COPY_FAILED_TEXTS)))
    old_backup = b"an old backup of another league\r\n" * 100
    cases.append(Case("an old backup replaced whole", {"GLIX.LGE": original, "GLIX.BAK": old_backup},
                      [krestix("GLIX")], expect_run({"GLIX.LGE": patched, "GLIX.BAK": original}, 0, SUCCESS_TEXTS)))
    cases.append(Case("an old backup replaced whole beside a file that has the first moved-aside name",
                      {"GLIX.LGE": original, "GLIX.BAK": old_backup, "GLIX.OLD": b"not ours"}, [krestix("GLIX")],
                      expect_run({"GLIX.LGE": patched, "GLIX.BAK": original, "GLIX.OLD": b"not ours"}, 0,
                                 SUCCESS_TEXTS)))
    cases.append(Case("a backup that already holds the league as it was",
                      {"GLIX.LGE": patched, "GLIX.BAK": original}, [krestix("GLIX")],
                      expect_run({"GLIX.LGE": patched, "GLIX.BAK": original}, 0, SUCCESS_TEXTS)))
    cases.append(Case("a backup that is a folder", {"GLIX.LGE": original, "GLIX.BAK\\KEEP.TXT": b"kept"},
                      [krestix("GLIX")],
                      both(expect_run({"GLIX.LGE": original, "GLIX.BAK": None}, 1, COPY_FAILED_TEXTS),
                           expect_run({"KEEP.TXT": b"kept"}, 1, None, "GLIX.BAK"))))
    cases.append(Case("new files left by earlier runs are never written",
                      {"GLIX.LGE": original, "GLIX.NEW": b"left", "GLIX.NE1": b"left too"}, [krestix("GLIX")],
                      expect_run({"GLIX.LGE": patched, "GLIX.BAK": original, "GLIX.NEW": b"left",
                                  "GLIX.NE1": b"left too"}, 0, SUCCESS_TEXTS)))
    cases.append(Case("the league's own file name", {"GLIX.LGE": original}, [krestix("GLIX.LGE")],
                      expect_run({"GLIX.LGE": patched, "GLIX.BAK": original}, 0, SUCCESS_TEXTS)))
    cases.append(Case("a name that is not 8.3", {"LONGLEAGUENAME.LGE": original}, [krestix("LONGLEAGUENAME")],
                      expect_run({"LONGLEAGUENAME.LGE": original}, 1, COPY_FAILED_TEXTS)))
    cases.append(Case("a device in place of the league", {}, [krestix("NUL")], expect_run({}, 1, COPY_FAILED_TEXTS)))
    cases.append(Case("a folder in place of the league", {"GLIX.LGE\\KEEP.TXT": b"kept"}, [krestix("GLIX")],
                      both(expect_run({"GLIX.LGE": None}, 1, COPY_FAILED_TEXTS),
                           expect_run({"KEEP.TXT": b"kept"}, 1, None, "GLIX.LGE"))))
    cases.append(Case("a league that DOS cannot open for writing", {"GLIX.LGE": original}, [krestix("GLIX")],
                      expect_run({"GLIX.LGE": original, "GLIX.BAK": original}, 1,
                                 BACKUP_TEXTS + "\nLeague file After Open -> GLIX.LGE\n"),
                      prepare=lambda folder: make_immutable(folder / "GLIX.LGE")))
    return cases + kept_cases()


def check_texts(held, prefix, verdict):
    """What --check prints for the league prefix that holds held, with
    verdict the line on its backup."""
    lines = []
    for offset, logo, label in TABLE:
        if offset < len(held):
            lines.append("%s offset %5d: holds %3d, krestix writes %3d%s\n" % (
                label.ljust(15), offset, held[offset], logo, " (in place)" if held[offset] == logo else ""))
        else:
            lines.append("%s offset %5d: the league ends before it, krestix writes %3d\n" % (
                label.ljust(15), offset, logo))
    in_place = sum(1 for offset, logo, _ in TABLE if offset < len(held) and held[offset] == logo)
    return "".join(lines) + "%d of %d logo numbers are in place in %s.LGE\n" % (in_place, ENTRIES, prefix) + verdict


def check_table_texts(held, prefix, verdict, columns):
    """What --check prints on a screen of columns columns for the league
    prefix that holds held: a table of two entries side by side (down each
    column first), then the count and verdict. At 80 columns each entry is
    its label, offset, the byte held ("-" past the league's end) and the logo
    number, marked "in place" or "past end"; at 40, the label, the byte held
    and the logo number."""
    wide = columns >= 80
    heading = "entry      offset holds writes" if wide else "entry     byte logo"
    rows = (len(TABLE) + 1) // 2
    cells = []
    for offset, logo, label in TABLE:
        holds = ("%6d" if wide else "%4d") % held[offset] if offset < len(held) else ("     -" if wide else "   -")
        if wide:
            mark = " in place" if offset < len(held) and held[offset] == logo else \
                "" if offset < len(held) else " past end"
            cells.append("%-10s%7d%s%7d%s" % (label, offset, holds, logo, mark))
        else:
            cells.append("%-10s%s%5d" % (label, holds, logo))
    width = 39 if wide else 19
    lines = [" ".join(cell.ljust(width) for cell in cells[row::rows]).rstrip() for row in range(rows)]
    in_place = sum(1 for offset, logo, _ in TABLE if offset < len(held) and held[offset] == logo)
    return ((" " * (width + 1 - len(heading))).join([heading] * 2) + "\n" + "\n".join(lines) + "\n" +
            "%d of %d logo numbers are in place in %s.LGE\n" % (in_place, ENTRIES, prefix) + verdict)


def restorable(prefix):
    """--check's line on a backup that holds the league as it was."""
    return ("%s.BAK holds %s.LGE as it was before krestix wrote to it: krestix --restore can put it back\n" %
            (prefix, prefix))


def put_back_texts(count, prefix):
    """What --restore prints when it has put back count bytes."""
    return "krestix: put back %d bytes of %s.LGE from %s.BAK, which is kept\n" % (count, prefix, prefix)


def expect_runs(files, statuses, outputs):
    """A check that the runs of a case ended with statuses, in order, that the
    files named in outputs hold those texts, and that the folder holds
    exactly files."""

    def check(folder, status, out):
        failures = []
        expect_equal(failures, "statuses", statuses_of(folder), statuses)
        for name, texts in outputs.items():
            path = folder / name
            expect_equal(failures, name, path.read_bytes() if path.is_file() else None, dos_text(texts))
        expect_files(failures, folder, files)
        return failures

    return check


# 1 June 2040, 12:00 UTC: past the 32-bit time of 2038, within FAT's dates.
AFTER_2038 = 2222078400


def expect_date_set(seconds):
    """A check that the modification time krestix gave the backup (5701h, as
    PROBE DATE saw it) is seconds, in DOS's local time. DOSBox 0.74 answers
    5701h without setting the time, so the backup itself cannot show it."""

    def check(folder, status, out):
        path = folder / "DATE.TXT"
        if not path.is_file():
            return ["PROBE DATE wrote nothing"]
        time_word, date_word = (int(word) for word in path.read_text().split())
        given = ((date_word >> 9) + 1980, date_word >> 5 & 15, date_word & 31,
                 time_word >> 11, time_word >> 5 & 63, (time_word & 31) * 2)
        expected = tuple(time.localtime(seconds))[:6]
        return [] if given == expected else ["the backup was dated %r, not %r" % (given, expected)]

    return check


def kept_cases(image=None):
    """What a run leaves and finds, on the mounted folder or on a FAT image:
    the copies and set-aside backups that a cut-off run leaves, run, --check
    and --restore one after the other, a refused restore, and a league dated
    after 2038."""
    original = league(SHORTEST_WHOLE_LEAGUE)
    patched = with_logos(original)
    short = league(5000)
    changed = bytearray(patched)
    changed[100] ^= 0xFF
    changed = bytes(changed)
    done = {"GLIX.LGE": patched, "GLIX.BAK": original}
    return [
        Case("an unfinished copy (GLIX.NEW holds the start of the league) is removed",
             {"GLIX.LGE": original, "GLIX.NEW": original[:8192]}, [krestix("GLIX")],
             expect_run(done, 0, SUCCESS_TEXTS), image=image),
        Case("a GLIX.NEW that holds something else is kept",
             {"GLIX.LGE": original, "GLIX.NEW": original[1:8193]}, [krestix("GLIX")],
             expect_run(dict(done, **{"GLIX.NEW": original[1:8193]}), 0, SUCCESS_TEXTS), image=image),
        Case("a set-aside GLIX.OLD with no GLIX.BAK is GLIX.BAK again",
             {"GLIX.LGE": patched, "GLIX.OLD": original}, [krestix("GLIX")],
             expect_run(done, 0, SUCCESS_TEXTS), image=image),
        Case("a run, --check, --restore and --check again", {"GLIX.LGE": original},
             [krestix("GLIX", "OUT1.TXT"), krestix("--check GLIX", "OUT2.TXT"), krestix("--restore GLIX", "OUT3.TXT"),
              krestix("--check GLIX", "OUT4.TXT")],
             expect_runs({"GLIX.LGE": original, "GLIX.BAK": original}, [0, 0, 0, 4],
                         {"OUT1.TXT": SUCCESS_TEXTS, "OUT2.TXT": check_texts(patched, "GLIX", restorable("GLIX")),
                          "OUT3.TXT": put_back_texts(ENTRIES, "GLIX"),
                          "OUT4.TXT": check_texts(original, "GLIX", restorable("GLIX"))}), image=image),
        Case("a run stopped on a short league, then --restore", {"SHORT.LGE": short},
             [krestix("SHORT", "OUT1.TXT"), krestix("--restore SHORT", "OUT2.TXT")],
             expect_runs({"SHORT.LGE": short, "SHORT.BAK": short}, [3, 0],
                         {"OUT2.TXT": put_back_texts(entries_within(5000), "SHORT")}), image=image),
        Case("a restore refused: the league was changed since", {"GLIX.LGE": changed, "GLIX.BAK": original},
             [krestix("--restore GLIX")], expect_run({"GLIX.LGE": changed, "GLIX.BAK": original}, 1, ""), image=image),
        Case("a league dated 2040", {"GLIX.LGE": original},
             ["\\PROBE.COM ARM 65000 E 99", krestix("GLIX"), "\\PROBE.COM DATE DATE.TXT",
              "\\PROBE.COM REPORT REPORT.TXT"],
             both(expect_run(done, 0, SUCCESS_TEXTS), expect_date_set(AFTER_2038)),
             image=image, times={"GLIX.LGE": AFTER_2038}),
    ]


def on_cleared(*runs):
    """The batch lines that blank the screen and then make runs, so that the
    error stream's texts can be read from the screen afterwards."""
    return ["\\PROBE.COM CLEAR"] + list(runs)


def screen_words(folder):
    """The texts on the screen that PROBE SCREEN saved in folder, with each
    run of blanks and line breaks taken as one blank (the console breaks a
    line at a blank, which a full row then no longer shows); None without a
    screen."""
    path = folder / "SCREEN.BIN"
    screen = path.read_bytes() if path.is_file() else b""
    if len(screen) != 4002:
        return None
    rows, _ = screen_cells(screen)
    return " ".join(" ".join(bytes(c for c, _ in row).decode("latin-1") for row in rows).split())


def expect_error_stream(texts):
    """A check that the error stream's texts on the screen, blanked by PROBE
    CLEAR before the runs, are texts: word for word, wherever the console
    broke the lines."""

    def check(folder, status, out):
        failures = []
        expect_equal(failures, "the error stream on the screen", screen_words(folder), " ".join(texts.split()))
        return failures

    return check


def restore_cases(image=None):
    """--restore and --check by one judgement of a backup, on the mounted
    folder or on a FAT image: a backup of a patched league, an owner's change
    at an offset, a league stopped part-way, one byte put back, the league's
    own file name; a gone league made again from its backup, with a file
    that takes the name meanwhile (PROBE ARM T: an empty file made at the
    rename's target, so DOS's rename refuses), a backup that is not one of
    its own (a folder), something else at the league's name, and --check on a
    gone league."""
    original = league(16384)
    patched = with_logos(original)
    changed = bytearray(patched)
    changed[315] = 7
    changed = bytes(changed)
    part_way = with_logos(original, 10)
    refused = "krestix: cannot restore GLIX.LGE: "
    of_patched = (refused + "GLIX.BAK holds the logo numbers at all %d offsets krestix writes: it is a backup of a "
                  "league that krestix had already patched, not of the league as it was, so it cannot put back what "
                  "the league held before\n" % ENTRIES)
    values = "at offset 315 (0x013B) it holds 7, where GLIX.BAK holds %d and krestix writes 236" % original[315]
    restore_logos = "KRESTIX --restore-logos GLIX puts back the logo bytes and keeps the rest"
    copy_caution = ("copy the backup over it by hand (COPY GLIX.BAK GLIX.LGE) only if GLIX.BAK is the league as it "
                    "was and the league's changes should be thrown away\n")
    # Saved by its owner since the run, outside the table and at an offset.
    saved = bytearray(changed)
    saved[5000] ^= 1
    saved = bytes(saved)
    saved_restored = bytearray(original)
    saved_restored[5000] = saved[5000]
    saved_restored[315] = 7
    saved_restored = bytes(saved_restored)
    missing = "krestix: cannot read GLIX.LGE: File not found\n"
    made_again = "krestix: GLIX.LGE was missing; it is made again from GLIX.BAK, which is kept\n"
    both_kept = {"GLIX.LGE": original, "GLIX.BAK": original}

    def case(name, files, commands, ends, statuses, outputs, errors):
        return Case(name, files, on_cleared(*commands),
                    both(expect_runs(ends, statuses, outputs), expect_error_stream(errors)), image=image)

    return [
        case("a backup of a patched league: named by --check, refused by --restore",
             {"GLIX.LGE": patched, "GLIX.BAK": patched},
             [krestix("--check GLIX", "OUT1.TXT"), krestix("--restore GLIX", "OUT2.TXT")],
             {"GLIX.LGE": patched, "GLIX.BAK": patched}, [0, 1],
             {"OUT1.TXT": check_texts(patched, "GLIX", "GLIX.BAK holds the logo numbers at all %d offsets: it is a "
                                      "backup of a league that krestix had already patched, not of GLIX.LGE as it "
                                      "was; no restore is possible\n" % ENTRIES), "OUT2.TXT": ""}, of_patched),
        case("an owner's change at an offset: named by --check, refused by --restore",
             {"GLIX.LGE": changed, "GLIX.BAK": original},
             [krestix("--check GLIX", "OUT1.TXT"), krestix("--restore GLIX", "OUT2.TXT")],
             {"GLIX.LGE": changed, "GLIX.BAK": original}, [4, 1],
             {"OUT1.TXT": check_texts(changed, "GLIX", "GLIX.LGE was changed since GLIX.BAK was made, at offsets "
                                      "krestix writes, to values that are neither the backup's nor the logo numbers "
                                      "(" + values + "); krestix --restore cannot put it back, but " +
                                      restore_logos + "\n"), "OUT2.TXT": ""},
             refused + "it and GLIX.BAK differ at offsets krestix writes, to values that are neither the backup's "
             "nor the logo numbers (" + values + "): either may have changed since the backup was made; " +
             restore_logos + "; " + copy_caution),
        case("a league saved since: --CHECK and --RESTORE-LOGOS in capitals, --restore refused",
             {"GLIX.LGE": saved, "GLIX.BAK": original},
             [krestix("--CHECK GLIX", "OUT1.TXT"), krestix("--restore GLIX", "OUT2.TXT"),
              krestix("--RESTORE-LOGOS GLIX", "OUT3.TXT")],
             {"GLIX.LGE": saved_restored, "GLIX.BAK": original}, [4, 1, 0],
             {"OUT1.TXT": check_texts(saved, "GLIX", "GLIX.BAK does not hold GLIX.LGE as it was: 1 byte differs "
                                      "outside the %d offsets, the first at offset 5000; krestix --restore cannot put "
                                      "it back, but " % ENTRIES + restore_logos + "\n"), "OUT2.TXT": "",
              "OUT3.TXT": "krestix: put back %d logo bytes of GLIX.LGE from GLIX.BAK, which is kept; every other byte "
                          "is kept as it is\n" % (ENTRIES - 1)},
             refused + "it and GLIX.BAK differ outside the %d offsets krestix writes (1 byte differs, the first at "
             "offset 5000): either may have changed since the backup was made; " % ENTRIES + restore_logos + "; " +
             copy_caution + "krestix: GLIX.LGE keeps what it holds at offsets krestix writes, to values that are "
             "neither the backup's nor the logo numbers (" + values + "): its owner changed those bytes since "
             "krestix wrote to it\n"),
        case("a league stopped part-way: restorable by --check, restored by --restore",
             {"GLIX.LGE": part_way, "GLIX.BAK": original},
             [krestix("--check GLIX", "OUT1.TXT"), krestix("--restore GLIX", "OUT2.TXT")], both_kept, [4, 0],
             {"OUT1.TXT": check_texts(part_way, "GLIX", restorable("GLIX")), "OUT2.TXT": put_back_texts(10, "GLIX")},
             ""),
        case("one byte put back", {"GLIX.LGE": with_logos(original, 1), "GLIX.BAK": original},
             [krestix("--restore GLIX", "OUT1.TXT")], both_kept, [0],
             {"OUT1.TXT": "krestix: put back 1 byte of GLIX.LGE from GLIX.BAK, which is kept\n"}, ""),
        case("--check and --restore by the league's file name", {"GLIX.LGE": patched, "GLIX.BAK": original},
             [krestix("--check GLIX.LGE", "OUT1.TXT"), krestix("--restore GLIX.LGE", "OUT2.TXT")], both_kept, [0, 0],
             {"OUT1.TXT": check_texts(patched, "GLIX", restorable("GLIX")),
              "OUT2.TXT": put_back_texts(ENTRIES, "GLIX")}, ""),
        case("--restore by the league's file name in lower case, with the backup's extension in its case",
             {"GLIX.LGE": patched, "GLIX.BAK": original}, [krestix("--restore glix.lge", "OUT1.TXT")], both_kept, [0],
             {"OUT1.TXT": "krestix: put back %d bytes of glix.lge from glix.bak, which is kept\n" % ENTRIES}, ""),
        case("a gone league made again from its backup", {"GLIX.BAK": original},
             [krestix("--restore GLIX", "OUT1.TXT"), krestix("--check GLIX", "OUT2.TXT")], both_kept, [0, 4],
             {"OUT1.TXT": made_again, "OUT2.TXT": check_texts(original, "GLIX", restorable("GLIX"))}, ""),
        case("a gone league made again beside an unfinished copy of an earlier restore",
             {"GLIX.BAK": original, "GLIX.NEW": original[:4096]}, [krestix("--restore GLIX", "OUT1.TXT")], both_kept,
             [0], {"OUT1.TXT": made_again}, ""),
    ] + [
        Case("a file that takes the league's name while it is made again is left alone (made at the %s)" % step,
             {"GLIX.BAK": original}, on_cleared(arm, krestix("--restore GLIX", "OUT1.TXT"),
                                                "\\PROBE.COM REPORT REPORT.TXT"),
             both(both(expect_runs({"GLIX.LGE": b"", "GLIX.BAK": original}, [1], {"OUT1.TXT": ""}),
                       expect_error_stream(refused + "it was missing, but a file took its name while krestix made it "
                                           "again from GLIX.BAK; that file is left as it is, and the new copy is "
                                           "removed\n")),
                  expect_report(function, name)), image=image)
        for step, arm, function, name in (
            ("commit of the new copy", "\\PROBE.COM ARM 1 T 68 GLIX.LGE", 0x68, ""),
            ("rename of the new copy", "\\PROBE.COM ARM 1 T 56", RENAME_FUNCTION, "GLIX.NEW"))
    ] + [
        case("a gone league and a folder at GLIX.BAK", {"GLIX.BAK\\KEEP.TXT": b"kept"},
             [krestix("--restore GLIX", "OUT1.TXT")], {"GLIX.BAK": None}, [1], {"OUT1.TXT": ""},
             refused + "it is missing, and GLIX.BAK is not a backup of its own (a link, a second name of a file, a "
             "folder or a device)\n"),
        case("a gone league and a backup of a patched league", {"GLIX.BAK": patched},
             [krestix("--restore GLIX", "OUT1.TXT")], {"GLIX.BAK": patched}, [1], {"OUT1.TXT": ""}, of_patched),
        case("a gone league and a gone backup", {}, [krestix("--restore GLIX", "OUT1.TXT")], {}, [1],
             {"OUT1.TXT": ""}, refused + "it is missing, and so is GLIX.BAK\n"),
        case("a folder at the league's name", {"GLIX.LGE\\KEEP.TXT": b"kept", "GLIX.BAK": original},
             [krestix("--restore GLIX", "OUT1.TXT")], {"GLIX.LGE": None, "GLIX.BAK": original}, [1],
             {"OUT1.TXT": ""}, refused + "it is a folder, not a league file; krestix changes nothing there\n"),
        case("--check on a gone league without a backup", {}, [krestix("--check GLIX", "OUT1.TXT")], {}, [1],
             {"OUT1.TXT": ""},
             missing + "krestix: GLIX.BAK is missing: krestix --restore cannot make GLIX.LGE again\n"),
        case("--check on a gone league with its backup", {"GLIX.BAK": original}, [krestix("--check GLIX", "OUT1.TXT")],
             {"GLIX.BAK": original}, [1], {"OUT1.TXT": ""},
             missing + "krestix: krestix --restore can make GLIX.LGE again from GLIX.BAK\n"),
        case("--check on a gone league with a backup of a patched league", {"GLIX.BAK": patched},
             [krestix("--check GLIX", "OUT1.TXT")], {"GLIX.BAK": patched}, [1], {"OUT1.TXT": ""},
             missing + "krestix: GLIX.BAK is a backup of a league that krestix had already patched: krestix --restore "
             "cannot make GLIX.LGE again from it\n"),
    ]


def expect_report(function, name):
    """A check that PROBE REPORT saw the armed call come at function, on name."""

    def check(folder, status, out):
        failures = []
        fired, fired_function, _, fired_name = report_of(folder)
        expect(failures, fired and fired_function == function and fired_name == name,
               "the armed call was not %02X on %s: %r" % (function, name, report_of(folder)))
        return failures

    return check


def restore_table():
    """The cases of restore_cases on the mounted folder, and a device at the
    league's name, which DOS has under every extension."""
    return restore_cases() + [
        Case("a device at the league's name", {},
             on_cleared(krestix("--restore NUL", "OUT1.TXT"), krestix("--check NUL", "OUT2.TXT")),
             both(expect_runs({}, [1, 1], {"OUT1.TXT": "", "OUT2.TXT": ""}),
                  expect_error_stream("krestix: cannot restore NUL.LGE: it is a device, not a league file; krestix "
                                      "changes nothing there\nkrestix: NUL.LGE is not a regular file\n"))),
    ]


def fat_table():
    """Runs on FAT images made by mkfs.fat and filled by mcopy, mounted with
    imgmount: leagues whose length is a multiple of 512 and others, a
    read-only league, a backup that does not fit beside the old one, and what
    kept_cases covers on a mounted folder."""
    cases = []
    for size in (16384, 20000, 1 << 20):
        original = league(size)
        cases.append(Case("a league of %d bytes on a FAT image" % size, {"GLIX.LGE": original}, [krestix("GLIX")],
                          expect_run({"GLIX.LGE": with_logos(original), "GLIX.BAK": original}, 0, SUCCESS_TEXTS),
                          image=LEAGUE_IMAGE))
    original = league(16384)
    cases.append(Case("a read-only league on a FAT image", {"GLIX.LGE": original}, [krestix("GLIX")],
                      expect_run({"GLIX.LGE": original, "GLIX.BAK": original}, 1,
                                 BACKUP_TEXTS + "\nLeague file After Open -> GLIX.LGE\n"),
                      image=LEAGUE_IMAGE, attributes={"GLIX.LGE": "+r"}))
    cases.append(Case("a read-only league on a FAT image, named so on the screen", {"GLIX.LGE": original},
                      on_screen("GLIX"),
                      expect_screen([BACKUP_TEXTS, "\nLeague file After Open -> GLIX.LGE\n",
                                     "Error Opening LEAGUE File for Input: Access denied\n",
                                     "krestix: GLIX.LGE is read-only, and ATTRIB -R GLIX.LGE makes it writable\n"], 1,
                                    {"GLIX.LGE": original, "GLIX.BAK": original}),
                      image=LEAGUE_IMAGE, attributes={"GLIX.LGE": "+r"}))
    read_only_note = "krestix: GLIX.LGE is read-only, and ATTRIB -R GLIX.LGE makes it writable\n"
    for state, held in (("an untouched", original), ("a patched", with_logos(original))):
        cases.append(Case("--restore of %s read-only league on a FAT image: refused, and named read-only" % state,
                          {"GLIX.LGE": held, "GLIX.BAK": original}, on_cleared(krestix("--restore GLIX", "OUT1.TXT")),
                          both(expect_runs({"GLIX.LGE": held, "GLIX.BAK": original}, [1], {"OUT1.TXT": ""}),
                               expect_error_stream("krestix: cannot restore GLIX.LGE: it cannot be opened for update: "
                                                   "Access denied\n" + read_only_note)),
                          image=LEAGUE_IMAGE, attributes={"GLIX.LGE": "+r"}))
    full = league(150000)
    old_backup = b"an old backup\r\n" * 10000
    cases.append(Case("a backup that does not fit beside the old one", {"GLIX.LGE": full, "GLIX.BAK": old_backup},
                      on_screen("GLIX"),
                      expect_screen([COPY_FAILED_TEXTS, "krestix: cannot write GLIX.BAK: Disk full; the copy needs "
                                     "150000 bytes free beside it; deleting or moving the old GLIX.BAK makes "
                                     "room\n"], 1, {"GLIX.LGE": full, "GLIX.BAK": old_backup}),
                      image=SMALL_IMAGE))
    return cases + kept_cases(LEAGUE_IMAGE) + restore_cases(LEAGUE_IMAGE)


# The stack: the start-up puts it at FFFCh and paints the space below it down
# to the BSS's end; com.ld keeps the space from the highest end that it lets
# the BSS have (its ASSERT) for it. The deepest point that a run
# reaches must leave STACK_MARGIN of that space untouched, so that a DOS
# whose interrupt handlers use more of a program's stack than DOSBox's, or a
# BSS that grows to com.ld's limit, still leaves room.
STACK_TOP = 0xFFFC
STACK_MARGIN = 4096


def link_map_ends(map_path):
    """The BSS's end (__bss_end) and the highest end that com.ld's ASSERT lets
    it have, from the link map of krestix.com."""
    bss_end = floor = None
    for line in Path(map_path).read_text().splitlines():
        words = line.split()
        if len(words) >= 2 and words[1] == "__bss_end":
            bss_end = int(words[0], 16)
        if "ASSERT ((__bss_end <=" in line:
            floor = int(line.split("<=")[1].split(")")[0], 16)
    if bss_end is None or floor is None:
        raise SystemExit("no __bss_end or no ASSERT on it in " + map_path)
    return bss_end, floor


def deepest_of(folder):
    """The deepest point of the stack that PROBE REPORT wrote, or None."""
    path = folder / "REPORT.TXT"
    for line in path.read_text().splitlines() if path.is_file() else []:
        words = line.split()
        if len(words) == 2 and words[0] == "deepest":
            return int(words[1], 16)
    return None


def expect_stack_margin(name, status, bss_end, floor):
    """A check that the run ended with status and that its stack left
    STACK_MARGIN of the space from floor up untouched; prints the depth."""

    def check(folder, actual_status, out):
        failures = []
        expect_equal(failures, "status", actual_status, status)
        deepest = deepest_of(folder)
        if deepest is None:
            return failures + ["no stack was measured"]
        print("stack: %s: %d bytes used, %d untouched above the BSS, %d above %04Xh" % (
            name, STACK_TOP - deepest, deepest - bss_end, deepest - floor, floor))
        expect(failures, bss_end < deepest < STACK_TOP, "the paint below the stack was not found whole: deepest "
               "point %04X, BSS end %04X" % (deepest, bss_end))
        expect(failures, deepest >= floor + STACK_MARGIN, "the stack reached %04X, within %d bytes of %04X" % (
            deepest, STACK_MARGIN, floor))
        return failures

    return check


def stack_table(bss_end, floor):
    """The runs that take the stack deepest: the longest name DOS takes, with
    the texts that repeat it most (a refused restore that names all 29
    offsets, --check's list of them), a league made again, notes of a failed
    backup, a full disk, the usage screen."""
    measure = "\\PROBE.COM STACK %X" % bss_end
    report = "\\PROBE.COM REPORT REPORT.TXT"
    name = ".\\" * 34 + "GLIXLGE"
    original = league(SHORTEST_WHOLE_LEAGUE)
    patched = with_logos(original)
    changed = bytearray(patched)
    for offset, _, _ in TABLE:
        changed[offset] = 7
    changed = bytes(changed)
    saved = bytearray(patched)
    saved[5000] ^= 1
    saved = bytes(saved)
    full = league(150000)
    runs = [
        ("a run on the screen", {"GLIXLGE.LGE": original}, ["\\PROBE.COM PAINT"], krestix(name, False), 0, None),
        ("a run over an old backup that is kept", {"GLIXLGE.LGE": patched, "GLIXLGE.BAK": original,
                                                    "GLIXLGE.NEW": b"left"}, [], krestix(name), 0, None),
        ("a run whose backup fails at the renames", {"GLIXLGE.LGE": original, "GLIXLGE.BAK": b"old"},
         ["\\PROBE.COM ARM 2 R 56"], krestix(name), 1, None),
        ("a run stopped on a short league", {"GLIXLGE.LGE": league(5000)}, [], krestix(name), 3, None),
        ("a backup that does not fit on the disk", {"GLIX.LGE": full, "GLIX.BAK": b"an old backup\r\n" * 10000},
         [], krestix("GLIX"), 1, SMALL_IMAGE),
        ("--check on a league changed at all %d offsets" % ENTRIES, {"GLIXLGE.LGE": changed, "GLIXLGE.BAK": original},
         ["\\PROBE.COM CLEAR"], krestix("--check " + name, False), 4, None),
        ("--restore refused for a league changed at all %d offsets" % ENTRIES,
         {"GLIXLGE.LGE": changed, "GLIXLGE.BAK": original}, ["\\PROBE.COM CLEAR"], krestix("--restore " + name), 1,
         None),
        ("--restore putting back %d bytes" % ENTRIES, {"GLIXLGE.LGE": patched, "GLIXLGE.BAK": original}, [],
         krestix("--restore " + name), 0, None),
        ("--restore making a gone league again", {"GLIXLGE.BAK": original}, [], krestix("--restore " + name), 0,
         None),
        ("--check on a gone league", {"GLIXLGE.BAK": patched}, ["\\PROBE.COM CLEAR"], krestix("--check " + name), 1,
         None),
        ("--restore-logos putting back %d bytes into a league saved since" % ENTRIES, {"GLIXLGE.LGE": saved,
                                                                              "GLIXLGE.BAK": original}, [],
         krestix("--restore-logos " + name), 0, None),
        ("--restore-logos keeping a league changed at all %d offsets" % ENTRIES, {"GLIXLGE.LGE": changed,
                                                                        "GLIXLGE.BAK": original},
         ["\\PROBE.COM CLEAR"], krestix("--restore-logos " + name), 0, None),
        ("the usage screen", {}, ["\\PROBE.COM PAINT"], krestix("", False), 2, None),
        ("--help", {}, ["\\PROBE.COM PAINT"], krestix("--help", False), 0, None),
    ]
    return [Case(case_name, files, before + [measure, run, report],
                 expect_stack_margin(case_name, status, bss_end, floor), image=image)
            for case_name, files, before, run, status, image in runs]


def make_immutable(path):
    """Sets the immutable attribute on path, which DOSBox (running as root,
    which no file mode stops) then opens for reading only. Returns why the
    case cannot run, or None."""
    if shutil.which("chattr") is None:
        return "needs chattr (e2fsprogs)"
    result = subprocess.run(["chattr", "+i", str(path)], capture_output=True, text=True)
    if result.returncode != 0:
        return "needs chattr +i (root, on a file system that has it): " + result.stderr.strip()
    IMMUTABLE.append(path)
    return None


IMMUTABLE = []


def expect_loadfix(size, texts, original):
    """A check of a run under LOADFIX -size: LOADFIX's own lines around
    texts, and the league A.LGE as it was. LOADFIX ends with a status of its
    own, 0, whatever the program's."""
    return expect_run({"A.LGE": original}, 0, "%d kb allocated.\n" % size + texts + "%d kb freed.\n" % size)


def texts_table(version):
    """The command line: the usage screen, help, version and the 75-byte
    limit, with the exact texts in redirected files."""
    usage = usage_texts()
    # 75 bytes that name a league in the case's own folder: DOS takes paths of
    # at most 80 bytes whole, so "." steps make up the length.
    exact_name = ".\\" * 34 + "GLIXLGE"
    assert len(exact_name) == 75
    original = league(SHORTEST_WHOLE_LEAGUE)
    return [
        Case("no argument", {}, [krestix("")], expect_run({}, 2, usage)),
        Case("two arguments", {"A.LGE": original}, [krestix("A B")], expect_run({"A.LGE": original}, 2, usage)),
        Case("/?", {}, [krestix("/?")], expect_run({}, 0, help_texts())),
        Case("--help", {}, [krestix("--help")], expect_run({}, 0, help_texts())),
        Case("-h", {}, [krestix("-h")], expect_run({}, 0, help_texts())),
        Case("--HELP in capitals, as DOS users type options", {}, [krestix("--HELP")],
             expect_run({}, 0, help_texts())),
        Case("--version", {}, [krestix("--version")], expect_run({}, 0, "krestix " + version + "\n")),
        Case("--Version in any case", {}, [krestix("--Version")], expect_run({}, 0, "krestix " + version + "\n")),
        Case("a 76-character name", {}, [krestix("A" * 76)], expect_run({}, 2, "")),
        # DOSBox's LOADFIX takes memory away first (of the 632 KB free here,
        # taking 568 KB leaves just enough), but passes no arguments on: the
        # program shows its usage screen where it has the memory.
        Case("too little memory: LOADFIX leaves less than 64 KB", {"A.LGE": original},
             ["LOADFIX -575 C:\\KRESTIX.COM A > OUT.TXT"], expect_loadfix(575, "krestix: not enough memory\n", original)),
        Case("just enough memory: LOADFIX leaves 64 KB", {"A.LGE": original},
             ["LOADFIX -560 C:\\KRESTIX.COM A > OUT.TXT"], expect_loadfix(560, usage, original)),
        Case("a 75-character name", {"GLIXLGE.LGE": original}, [krestix(exact_name)],
             expect_run({"GLIXLGE.LGE": with_logos(original), "GLIXLGE.BAK": original}, 0, SUCCESS_TEXTS)),
    ]


def screen_cells(screen, columns=80):
    """The 25 rows of columns (character, attribute) cells and the cursor of a
    screen that PROBE SCREEN saved: a row takes 2 * columns bytes of video
    memory."""
    rows = [[(screen[2 * (row * columns + column)], screen[2 * (row * columns + column) + 1])
             for column in range(columns)] for row in range(25)]
    return rows, (screen[4000], screen[4001])


def words_of(piece, start):
    """The words of piece from start on, up to a blank or a line end."""
    end = start
    while end < len(piece) and piece[end] not in " \n":
        end += 1
    return end - start


def expected_screen(pieces, attribute, columns=80):
    """The screen that a clear in attribute and then pieces leave: texts
    written at the cursor as krestix writes them on the console (CR to column
    0, LF a row down, the rows scrolled up past the last), and (row, column)
    cursor moves. A line is broken at the blank before a word that would pass
    the row's end, or at the start of a text whose first word would; a word
    longer than a row starts a row of its own; after a row filled to its last
    column, the blank or line end that follows is that row's end."""
    rows = [[(ord(" "), attribute)] * columns for _ in range(25)]
    row, column = 0, 0

    def next_row():
        nonlocal row, rows
        row += 1
        if row == 25:
            rows = rows[1:] + [[(ord(" "), attribute)] * columns]
            row = 24

    for piece in pieces:
        if isinstance(piece, tuple):
            row, column = piece
            continue
        filled = False
        for index, character in enumerate(piece):
            if filled and character in " \n":
                filled = False
                continue
            filled = False
            if character == " " or index == 0:
                start = index + 1 if character == " " else index
                word = words_of(piece, start)
                if word and column and column + (start - index) + word > columns:
                    next_row()
                    column = 0
                    if character == " ":
                        continue
            if character == "\n":
                next_row()
                column = 0
                continue
            rows[row][column] = (ord(character), attribute)
            column += 1
            if column == columns:
                next_row()
                column = 0
                filled = True
    return rows, (row, column)


def cut_words(rows, texts):
    """The words of texts that the screen's rows show cut at a row's end, or
    missing: each word must stand whole in one row, but for one longer than
    a row, which fills rows of its own."""
    columns = len(rows[0])
    lines = ["".join(chr(cell[0]) for cell in row) for row in rows]
    tokens = [token for line in lines for token in line.split()]
    failures = []
    at = 0
    words = " ".join(texts).split()
    # The rows that scrolled off the top take their words with them.
    while words and tokens and not words[0].startswith(tokens[0]):
        words.pop(0)
    for word in words:
        shown = ""
        while at < len(tokens) and len(shown) < len(word):
            shown += tokens[at]
            at += 1
            if len(word) <= columns or len(shown) % columns != 0:
                break
        if shown != word:
            failures.append("the word %r is shown as %r" % (word, shown))
            break
    return failures


def expect_screen(pieces, status, files, columns=80, attribute=CURSOR_ATTRIBUTE, whole=None):
    """A check that the run ended with status, left the screen that
    expected_screen makes of pieces on a screen of columns columns in
    attribute (the cursor cell's of PROBE PAINT), and left exactly files in
    the case's folder. With whole, a list of texts, their every word must
    stand whole on the screen. pieces and whole may be functions of the
    case's folder instead, for texts that name it."""
    def check(folder, actual_status, out):
        failures = []
        laid_out = pieces(folder) if callable(pieces) else pieces
        words = whole(folder) if callable(whole) else whole
        expect_equal(failures, "status", actual_status, status)
        screen = (folder / "SCREEN.BIN").read_bytes() if (folder / "SCREEN.BIN").is_file() else b""
        if len(screen) != 4002:
            return failures + ["no screen was saved"]
        rows, cursor = screen_cells(screen, columns)
        if words is not None:
            failures += cut_words(rows, words)
        expected_rows, expected_cursor = expected_screen(laid_out, attribute, columns)
        for row in range(25):
            if rows[row] != expected_rows[row]:
                failures.append("row %d: expected %r, got %r" % (
                    row, bytes(c for c, _ in expected_rows[row]).decode("ascii"),
                    bytes(c for c, _ in rows[row]).decode("latin-1")))
                attributes = {a for _, a in rows[row]}
                if attributes != {attribute}:
                    failures.append("row %d: attributes %s, not %02X" % (
                        row, sorted("%02X" % a for a in attributes), attribute))
        expect_equal(failures, "cursor", cursor, expected_cursor)
        expect_files(failures, folder, files)
        return failures

    return check


def needs_nothing_note(prefix):
    """The note of a run on a league that already has its logo numbers."""
    return ("krestix: %s.LGE already has its logo numbers; nothing is written to it, and %s.BAK is kept as it "
            "was\n" % (prefix, prefix))


def replaced_note(prefix):
    """The note of a run that replaced an older backup of other bytes."""
    return ("krestix: the older %s.BAK was not %s.LGE as it was before its logo numbers were written; it is "
            "replaced by %s.LGE as it is now\n" % (prefix, prefix, prefix))


def expect_whole_check(columns, held, status):
    """A check of --check on a screen of columns columns just cleared by a
    mode set, on LEAGUES\\GLIX\\GLIXLGE that holds held beside its backup,
    ending with status:
    the table with every word whole, and all of it on the screen with room
    for the command line above and the prompt below: its heading on the top
    row, where the mode set left the cursor."""
    def texts(folder):
        prefix = "\\%s\\LEAGUES\\GLIX\\GLIXLGE" % folder.name
        return [check_table_texts(held, prefix, restorable(prefix), columns)]

    def check(folder, status, out):
        failures = expect_screen(texts, status, {"LEAGUES": None}, columns, PLAIN_ATTRIBUTE, whole=texts)(folder, status, out)
        _, (row, _) = expected_screen(texts(folder), PLAIN_ATTRIBUTE, columns)
        if row > 23:
            failures.append("--check takes %d rows of the 25" % row)
        screen = (folder / "SCREEN.BIN").read_bytes() if (folder / "SCREEN.BIN").is_file() else b""
        if len(screen) == 4002:
            top = bytes(c for c, _ in screen_cells(screen, columns)[0][0]).decode("latin-1")
            if not top.startswith("entry "):
                failures.append("the heading is not on the top row: %r" % top)
        return failures

    return check


def expect_stopped_run(columns):
    """A check of a run on the short league LEAGUES\\GLIX\\SHORT on a screen of
    columns columns: the restore message and both restore commands, with
    every word whole."""
    def notes(folder):
        prefix = "\\%s\\LEAGUES\\GLIX\\SHORT" % folder.name
        return [restore_texts(prefix),
                "\nkrestix: to put back the bytes this run changed, run: KRESTIX --restore %s\n"
                "krestix: to restore the league from its backup, run: COPY %s.BAK %s.LGE\n" % (prefix, prefix, prefix)]

    return expect_screen(lambda folder: [BACKUP_TEXTS, (5, 0), labels(entries_within(5000))[-15:],
                                         "\nEnd Of File Reached before completion of writing."] + notes(folder),
                         3, {"LEAGUES": None}, columns, PLAIN_ATTRIBUTE, whole=notes)


def on_screen(arguments):
    """The batch lines that paint the screen and run krestix on it."""
    return ["\\PROBE.COM PAINT", krestix(arguments, redirect=False)]


def screen_table(version):
    """The screen read back from video memory after runs on the console,
    painted first in other colours with a cell of its own under the cursor."""
    original = league(SHORTEST_WHOLE_LEAGUE)
    usage = usage_texts()
    return [
        Case("a run", {"GLIX.LGE": original}, on_screen("GLIX"),
             expect_screen([BACKUP_TEXTS, (5, 0), labels()[-15:], "\nLogo operation Complete!"], 0,
                           {"GLIX.LGE": with_logos(original), "GLIX.BAK": original})),
        Case("the usage screen", {}, on_screen(""), expect_screen([usage], 2, {})),
        Case("a missing league, with the reason on the error stream", {}, on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, "krestix: cannot read GLIX.LGE: File not found\n"], 1, {})),
        Case("a device in place of the league, with the reason", {}, on_screen("NUL"),
             expect_screen([COPY_FAILED_TEXTS, "krestix: NUL.LGE is not a regular file\n"], 1, {})),
        Case("a folder in place of the league, with the reason", {"GLIX.LGE\\KEEP.TXT": b"kept"}, on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, "krestix: GLIX.LGE is not a regular file\n"], 1, {"GLIX.LGE": None})),
        Case("a name that is not 8.3, with the reason", {}, on_screen("NINECHARS"),
             expect_screen([COPY_FAILED_TEXTS, "krestix: cannot read NINECHARS.LGE: Not a DOS 8.3 file name\n"], 1,
                           {})),
        Case("a league that DOS cannot open for writing, with the reason", {"GLIX.LGE": original}, on_screen("GLIX"),
             expect_screen([BACKUP_TEXTS, "\nLeague file After Open -> GLIX.LGE\n",
                            "Error Opening LEAGUE File for Input: Access denied\n"], 1,
                           {"GLIX.LGE": original, "GLIX.BAK": original}),
             prepare=lambda folder: make_immutable(folder / "GLIX.LGE")),
        Case("--check at 80 columns: the table, its count and its verdict on one screen",
             {"LEAGUES\\GLIX\\GLIXLGE.LGE": with_logos(original), "LEAGUES\\GLIX\\GLIXLGE.BAK": original},
             ["\\PROBE.COM MODE 3", krestix("--check \\{folder}\\LEAGUES\\GLIX\\GLIXLGE", redirect=False)],
             expect_whole_check(80, with_logos(original), 0)),
        Case("--check at 40 columns: the table, its count and its verdict on one screen, every word whole",
             {"LEAGUES\\GLIX\\GLIXLGE.LGE": league(12000), "LEAGUES\\GLIX\\GLIXLGE.BAK": league(12000)},
             ["\\PROBE.COM MODE 1", krestix("--check \\{folder}\\LEAGUES\\GLIX\\GLIXLGE", redirect=False)],
             expect_whole_check(40, league(12000), 4)),
        Case("--check at 40 columns of a patched league: on one screen",
             {"LEAGUES\\GLIX\\GLIXLGE.LGE": with_logos(original), "LEAGUES\\GLIX\\GLIXLGE.BAK": original},
             ["\\PROBE.COM MODE 1", krestix("--check \\{folder}\\LEAGUES\\GLIX\\GLIXLGE", redirect=False)],
             expect_whole_check(40, with_logos(original), 0)),
        Case("a run stopped at 40 columns: the restore lines in whole words", {"LEAGUES\\GLIX\\SHORT.LGE": league(5000)},
             ["\\PROBE.COM MODE 1", krestix("\\{folder}\\LEAGUES\\GLIX\\SHORT", redirect=False)],
             expect_stopped_run(40)),
        Case("a run stopped at 80 columns: the restore lines in whole words", {"LEAGUES\\GLIX\\SHORT.LGE": league(5000)},
             ["\\PROBE.COM MODE 3", krestix("\\{folder}\\LEAGUES\\GLIX\\SHORT", redirect=False)],
             expect_stopped_run(80)),
        Case("the note on a league that needs nothing at 80 columns, in whole words",
             {"LEAGUES\\GLIX\\GLIXLGE.LGE": with_logos(original), "LEAGUES\\GLIX\\GLIXLGE.BAK": original},
             on_screen("\\{folder}\\LEAGUES\\GLIX\\GLIXLGE"),
             expect_screen(lambda folder: [BACKUP_TEXTS, (5, 0), labels()[-15:], "\nLogo operation Complete!\n",
                                           needs_nothing_note("\\%s\\LEAGUES\\GLIX\\GLIXLGE" % folder.name)], 0,
                           {"LEAGUES": None},
                           whole=lambda folder: [needs_nothing_note("\\%s\\LEAGUES\\GLIX\\GLIXLGE" %
                                                                    folder.name)])),
        Case("a league on a CD-ROM drive: the backup named, and the drive read-only", {"GLIX.LGE": original},
             on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, "krestix: cannot make GLIX.BAK: Read-only drive\n"], 1,
                           {"GLIX.LGE": original}), cdrom=True),
        Case("a gone league on a CD-ROM drive: --restore names the league, and the drive read-only",
             {"GLIX.BAK": original}, on_cleared(krestix("--restore GLIX", redirect=False)),
             both(expect_run({"GLIX.BAK": original}, 1, None),
                  expect_error_stream("krestix: cannot make GLIX.LGE: Read-only drive\n"
                                      "krestix: cannot restore GLIX.LGE: its new copy could not be made\n")),
             cdrom=True),
        Case("a short league, with the restore command", {"SHORT.LGE": league(5000)}, on_screen("SHORT"),
             expect_screen([BACKUP_TEXTS, (5, 0), labels(entries_within(5000))[-15:],
                            "\nEnd Of File Reached before completion of writing." + restore_texts("SHORT"),
                            "\nkrestix: to put back the bytes this run changed, run: KRESTIX --restore SHORT\n"
                            "krestix: to restore the league from its backup, run: COPY SHORT.BAK SHORT.LGE\n"],
                           3, {"SHORT.LGE": with_logos(league(5000), entries_within(5000)), "SHORT.BAK": league(5000)})),
    ]


# The note that names the files krestix did not make under the names of its
# unfinished copies of GLIX.LGE, before the names.
KEPT_LEFTOVERS = "krestix: kept, as krestix did not make them (none holds the start of GLIX.LGE or of GLIX.BAK): "

# Files of another kind in place of a league, by their first bytes, and the
# refusal that names the kind.
ZIP_ARCHIVE = b"PK\x03\x04\x14\x00" + league(16384)[6:]
MZ_PROGRAM = b"MZ\x90\x00" + league(16384)[4:]
OTHER_KIND = "krestix: GLIX.LGE is %s by its first bytes, not a league; krestix writes nothing into it\n"


def messages_table():
    """The reasons on the error stream, read from the screen, when the backup
    fails at one of its steps on the files beside the league: a critical
    error brought at that call by PROBE ARM (answered "fail", "Disk or device
    error"), names that are all taken, a folder in the backup's place. Each
    names the file as DOS has it, and leaves the old backup as GLIX.BAK, or
    under its moved-aside name where it cannot be put back."""
    original = league(SHORTEST_WHOLE_LEAGUE)
    patched = with_logos(original)
    old_backup = b"an old backup\r\n" * 40
    failed = "Disk or device error"
    rename_failed = "krestix: cannot rename GLIX.NEW to GLIX.BAK: %s\n"
    aside_failed = "krestix: cannot rename GLIX.BAK to GLIX.OLD: %s\n"
    untouched = {"GLIX.LGE": original, "GLIX.BAK": old_backup}
    moved_aside = {"GLIX.LGE": original, "GLIX.OLD": old_backup}
    new_names = ["GLIX.NEW"] + ["GLIX.NE%d" % n for n in range(1, 10)]
    old_names = ["GLIX.OLD"] + ["GLIX.OL%d" % n for n in range(1, 10)]
    left = dict.fromkeys(new_names, b"left")
    taken = dict.fromkeys(old_names, b"taken")
    steps = [
        ("the create of the new file", "1 E 5B", untouched, 1,
         ["krestix: cannot create GLIX.NEW: %s\n" % failed]),
        ("a write-protected disk at the create of the new file", "1 W 5B", untouched, 1,
         ["krestix: cannot create GLIX.NEW: Disk is write-protected\n"]),
        ("the first write into the new file", "1 E 40 5B", untouched, 1,
         ["krestix: cannot write GLIX.NEW: %s\n" % failed]),
        ("the new file's modification time", "2 E 57", untouched, 1,
         ["krestix: cannot set the modification time of GLIX.NEW: %s\n" % failed]),
        ("the commit of the new file", "1 E 68", untouched, 1, ["krestix: cannot sync GLIX.NEW: %s\n" % failed]),
        ("the rename of the old backup aside", "1 E 56", untouched, 1, [aside_failed % failed, rename_failed % failed]),
        ("the rename of the new file to the backup's name", "2 E 56", untouched, 1, [rename_failed % failed]),
        ("that rename and the rename of the old backup back", "2 R 56", moved_aside, 1,
         ["krestix: cannot rename GLIX.OLD back to GLIX.BAK: %s; GLIX.OLD holds the old backup\n" % failed,
          rename_failed % failed]),
        ("the delete of the old backup after the rename", "1 E 41",
         {"GLIX.LGE": patched, "GLIX.BAK": original, "GLIX.OLD": old_backup}, 0,
         ["krestix: cannot remove GLIX.OLD, the old backup that GLIX.BAK replaced: %s\n" % failed,
          replaced_note("GLIX")]),
    ]
    cases = []
    for step, arm, files, status, notes in steps:
        texts = [BACKUP_TEXTS, (5, 0), labels()[-15:], "\nLogo operation Complete!\n"] if status == 0 else \
            [COPY_FAILED_TEXTS]
        cases.append(Case(step if step.startswith("a ") else "a critical error at " + step, dict(untouched),
                          ["\\PROBE.COM ARM " + arm] + on_screen("GLIX") + ["\\PROBE.COM REPORT REPORT.TXT"],
                          expect_screen(texts + notes, status, files)))
    cases += [
        Case("a GLIX.NEW that holds something else, named", dict(untouched, **{"GLIX.NEW": b"left"}),
             on_screen("GLIX"),
             expect_screen([BACKUP_TEXTS, (5, 0), labels()[-15:], "\nLogo operation Complete!\n",
                            KEPT_LEFTOVERS + "GLIX.NEW\n", replaced_note("GLIX")], 0,
                           {"GLIX.LGE": patched, "GLIX.BAK": original, "GLIX.NEW": b"left"})),
        Case("a set-aside GLIX.OLD with no GLIX.BAK, named", {"GLIX.LGE": patched, "GLIX.OLD": original},
             on_screen("GLIX"),
             expect_screen([BACKUP_TEXTS, (5, 0), labels()[-15:], "\nLogo operation Complete!\n",
                            "krestix: GLIX.BAK was missing after a run that was cut off; its old backup GLIX.OLD is "
                            "GLIX.BAK again\n", needs_nothing_note("GLIX")], 0,
                           {"GLIX.LGE": patched, "GLIX.BAK": original})),
        Case("a folder in place of the backup", {"GLIX.LGE": original, "GLIX.BAK\\KEEP.TXT": b"kept"},
             on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, rename_failed % "Access denied"], 1,
                           {"GLIX.LGE": original, "GLIX.BAK": None})),
        Case("a backup that DOS cannot rename (immutable on the host)", dict(untouched), on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, aside_failed % "File not found", rename_failed % "File not found"], 1,
                           untouched),
             prepare=lambda folder: make_immutable(folder / "GLIX.BAK")),
        Case("all ten names for the new file taken", dict(untouched, **left), on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, KEPT_LEFTOVERS + ", ".join(new_names) + "\n",
                            "krestix: cannot create GLIX.NEW: it and the nine names after it (up to GLIX.NE9) are all "
                            "taken, by files that krestix did not make; move or remove them\n"], 1,
                           dict(untouched, **left))),
        Case("a zip archive in place of the league, named", {"GLIX.LGE": ZIP_ARCHIVE, "GLIX.NEW": b"left"},
             on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, OTHER_KIND % "a zip archive"], 1,
                           {"GLIX.LGE": ZIP_ARCHIVE, "GLIX.NEW": b"left"})),
        Case("an MS-DOS program in place of the league, named", {"GLIX.LGE": MZ_PROGRAM}, on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, OTHER_KIND % "an MS-DOS or Windows program"], 1,
                           {"GLIX.LGE": MZ_PROGRAM})),
        Case("--check on a zip archive, named", {"GLIX.LGE": ZIP_ARCHIVE},
             on_cleared(krestix("--check GLIX")),
             both(expect_error_stream(OTHER_KIND % "a zip archive"), expect_run({"GLIX.LGE": ZIP_ARCHIVE}, 1, ""))),
        Case("all ten names for the old backup taken", dict(untouched, **taken), on_screen("GLIX"),
             expect_screen([COPY_FAILED_TEXTS, "krestix: GLIX.OL9 is an older backup that an earlier run set aside; "
                            "it is kept (GLIX.BAK is the backup)\n", "krestix: cannot move GLIX.BAK aside: GLIX.OLD and "
                            "the nine names after it (up to GLIX.OL9) are all taken by old backups that earlier runs "
                            "left; remove them\n", rename_failed % "File exists"], 1, dict(untouched, **taken))),
    ]
    return cases


def sweep_table(mode, count):
    """An interrupt at each DOS call of a run in turn: a Ctrl-C (C) at every
    call, or a critical error (E) at every call on a file, which krestix must
    answer "fail". The run is on a league of two copy blocks with an old
    backup beside it. A Ctrl-C at the first call, which installs krestix's
    handler, is DOS's own (DOSBox 0.74 hangs in its handler there), so that
    sweep starts at the second."""
    original = league(SHORTEST_WHOLE_LEAGUE)
    old_backup = b"an old backup\r\n" * 40
    cases = []
    for call in range(2 if mode == "C" else 1, count + 1):
        # A Ctrl-C's note is read from the screen, blanked before the run.
        cleared = ["\\PROBE.COM CLEAR"] if mode == "C" else []
        commands = cleared + ["\\PROBE.COM ARM %d %s" % (call, mode), krestix("GLIX"), "\\PROBE.COM REPORT REPORT.TXT"]
        cases.append(Case("%s at call %d" % ("Ctrl-C" if mode == "C" else "a critical error", call),
                          {"GLIX.LGE": original, "GLIX.BAK": old_backup}, commands,
                          sweep_check(mode, original, old_backup)))
    if mode == "C":
        cases += check_ctrl_c_table()
    return cases


def check_ctrl_c_table():
    """A Ctrl-C at each DOS call of --check in turn, on a patched league beside
    its backup: a --check that it stops ends with status 130 and says that
    the league is untouched."""
    original = league(SHORTEST_WHOLE_LEAGUE)
    files = {"GLIX.LGE": with_logos(original), "GLIX.BAK": original}
    stopped = "krestix: stopped; GLIX.LGE is untouched"

    def check(folder, status, out):
        failures = []
        fired, function, _, _ = report_of(folder)
        expect_files(failures, folder, files)
        if fired and function != EXIT_FUNCTION:
            expect_equal(failures, "status after a Ctrl-C at function %02X" % function, status, CTRL_C_STATUS)
            expect_equal(failures, "the error stream on the screen", screen_words(folder), stopped)
        else:
            expect_equal(failures, "status", status, 0)
        return failures

    return [Case("--check, Ctrl-C at call %d" % call, dict(files),
                 ["\\PROBE.COM CLEAR", "\\PROBE.COM ARM %d C" % call, krestix("--check GLIX", "OUT1.TXT"),
                  "\\PROBE.COM REPORT REPORT.TXT"], check) for call in range(2, 60)]


# How many calls the sweeps of --restore go through: more than a restore
# makes, in place or making the league again, so that the last sees none.
RESTORE_SWEEP_CALLS = 150


def restore_sweep_table():
    """A Ctrl-C at each DOS call of --restore in turn, and a critical error at
    each of its calls on a file, answered "fail": on a patched league beside
    its backup, and with the league gone. Each restore is run again
    afterwards with no interrupt, which must end with status 0, the league
    as its backup holds it and nothing else beside the two."""
    original = league(SHORTEST_WHOLE_LEAGUE)
    cases = []
    for layout, files in (("in place", {"GLIX.LGE": with_logos(original), "GLIX.BAK": original}),
                          ("making the league again", {"GLIX.BAK": original})):
        for mode in ("C", "E"):
            for call in range(2 if mode == "C" else 1, RESTORE_SWEEP_CALLS + 1):
                commands = ["\\PROBE.COM ARM %d %s" % (call, mode), krestix("--restore GLIX", "OUT1.TXT"),
                            "\\PROBE.COM REPORT REPORT.TXT", krestix("--restore GLIX", "OUT2.TXT")]
                cases.append(Case("--restore %s, %s at call %d" % (
                    layout, "Ctrl-C" if mode == "C" else "a critical error", call), dict(files), commands,
                    restore_sweep_check(original, call == RESTORE_SWEEP_CALLS)))
    return cases


def restore_sweep_check(original, last):
    """The check of one case of restore_sweep_table: the interrupted restore
    says it put the league back or made it again only where it did (status 0,
    or 130 when a Ctrl-C came after that), fails with a status it may have
    otherwise, and the restore run again puts back what is left and leaves
    the league and its backup alone beside each other."""
    made_again = "krestix: GLIX.LGE was missing; it is made again from GLIX.BAK, which is kept\n"
    put_back = re.compile(r"krestix: put back (1 byte|\d+ bytes) of GLIX\.LGE from GLIX\.BAK, which is kept\n\Z")

    def said_done(text):
        return text is not None and (text == made_again or put_back.match(text) is not None)

    def check(folder, status, out):
        failures = []
        fired, function, _, _ = report_of(folder)
        statuses = statuses_of(folder)
        texts = [(folder / name).read_bytes().decode("ascii", "replace").replace("\r\n", "\n")
                 if (folder / name).is_file() else None for name in ("OUT1.TXT", "OUT2.TXT")]
        if last:
            expect(failures, not fired, "the restore makes more calls than swept")
        if len(statuses) != 2:
            return failures + ["statuses %r" % statuses]
        first, again = statuses
        if not fired:
            expect_equal(failures, "status without an interrupt", first, 0)
        if said_done(texts[0]) or (first == 0 and function == WRITE_FUNCTION):
            # Done, or done and its own line to standard output failed.
            expect(failures, first in (0, CTRL_C_STATUS), "status %r after %r" % (first, texts[0]))
            expect_equal(failures, "the restore run again after a success", texts[1], put_back_texts(0, "GLIX"))
        else:
            expect(failures, first in (1, 3, CTRL_C_STATUS), "status %r after %r" % (first, texts[0]))
            expect(failures, said_done(texts[1]), "the restore run again: %r" % texts[1])
        expect_equal(failures, "status of the restore run again", again, 0)
        expect_files(failures, folder, {"GLIX.LGE": original, "GLIX.BAK": original})
        return failures

    return check

def report_of(folder):
    """What PROBE REPORT wrote: whether the interrupt came, at which DOS
    function, the answer to the critical error, and the name that the call
    was given ("" where it takes none)."""
    path = folder / "REPORT.TXT"
    lines = path.read_text().splitlines() if path.is_file() else []
    words = lines[0].split() if lines else []
    if len(words) in (3, 4) and words[0] == "fired":
        return True, int(words[1], 16), int(words[2], 16), words[3] if len(words) == 4 else ""
    return False, None, None, None


# The DOS functions at which the sweeps may end otherwise: the exit itself
# (4Ch), where a Ctrl-C is too late to be seen; the renames (56h) of the old
# backup aside and of the new file to its name, after which the old backup
# must be the backup still; and the delete (41h) of the old backup once the
# new one has its name, which leaves the old one beside it on a success.
EXIT_FUNCTION = 0x4C
WRITE_FUNCTION = 0x40
RENAME_FUNCTION = 0x56
DELETE_FUNCTION = 0x41

# The calls on names that the critical-error sweep must reach: the create of
# the new file, the rename of the old backup aside and of the new file to its
# name, and the delete of the old backup.
SWEPT_STEPS = [(0x5B, "GLIX.NEW"), (RENAME_FUNCTION, "GLIX.BAK"), (RENAME_FUNCTION, "GLIX.NEW"),
               (DELETE_FUNCTION, "GLIX.OLD")]

# The calls that the sweeps of --restore must reach: the opens of the league
# for update and of the backup, the create of the new copy and its rename to
# the league's name, and the commits.
RESTORE_SWEPT_STEPS = [(0x3D, "GLIX.LGE"), (0x3D, "GLIX.BAK"), (0x5B, "GLIX.NEW"), (RENAME_FUNCTION, "GLIX.NEW"),
                       (0x68, "")]


def sweep_check(mode, original, old_backup):
    """The check of one case of a sweep: what the run may have done to the
    league and its backup, given what PROBE REPORT saw."""
    def check(folder, status, out):
        failures = []
        fired, function, answer, name = report_of(folder)
        lge = (folder / "GLIX.LGE").read_bytes()
        bak = (folder / "GLIX.BAK").read_bytes() if (folder / "GLIX.BAK").is_file() else None
        old_left = mode != "C" and function == DELETE_FUNCTION and name == "GLIX.OLD"
        expected_left = ["GLIX.OLD"] if old_left else []
        own = {"GLIX.LGE", "GLIX.BAK", "OUT.TXT", "RC.TXT", "REPORT.TXT", "SCREEN.BIN"}
        left = sorted(entry.name for entry in folder.iterdir() if entry.name not in own)
        expect_equal(failures, "files left beside the league", left, expected_left)
        if old_left and (folder / "GLIX.OLD").is_file():
            expect(failures, (folder / "GLIX.OLD").read_bytes() == old_backup,
                   "GLIX.OLD is not the old backup that could not be deleted")
        patched = with_logos(original)
        complete = lge == patched and bak == original
        untouched = lge == original and bak in (old_backup, original)
        if not fired:
            expect_equal(failures, "status without an interrupt", status, 0)
            expect(failures, complete, "the league is not patched")
        elif mode == "C":
            if status == CTRL_C_STATUS:
                expect(failures, untouched or complete, "the league or its backup is changed")
                expect(failures, not complete or out.endswith(dos_text("\nLogo operation Complete!")),
                       "a patched league without the last text")
                # Stopped before the league was opened for update, the run says
                # so; held to the end of a patched league, it does not.
                said = "krestix: stopped; GLIX.LGE is untouched" in screen_words(folder)
                expect(failures, said == (lge == original),
                       "the note on the untouched league %s" % ("missing" if lge == original else "on a patched one"))
            else:
                expect(failures, function == EXIT_FUNCTION and status == 0 and complete,
                       "status %r after a Ctrl-C at function %02X" % (status, function))
        else:
            expect_equal(failures, "the answer to the critical error at function %02X" % function, answer, 3)
            if function == RENAME_FUNCTION and name in ("GLIX.BAK", "GLIX.NEW"):
                expect_equal(failures, "status after a failed rename of " + name, status, 1)
                expect(failures, lge == original and bak == old_backup,
                       "the old backup is not GLIX.BAK after a failed rename of " + name)
            if status == 0:
                expect(failures, complete, "status 0 without the patched league")
            elif status == 1:
                expect(failures, untouched, "status 1 with the league or its backup changed")
            elif status == 3:
                expect(failures, bak == original, "status 3 without the complete backup")
                expect(failures, dos_text(restore_texts("GLIX")) in out, "status 3 without the restore message")
                offsets = {offset for offset, _, _ in TABLE}
                expect(failures, all(lge[i] == original[i] for i in range(len(original)) if i not in offsets),
                       "bytes changed outside the table")
            else:
                failures.append("status %r after a critical error at function %02X" % (status, function))
        return failures

    return check


def zip_failures(make_zip, krestix_com, license_path, folder):
    """Makes the DOS zip twice, the second time from inputs with other
    modification times, and checks it: the same bytes both times, the three
    files at its top under 8.3 upper-case names, the program as built, the
    texts with CR LF line ends. Returns the failures and the path of the
    KRESTIX.COM unpacked from it."""
    failures = []
    first, second = folder / "first.zip", folder / "second.zip"
    subprocess.run([make_zip, krestix_com, str(first)], check=True)
    touched = folder / "KRESTIX.COM"
    shutil.copyfile(krestix_com, touched)
    subprocess.run([make_zip, str(touched), str(second)], check=True)
    expect(failures, first.read_bytes() == second.read_bytes(), "the zip is not the same when made again")
    with zipfile.ZipFile(first) as archive:
        expect_equal(failures, "files in the zip", archive.namelist(), ["KRESTIX.COM", "README.TXT", "LICENSE.TXT"])
        expect(failures, archive.read("KRESTIX.COM") == Path(krestix_com).read_bytes(),
               "KRESTIX.COM is not the built program")
        for name in ("README.TXT", "LICENSE.TXT"):
            text = archive.read(name)
            expect(failures, text.endswith(b"\r\n") and text.count(b"\n") == text.count(b"\r\n"),
                   name + " does not end every line with CR LF")
        expect(failures, archive.read("LICENSE.TXT") == Path(license_path).read_bytes().replace(b"\n", b"\r\n"),
               "LICENSE.TXT is not the licence")
        expect_equal(failures, "dates in the zip", len({info.date_time for info in archive.infolist()}), 1)
        archive.extract("KRESTIX.COM", folder / "unpacked")
    return failures, folder / "unpacked" / "KRESTIX.COM"


def write_batch(root, cases):
    """Writes RUN.BAT, which runs every case in its folder, records each
    krestix run's status, saves the screen of the cases that paint it, and
    writes DONE.TXT last."""
    lines = ["@echo off"]
    for case in cases:
        lines += [(case.drive or "C") + ":", "cd \\" + case.folder.name]
        for command in case.commands:
            command = command.replace("{folder}", case.folder.name)
            lines.append("C:" + command if command.startswith(("\\KRESTIX.COM", "\\PROBE.COM")) else command)
            if command.startswith(("\\KRESTIX.COM", "LOADFIX")):
                # A CD-ROM drive takes no file: its statuses go to drive C.
                record = "C:\\%s.RC" % case.folder.name if case.cdrom else "RC.TXT"
                lines += ["if errorlevel %d echo %d >> %s" % (mark, mark, record) for mark in STATUS_MARKS]
                lines.append("echo - >> " + record)
        if any(command.startswith(("\\PROBE.COM PAINT", "\\PROBE.COM CLEAR", "\\PROBE.COM MODE")) for command in case.commands):
            # On an image, which may be full, or a CD-ROM drive, the screen
            # goes to drive C.
            lines.append("C:\\PROBE.COM SCREEN " + ("SCREEN.BIN" if case.drive is None else
                                                   "C:\\" + case.folder.name + ".BIN"))
            if "\\PROBE.COM MODE 1" in case.commands:
                lines.append("C:\\PROBE.COM MODE 3")
    lines += ["C:", "cd \\", "echo done > DONE.TXT"]
    (root / "RUN.BAT").write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))


def run_dosbox(dosbox, root, images, cdrom=None):
    """Runs RUN.BAT in one DOSBox start with no window, drive C on root and
    each of images (drive letters to paths) mounted with imgmount, and the
    folder cdrom, where given, as the CD-ROM drive E."""
    config = root.parent / "dosbox.conf"
    mounts = "".join("imgmount %s \"%s\" -t floppy\n" % (drive, path) for drive, path in sorted(images.items()))
    if cdrom is not None:
        mounts += "mount e \"%s\" -t cdrom\n" % cdrom
    config.write_text("[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
                      "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                      "[autoexec]\nmount c \"%s\"\n%sc:\ncall \\RUN.BAT\nexit\n" % (root, mounts))
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(root.parent))
    try:
        subprocess.run([dosbox, "-conf", str(config), "-noconsole"], env=environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=False)
    except subprocess.TimeoutExpired:
        print("DOSBox was stopped after 240 seconds")


def statuses_of(folder):
    """The status of each krestix run that RC.TXT in folder records, in
    order (None for a run that recorded none)."""
    path = folder / "RC.TXT"
    if not path.is_file():
        return []
    runs = [run.split() for run in path.read_text().split("-")[:-1]]
    return [int(marks[-1]) if marks else None for marks in runs]


def status_of(folder):
    """The status of the last krestix run in folder, or None."""
    statuses = statuses_of(folder)
    return statuses[-1] if statuses else None


# The FAT images that cases may run on, by size in KiB: a 2.88 MB floppy
# for the leagues, a 360 KB one that a league of 150,000 bytes and its backup
# fill. Each case has an image of its own, mounted as drive D in a DOSBox
# start of its own: DOSBox 0.74 breaks the cluster chains of an image that
# many folders and files are written to, and mixes up the files of several
# images mounted at once.
LEAGUE_IMAGE = 2880
SMALL_IMAGE = 360


def mtools(*arguments):
    """Runs one of mtools' commands on an image."""
    subprocess.run(list(arguments), check=True, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"),
                   stdout=subprocess.DEVNULL)


def make_images(temporary, cases):
    """Makes the FAT image of each case that has one with mkfs.fat, with the
    case's folder, files, times and attributes put in by mcopy and mattrib.
    Returns the images, by the case's folder name."""
    images = {}
    for case in cases:
        if case.image is None:
            continue
        case.drive = "D"
        image = images[case.folder.name] = temporary / (case.folder.name + ".img")
        subprocess.run(["mkfs.fat", "-C", str(image), str(case.image)], check=True, stdout=subprocess.DEVNULL)
        mtools("mcopy", "-s", "-m", "-i", str(image), str(case.folder), "::/")
        for name, flags in (case.attributes or {}).items():
            mtools("mattrib", "-i", str(image), flags, "::/%s/%s" % (case.folder.name, name.replace("\\", "/")))
    return images


def take_out_of_images(root, images, cases):
    """Puts each image case's folder back on the host as the image holds it,
    and the screen that was saved on drive C for an image or a CD-ROM case
    into its folder."""
    for case in cases:
        if case.image is not None:
            shutil.rmtree(case.folder)
            mtools("mcopy", "-s", "-m", "-n", "-i", str(images[case.folder.name]), "::/" + case.folder.name,
                   str(case.folder.parent) + "/")
        if case.cdrom and (root / (case.folder.name + ".RC")).is_file():
            shutil.move(root / (case.folder.name + ".RC"), case.folder / "RC.TXT")
        if case.drive is not None:
            screen = root / (case.folder.name + ".BIN")
            if screen.is_file():
                shutil.move(screen, case.folder / "SCREEN.BIN")


def main():
    """Runs the table that the command line names."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dosbox", required=True)
    parser.add_argument("--krestix", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--make-zip", help="the zip maker, for the zip table")
    parser.add_argument("--license", help="the licence, for the zip table")
    parser.add_argument("--map", help="krestix.com's link map, for the stack table")
    parser.add_argument("table", choices=["files", "fat", "texts", "screen", "messages", "restore", "stack", "ctrl_c",
                                          "critical_errors", "restore_sweep", "zip"])
    arguments = parser.parse_args()
    original = league(16384)
    cases = {
        "zip": lambda: [Case("the KRESTIX.COM of the zip", {"GLIXLGE.LGE": original}, [krestix("GLIXLGE")],
                             expect_run({"GLIXLGE.LGE": with_logos(original), "GLIXLGE.BAK": original}, 0,
                                        SUCCESS_TEXTS))],
        "files": files_table,
        "fat": fat_table,
        "texts": lambda: texts_table(arguments.version),
        "screen": lambda: screen_table(arguments.version),
        "messages": messages_table,
        "restore": restore_table,
        "stack": lambda: stack_table(*link_map_ends(arguments.map)),
        "ctrl_c": lambda: sweep_table("C", 220),
        "critical_errors": lambda: sweep_table("E", 240),
        "restore_sweep": restore_sweep_table,
    }[arguments.table]()
    with tempfile.TemporaryDirectory(prefix="krestix-dos-") as temporary:
        root = Path(temporary) / "c"
        root.mkdir()
        program = arguments.krestix
        if arguments.table == "zip":
            failures, program = zip_failures(arguments.make_zip, arguments.krestix, arguments.license,
                                             Path(temporary))
            for failure in failures:
                print("FAILED: the zip: " + failure)
            if failures:
                return 1
        shutil.copyfile(program, root / "KRESTIX.COM")
        shutil.copyfile(arguments.probe, root / "PROBE.COM")
        try:
            for index, case in enumerate(cases, 1):
                place = root if case.image is None and not case.cdrom else \
                    Path(temporary) / ("images" if case.image is not None else "cdrom")
                case.folder = place / ("C%03d" % index)
                case.drive = "E" if case.cdrom else None
                case.folder.mkdir(parents=True)
                for name, content in case.files.items():
                    path = case.folder.joinpath(*name.split("\\"))
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(content)
                for name, seconds in (case.times or {}).items():
                    os.utime(case.folder.joinpath(*name.split("\\")), (seconds, seconds))
                if case.prepare is not None:
                    case.skipped = case.prepare(case.folder)
            images = make_images(Path(temporary), cases)
            starts = [([case for case in cases if case.image is None], {})]
            starts += [([case], {"D": images[case.folder.name]}) for case in cases if case.image is not None]
            for started, mounted in starts:
                if not started:
                    continue
                (root / "DONE.TXT").unlink(missing_ok=True)
                write_batch(root, started)
                cdrom = Path(temporary) / "cdrom"
                run_dosbox(arguments.dosbox, root, mounted, cdrom if not mounted and cdrom.is_dir() else None)
                if not (root / "DONE.TXT").is_file():
                    print("FAILED: DOSBox did not run the table to its end")
                    return 1
            take_out_of_images(root, images, cases)
            failed = 0
            fired = 0
            skipped = 0
            steps = set()
            for case in cases:
                if case.skipped is not None:
                    print("SKIPPED: %s: %s" % (case.name, case.skipped))
                    skipped += 1
                    continue
                out_path = case.folder / "OUT.TXT"
                out = out_path.read_bytes() if out_path.is_file() else b""
                failures = case.check(case.folder, status_of(case.folder), out)
                report = report_of(case.folder)
                fired += report[0]
                steps.add((report[1], report[3]))
                for failure in failures:
                    print("FAILED: %s: %s" % (case.name, failure))
                failed += bool(failures)
            if arguments.table in ("ctrl_c", "critical_errors"):
                # The last calls must see no interrupt, so that every call of
                # the run had its turn.
                if fired >= len(cases):
                    print("FAILED: the run makes more calls than the %d swept" % len(cases))
                    failed += 1
                print("%d of the %d cases had the interrupt at a call of the run" % (fired, len(cases)))
            # The steps that the checks above hold to their own outcome must
            # each have had their critical error.
            if arguments.table in ("critical_errors", "restore_sweep"):
                for step in SWEPT_STEPS if arguments.table == "critical_errors" else RESTORE_SWEPT_STEPS:
                    if step not in steps:
                        print("FAILED: no critical error came at function %02X on %s" % step)
                        failed += 1
            print("%d passed, %d failed, %d skipped" % (len(cases) - failed - skipped, failed, skipped))
            return 1 if failed else 0
        finally:
            for path in IMMUTABLE:
                subprocess.run(["chattr", "-i", str(path)], check=False)


if __name__ == "__main__":
    sys.exit(main())
