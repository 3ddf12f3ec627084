// Runs of the WebAssembly program under Node's WASI on leagues in a fresh real
// folder: the bytes that end up in the league and its backup, the names of
// both, the bytes on both streams (the control sequences included, since the
// page's screen is always a terminal) and the exit status.
//
//   KRESTIX_WASM=build/web/krestix.wasm node --test tests/web/files.test.mjs
import assert from "node:assert/strict";
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { WASI } from "node:wasi";

import {
  BACKUP_TEXTS,
  CLEAR_SCREEN,
  COMPLETE_TEXT,
  COPY_FAILED_TEXTS,
  END_OF_FILE_TEXT,
  EXPECTED_TABLE,
  USAGE_TEXTS,
  labelsShown,
  restoreTexts,
  syntheticLeague,
  withLogos,
} from "./league.mjs";

const program = await WebAssembly.compile(readFileSync(process.env.KRESTIX_WASM ?? "build/web/krestix.wasm"));

let scratch;
before(() => {
  scratch = mkdtempSync(path.join(tmpdir(), "krestix-web-files-"));
});
after(() => {
  rmSync(scratch, { recursive: true, force: true });
});

// A fresh empty folder for one run's league.
let folders = 0;
function freshFolder() {
  folders += 1;
  const folder = path.join(scratch, `league-${folders}`);
  mkdirSync(folder);
  return folder;
}

// Closes descriptor unless the program has closed it already: a WASI program
// that closes its standard output closes the host's descriptor.
function closeUnlessClosed(descriptor) {
  try {
    closeSync(descriptor);
  } catch (error) {
    if (error.code !== "EBADF") {
      throw error;
    }
  }
}

// Runs krestix with arguments in folder, which is its only folder, with no
// standard input and both output streams captured outside it.
function krestix(folder, arguments_) {
  const captured = { out: path.join(scratch, "out"), err: path.join(scratch, "err") };
  const input = openSync("/dev/null", "r");
  const out = openSync(captured.out, "w");
  const err = openSync(captured.err, "w");
  try {
    const wasi = new WASI({
      version: "preview1",
      args: ["krestix", ...arguments_],
      env: {},
      preopens: { ".": folder },
      stdin: input,
      stdout: out,
      stderr: err,
      returnOnExit: true,
    });
    const instance = new WebAssembly.Instance(program, wasi.getImportObject());
    const status = wasi.start(instance);
    return { status, out: readFileSync(captured.out, "utf8"), err: readFileSync(captured.err, "utf8") };
  } finally {
    for (const descriptor of [input, out, err]) {
      closeUnlessClosed(descriptor);
    }
  }
}

function names(folder) {
  return readdirSync(folder).sort();
}

const FULL_RUN = CLEAR_SCREEN + BACKUP_TEXTS + labelsShown(EXPECTED_TABLE.length) + COMPLETE_TEXT;

describe("a league long enough for the table", () => {
  for (const size of [14064, 16384, 300000]) {
    it(`of ${size} bytes gets exactly the 29 logos and an identical backup`, () => {
      const folder = freshFolder();
      const original = syntheticLeague(size);
      writeFileSync(path.join(folder, "L.LGE"), original);

      const run = krestix(folder, ["L.LGE"]);

      assert.equal(run.out, FULL_RUN);
      assert.equal(run.err, "");
      assert.equal(run.status, 0);
      assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), withLogos(original));
      assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
      assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
    });
  }
});

describe("a short league", () => {
  for (const { size, written } of [
    { size: 0, written: 0 },
    { size: 13, written: 0 },
    { size: 14, written: 1 },
    { size: 5000, written: 11 },
    { size: 14063, written: 28 },
  ]) {
    it(`of ${size} bytes stops at the first entry past its end and asks for the restore`, () => {
      const folder = freshFolder();
      const original = syntheticLeague(size);
      writeFileSync(path.join(folder, "L.LGE"), original);

      const run = krestix(folder, ["L.LGE"]);

      assert.equal(
        run.out,
        CLEAR_SCREEN + BACKUP_TEXTS + labelsShown(written) + END_OF_FILE_TEXT + restoreTexts("L.LGE", "L.BAK"),
      );
      assert.equal(run.err, "");
      assert.equal(run.status, 3);
      assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), withLogos(original, written));
      assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
      assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
    });
  }
});

// 37 two-byte letters and one more byte: limits count the bytes of a name's
// UTF-8 form.
const CYRILLIC_75_BYTES = "\u041b".repeat(37) + "n";

describe("the league's own file name", () => {
  for (const { name, league, backup } of [
    { name: "upper case", league: "GLIX.LGE", backup: "GLIX.BAK" },
    { name: "lower case", league: "glix.lge", backup: "glix.BAK" },
    { name: "another extension", league: "league.dat", backup: "league.BAK" },
    { name: "no extension", league: "GLIX", backup: "GLIX.BAK" },
    { name: "several dots", league: "season.1994.lge", backup: "season.1994.BAK" },
    { name: "an extension alone", league: ".LGE", backup: ".BAK" },
    { name: "a dot at the end", league: "GLIX.", backup: "GLIX.BAK" },
    { name: "a command-line option", league: "--help", backup: "--help.BAK" },
    { name: "blanks and format signs", league: "odd %s %d %n \\x\\ name.LGE", backup: "odd %s %d %n \\x\\ name.BAK" },
    { name: "Cyrillic", league: "\u041b\u0438\u0433\u0430.lge", backup: "\u041b\u0438\u0433\u0430.BAK" },
    { name: "75 bytes before the extension", league: `${"n".repeat(75)}.LGE`, backup: `${"n".repeat(75)}.BAK` },
    { name: "75 bytes of UTF-8 before it", league: `${CYRILLIC_75_BYTES}.lge`, backup: `${CYRILLIC_75_BYTES}.BAK` },
    { name: "79 bytes in all", league: `${"n".repeat(70)}.abcdefgh`, backup: `${"n".repeat(70)}.BAK` },
  ]) {
    it(`with ${name} names the league and its backup, in the files and in the texts`, () => {
      const folder = freshFolder();
      const original = syntheticLeague(400);
      writeFileSync(path.join(folder, league), original);

      const run = krestix(folder, [league]);

      assert.equal(run.out, CLEAR_SCREEN + BACKUP_TEXTS + labelsShown(2) + END_OF_FILE_TEXT + restoreTexts(league, backup));
      assert.equal(run.status, 3);
      assert.deepEqual(readFileSync(path.join(folder, league)), withLogos(original, 2));
      assert.deepEqual(readFileSync(path.join(folder, backup)), original);
      assert.deepEqual(names(folder), [backup, league].sort());
    });
  }
});

describe("a file name that cannot be taken", () => {
  const TOO_LONG = "krestix: the league name is longer than 75 bytes\n";
  for (const { name, league, message } of [
    { name: "76 bytes before the extension", league: `${"n".repeat(76)}.LGE`, message: TOO_LONG },
    { name: "76 bytes of UTF-8 before it", league: `${CYRILLIC_75_BYTES}n.LGE`, message: TOO_LONG },
    { name: "76 bytes and no extension", league: "n".repeat(76), message: TOO_LONG },
    {
      name: "80 bytes in all",
      league: `${"n".repeat(70)}.abcdefghi`,
      message: "krestix: the file name is longer than 79 bytes\n",
    },
    ...["GLIX.BAK", "glix.bak", "GLIX.Bak"].map((league) => ({
      name: `the backup's extension (${league})`,
      league,
      message: "krestix: a league that ends in .BAK would be its own backup; rename it first\n",
    })),
  ]) {
    it(`with ${name} is refused with status 2 before the screen is touched`, () => {
      const folder = freshFolder();
      const original = syntheticLeague(16384);
      writeFileSync(path.join(folder, league), original);

      const run = krestix(folder, [league]);

      assert.equal(run.status, 2);
      assert.equal(run.out, "");
      assert.equal(run.err, message);
      assert.deepEqual(readFileSync(path.join(folder, league)), original);
      assert.deepEqual(names(folder), [league]);
    });
  }
});

describe("the usage screen", () => {
  for (const arguments_ of [[], ["A.LGE", "B.LGE"]]) {
    it(`shows with ${arguments_.length} arguments, with status 2 and no file touched`, () => {
      const folder = freshFolder();
      writeFileSync(path.join(folder, "A.LGE"), syntheticLeague(16384));

      const run = krestix(folder, arguments_);

      assert.equal(run.out, CLEAR_SCREEN + USAGE_TEXTS);
      assert.equal(run.err, "");
      assert.equal(run.status, 2);
      assert.deepEqual(names(folder), ["A.LGE"]);
    });
  }
});

describe("the backup", () => {
  it("fails for a missing league, with status 1 and no file made", () => {
    const folder = freshFolder();

    const run = krestix(folder, ["L.LGE"]);

    assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
    assert.equal(run.status, 1);
    assert.deepEqual(names(folder), []);
  });

  it("fails for a folder in the league's place, which is not a regular file", () => {
    const folder = freshFolder();
    mkdirSync(path.join(folder, "L.LGE"));

    const run = krestix(folder, ["L.LGE"]);

    assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
    assert.equal(run.status, 1);
    assert.deepEqual(names(folder), ["L.LGE"]);
  });

  // A folder under the backup's name cannot be replaced by a file, so the copy
  // fails after the new file was written: it must be removed again.
  it("that cannot take its name leaves the league untouched and no new file", () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), original);
    mkdirSync(path.join(folder, "L.BAK"));

    const run = krestix(folder, ["L.LGE"]);

    assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
    assert.equal(run.err, "");
    assert.equal(run.status, 1);
    assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), original);
    assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
  });

  it("replaces an existing backup with the league", () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), original);
    writeFileSync(path.join(folder, "L.BAK"), Buffer.alloc(20000, "x"));

    const run = krestix(folder, ["L.LGE"]);

    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
    assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
  });

  // A file left by a run that was cut off is never written: the copy takes the
  // next free name, and the left file stays as it was.
  it("is made beside a left new file under the next free name", () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), original);
    writeFileSync(path.join(folder, "L.BAK.new"), "left by a cut");

    const run = krestix(folder, ["L.LGE"]);

    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
    assert.equal(readFileSync(path.join(folder, "L.BAK.new"), "utf8"), "left by a cut");
    assert.deepEqual(names(folder), ["L.BAK", "L.BAK.new", "L.LGE"]);
  });

  it("of an already patched league leaves it as it is and backs it up", () => {
    const folder = freshFolder();
    const patched = withLogos(syntheticLeague(16384));
    writeFileSync(path.join(folder, "L.LGE"), patched);

    const run = krestix(folder, ["L.LGE"]);

    assert.equal(run.out, FULL_RUN);
    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), patched);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), patched);
  });
});
