// Runs of the WebAssembly program under Node's WASI on leagues in a fresh real
// folder: the bytes that end up in the league and its backup, the names of
// both, the bytes on both streams (the control sequences included, since the
// page's screen is always a terminal) and the exit status.
//
//   KRESTIX_WASM=build/web/krestix.wasm node --test tests/web/files.test.mjs
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import {
  BACKUP_TEXTS,
  CLEAR_SCREEN,
  COMPLETE_TEXT,
  COPY_FAILED_TEXTS,
  END_OF_FILE_TEXT,
  LOGO_TABLE,
  USAGE_TEXTS,
  labelsShown,
  restoreNote,
  restoreTexts,
  syntheticLeague,
  withLogos,
} from "./league.mjs";

const PROGRAM = path.resolve(process.env.KRESTIX_WASM ?? "build/web/krestix.wasm");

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

const RUNNER = fileURLToPath(new URL("wasi_run.mjs", import.meta.url));

// Runs krestix with arguments in folder, which is its only folder, in a
// process of its own with no standard input and both output streams captured.
// Resolves to its exit status and what it wrote on each stream.
function krestix(folder, arguments_) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ["--no-warnings", RUNNER, PROGRAM, ...arguments_], {
      cwd: folder,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const streams = { out: [], err: [] };
    child.stdout.on("data", (chunk) => streams.out.push(chunk));
    child.stderr.on("data", (chunk) => streams.err.push(chunk));
    child.on("error", reject);
    child.on("close", (status, signal) => {
      const err = Buffer.concat(streams.err).toString("utf8");
      if (status === null) {
        reject(new Error(`krestix under Node's WASI ended by ${signal}: ${err}`));
        return;
      }
      resolve({ status, out: Buffer.concat(streams.out).toString("utf8"), err });
    });
  });
}

function names(folder) {
  return readdirSync(folder).sort();
}

const FULL_RUN = CLEAR_SCREEN + BACKUP_TEXTS + labelsShown(LOGO_TABLE.length) + COMPLETE_TEXT;

describe("a league long enough for the table", { concurrency: true }, () => {
  for (const size of [14064, 16384, 300000]) {
    it(`of ${size} bytes gets exactly the 29 logos and an identical backup`, async () => {
      const folder = freshFolder();
      const original = syntheticLeague(size);
      writeFileSync(path.join(folder, "L.LGE"), original);

      const run = await krestix(folder, ["L.LGE"]);

      assert.equal(run.out, FULL_RUN);
      assert.equal(run.err, "");
      assert.equal(run.status, 0);
      assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), withLogos(original));
      assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
      assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
    });
  }

  it("gets a backup that says when the league last changed", async () => {
    const folder = freshFolder();
    writeFileSync(path.join(folder, "L.LGE"), syntheticLeague(16384));
    const changed = new Date("2001-02-03T04:05:06Z");
    utimesSync(path.join(folder, "L.LGE"), changed, changed);

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.status, 0);
    assert.equal(statSync(path.join(folder, "L.BAK")).mtime.getTime(), changed.getTime());
  });
});

describe("a short league", { concurrency: true }, () => {
  for (const { size, written } of [
    { size: 0, written: 0 },
    { size: 13, written: 0 },
    { size: 14, written: 1 },
    { size: 5000, written: 11 },
    { size: 14063, written: 28 },
  ]) {
    it(`of ${size} bytes stops at the first entry past its end and asks for the restore`, async () => {
      const folder = freshFolder();
      const original = syntheticLeague(size);
      writeFileSync(path.join(folder, "L.LGE"), original);

      const run = await krestix(folder, ["L.LGE"]);

      assert.equal(
        run.out,
        CLEAR_SCREEN + BACKUP_TEXTS + labelsShown(written) + END_OF_FILE_TEXT + restoreTexts("L.LGE", "L.BAK"),
      );
      assert.equal(run.err, restoreNote("cp 'L.BAK' 'L.LGE'"));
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

// The restore command in the note at the end of a run, with each name as the
// POSIX shell quotes it.
function copyCommand(from, to) {
  const quoted = (name) => `'${name.startsWith("-") ? "./" : ""}${name.replaceAll("'", "'\\''")}'`;
  return `cp ${quoted(from)} ${quoted(to)}`;
}

describe("the league's own file name", { concurrency: true }, () => {
  for (const { name, league, backup } of [
    { name: "upper case", league: "GLIX.LGE", backup: "GLIX.BAK" },
    { name: "lower case", league: "glix.lge", backup: "glix.BAK" },
    { name: "another extension", league: "league.dat", backup: "league.BAK" },
    { name: "no extension", league: "GLIX", backup: "GLIX.BAK" },
    { name: "several dots", league: "season.1994.lge", backup: "season.1994.BAK" },
    { name: "an extension alone", league: ".LGE", backup: ".BAK" },
    { name: "a dot at the end", league: "GLIX.", backup: "GLIX.BAK" },
    { name: "a command-line option", league: "--help", backup: "--help.BAK" },
    { name: "a single quote", league: "it's.lge", backup: "it's.BAK" },
    { name: "blanks and format signs", league: "odd %s %d %n \\x\\ name.LGE", backup: "odd %s %d %n \\x\\ name.BAK" },
    { name: "Cyrillic", league: "\u041b\u0438\u0433\u0430.lge", backup: "\u041b\u0438\u0433\u0430.BAK" },
    { name: "75 bytes before the extension", league: `${"n".repeat(75)}.LGE`, backup: `${"n".repeat(75)}.BAK` },
    { name: "75 bytes of UTF-8 before it", league: `${CYRILLIC_75_BYTES}.lge`, backup: `${CYRILLIC_75_BYTES}.BAK` },
    { name: "79 bytes in all", league: `${"n".repeat(70)}.abcdefgh`, backup: `${"n".repeat(70)}.BAK` },
  ]) {
    it(`with ${name} names the league and its backup, in the files and in the texts`, async () => {
      const folder = freshFolder();
      const original = syntheticLeague(400);
      writeFileSync(path.join(folder, league), original);

      const run = await krestix(folder, [league]);

      assert.equal(run.out, CLEAR_SCREEN + BACKUP_TEXTS + labelsShown(2) + END_OF_FILE_TEXT + restoreTexts(league, backup));
      assert.equal(run.err, restoreNote(copyCommand(backup, league)));
      assert.equal(run.status, 3);
      assert.deepEqual(readFileSync(path.join(folder, league)), withLogos(original, 2));
      assert.deepEqual(readFileSync(path.join(folder, backup)), original);
      assert.deepEqual(names(folder), [backup, league].sort());
    });
  }
});

describe("a file name that cannot be taken", { concurrency: true }, () => {
  const TOO_LONG = "krestix: the league name is longer than 75 bytes; give the file a shorter name\n";
  for (const { name, league, message } of [
    { name: "76 bytes before the extension", league: `${"n".repeat(76)}.LGE`, message: TOO_LONG },
    { name: "76 bytes of UTF-8 before it", league: `${CYRILLIC_75_BYTES}n.LGE`, message: TOO_LONG },
    { name: "76 bytes and no extension", league: "n".repeat(76), message: TOO_LONG },
    {
      name: "80 bytes in all",
      league: `${"n".repeat(70)}.abcdefghi`,
      message: "krestix: the file name is longer than 79 bytes; give the file a shorter name\n",
    },
    ...["GLIX.BAK", "glix.bak", "GLIX.Bak"].map((league) => ({
      name: `the backup's extension (${league})`,
      league,
      message: "krestix: a league that ends in .BAK would be its own backup; rename it first\n",
    })),
  ]) {
    it(`with ${name} is refused with status 2 before the screen is touched`, async () => {
      const folder = freshFolder();
      const original = syntheticLeague(16384);
      writeFileSync(path.join(folder, league), original);

      const run = await krestix(folder, [league]);

      assert.equal(run.status, 2);
      assert.equal(run.out, "");
      assert.equal(run.err, message);
      assert.deepEqual(readFileSync(path.join(folder, league)), original);
      assert.deepEqual(names(folder), [league]);
    });
  }
});

describe("the usage screen", { concurrency: true }, () => {
  for (const arguments_ of [[], ["A.LGE", "B.LGE"]]) {
    it(`shows with ${arguments_.length} arguments, with status 2 and no file touched`, async () => {
      const folder = freshFolder();
      writeFileSync(path.join(folder, "A.LGE"), syntheticLeague(16384));

      const run = await krestix(folder, arguments_);

      assert.equal(run.out, CLEAR_SCREEN + USAGE_TEXTS);
      assert.equal(run.err, "");
      assert.equal(run.status, 2);
      assert.deepEqual(names(folder), ["A.LGE"]);
    });
  }
});

describe("the backup", { concurrency: true }, () => {
  it("fails for a missing league, with status 1 and no file made", async () => {
    const folder = freshFolder();

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
    assert.equal(run.err, "krestix: cannot read L.LGE: No such file or directory\n");
    assert.equal(run.status, 1);
    assert.deepEqual(names(folder), []);
  });

  it("fails for a folder in the league's place, which is not a regular file", async () => {
    const folder = freshFolder();
    mkdirSync(path.join(folder, "L.LGE"));

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
    assert.equal(run.err, "krestix: L.LGE is not a regular file\n");
    assert.equal(run.status, 1);
    assert.deepEqual(names(folder), ["L.LGE"]);
  });

  // A folder under the backup's name cannot be replaced by a file, so the copy
  // fails after the new file was written: it must be removed again.
  it("that cannot take its name leaves the league untouched and no new file", async () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), original);
    mkdirSync(path.join(folder, "L.BAK"));

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
    assert.equal(run.err, "krestix: cannot rename L.BAK.new to L.BAK: Is a directory\n");
    assert.equal(run.status, 1);
    assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), original);
    assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
  });

  it("replaces an existing backup with the league", async () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), original);
    writeFileSync(path.join(folder, "L.BAK"), Buffer.alloc(20000, "x"));

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
    assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
  });

  // A file left by a run that was cut off is never written: the copy takes the
  // next free name, and the left file stays as it was.
  it("is made beside a left new file under the next free name", async () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), original);
    writeFileSync(path.join(folder, "L.BAK.new"), "left by a cut");

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
    assert.equal(readFileSync(path.join(folder, "L.BAK.new"), "utf8"), "left by a cut");
    assert.deepEqual(names(folder), ["L.BAK", "L.BAK.new", "L.LGE"]);
  });

  // A backup that holds the league as it was before its logos were written is
  // the one copy of that league, so a run on the patched league keeps it.
  it("that holds the league as it was before its logos is kept", async () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    writeFileSync(path.join(folder, "L.LGE"), withLogos(original));
    writeFileSync(path.join(folder, "L.BAK"), original);

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.out, FULL_RUN);
    assert.equal(
      run.err,
      "\nkrestix: L.BAK already holds L.LGE as it was before its logo numbers were written; it is kept\n",
    );
    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
    assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
  });

  it("of an already patched league leaves it as it is and backs it up", async () => {
    const folder = freshFolder();
    const patched = withLogos(syntheticLeague(16384));
    writeFileSync(path.join(folder, "L.LGE"), patched);

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.out, FULL_RUN);
    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), patched);
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), patched);
  });
});

// A gone league made again under WASI, which has no rename that never
// replaces, and one that a restore cut off left in part, finished: each must
// end as the backup's bytes, with nothing beside the two files.
describe("--restore", { concurrency: true }, () => {
  const original = syntheticLeague(300000);
  const layouts = [
    { name: "makes a gone league again", league: null, text: "was missing; it is made again from L.BAK" },
    {
      name: "finishes a league left in part beside the mark of its making",
      league: original.subarray(0, 100000),
      text: "was left unfinished by a restore that was cut off; it is finished from L.BAK",
    },
  ];
  for (const layout of layouts) {
    it(layout.name, async () => {
      const folder = freshFolder();
      writeFileSync(path.join(folder, "L.BAK"), original);
      if (layout.league !== null) {
        writeFileSync(path.join(folder, "L.LGE"), layout.league);
        writeFileSync(path.join(folder, "L.LGE.new"), original);
      }

      const run = await krestix(folder, ["--restore", "L"]);

      assert.equal(run.status, 0, run.err);
      assert.equal(run.out, `krestix: L.LGE ${layout.text}, which is kept\n`);
      assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), original);
      assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
    });
  }
});
