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

import { backupNameOf } from "../../platform/web/names.js";

import {
  BACKUP_TEXTS,
  CLEAR_SCREEN,
  COMPLETE_TEXT,
  COPY_FAILED_TEXTS,
  END_OF_FILE_TEXT,
  LAST_OFFSET,
  LOGO_TABLE,
  SHORTEST_WHOLE_LEAGUE,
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
  for (const size of [SHORTEST_WHOLE_LEAGUE, 16384, 300000]) {
    it(`of ${size} bytes gets exactly the ${LOGO_TABLE.length} logos and an identical backup`, async () => {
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
    { size: LAST_OFFSET, written: LOGO_TABLE.length - 1 },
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
    { name: "lower case", league: "glix.lge", backup: "glix.bak" },
    { name: "mixed case", league: "Glix.Lge", backup: "Glix.Bak" },
    { name: "digits", league: "season.1994", backup: "season.BAK" },
    { name: "lower case and a digit", league: "league.da1", backup: "league.bak" },
    { name: "another extension", league: "league.dat", backup: "league.bak" },
    { name: "no extension", league: "GLIX", backup: "GLIX.BAK" },
    { name: "several dots", league: "season.1994.lge", backup: "season.1994.bak" },
    { name: "an extension alone", league: ".LGE", backup: ".BAK" },
    { name: "a dot at the end", league: "GLIX.", backup: "GLIX.BAK" },
    { name: "a command-line option", league: "--help", backup: "--help.BAK" },
    { name: "a single quote", league: "it's.lge", backup: "it's.bak" },
    { name: "blanks and format signs", league: "odd %s %d %n \\x\\ name.LGE", backup: "odd %s %d %n \\x\\ name.BAK" },
    { name: "Cyrillic", league: "\u041b\u0438\u0433\u0430.lge", backup: "\u041b\u0438\u0433\u0430.bak" },
    { name: "75 bytes before the extension", league: `${"n".repeat(75)}.LGE`, backup: `${"n".repeat(75)}.BAK` },
    { name: "75 bytes of UTF-8 before it", league: `${CYRILLIC_75_BYTES}.lge`, backup: `${CYRILLIC_75_BYTES}.bak` },
    { name: "79 bytes in all", league: `${"n".repeat(70)}.abcdefgh`, backup: `${"n".repeat(70)}.bak` },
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
      // The page's own copy of the rule, which finds the backup in a folder
      // and tells a league and its backup chosen together, names it alike.
      assert.equal(backupNameOf(league), backup);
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

// Files of another kind, by their first bytes, chosen as the league: refused
// as on every platform, with the kind named, nothing written and no backup
// made; a league that only comes near a signature is patched.
describe("a file of another kind", { concurrency: true }, () => {
  for (const { name, offset, signature, kind } of [
    { name: "a zip archive", offset: 0, signature: [0x50, 0x4b, 0x03, 0x04, 0x14, 0x00], kind: "a zip archive" },
    { name: "a PNG image", offset: 0, signature: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], kind: "a PNG image" },
    { name: "a PDF document", offset: 0, signature: [...Buffer.from("%PDF-1.7")], kind: "a PDF document" },
    { name: "a tar archive", offset: 257, signature: [...Buffer.from("ustar\u000000")], kind: "a tar archive" },
    { name: "an ELF program", offset: 0, signature: [0x7f, 0x45, 0x4c, 0x46, 0x02], kind: "an ELF program" },
  ]) {
    it(`such as ${name} is refused with its kind named, and nothing is written`, async () => {
      const folder = freshFolder();
      const file = Buffer.from(syntheticLeague(16384));
      Buffer.from(signature).copy(file, offset);
      writeFileSync(path.join(folder, "L.LGE"), file);

      const run = await krestix(folder, ["L.LGE"]);

      assert.equal(run.out, CLEAR_SCREEN + COPY_FAILED_TEXTS);
      assert.equal(run.err, `krestix: L.LGE is ${kind} by its first bytes, not a league; krestix writes nothing into it\n`);
      assert.equal(run.status, 1);
      assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), file);
      assert.deepEqual(names(folder), ["L.LGE"]);
    });
  }

  it("is not one that comes near a signature, which is patched", async () => {
    const folder = freshFolder();
    const league = Buffer.from(syntheticLeague(16384));
    Buffer.from("PK\u0003\u0005").copy(league, 0);
    writeFileSync(path.join(folder, "L.LGE"), league);

    const run = await krestix(folder, ["L.LGE"]);

    assert.equal(run.status, 0);
    assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), Buffer.from(withLogos(league)));
    assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), league);
  });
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
      "\nkrestix: L.LGE already has its logo numbers; nothing is written to it, and L.BAK is kept as it was\n",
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

// A league that its owner saved since the run: a second run writes nothing
// and keeps the backup, --restore refuses and names --restore-logos, which
// puts back the logo bytes and keeps the save; run again, it has nothing left
// to put back.
describe("a league saved since its run", () => {
  it("keeps its backup, and --restore-logos puts back the logo bytes alone", async () => {
    const folder = freshFolder();
    const original = syntheticLeague(16384);
    const saved = withLogos(original);
    saved[5000] ^= 1;
    const restored = Buffer.from(original);
    restored[5000] = saved[5000];
    writeFileSync(path.join(folder, "L.LGE"), saved);
    writeFileSync(path.join(folder, "L.BAK"), original);
    const steps = [
      {
        arguments_: ["L.LGE"],
        status: 0,
        out: FULL_RUN,
        err: "\nkrestix: L.LGE already has its logo numbers; nothing is written to it, and L.BAK is kept as it was\n",
        league: saved,
      },
      {
        arguments_: ["--restore", "L"],
        status: 1,
        out: "",
        err:
          `krestix: cannot restore L.LGE: it and L.BAK differ outside the ${LOGO_TABLE.length} offsets krestix writes ` +
          "(1 byte differs, the first at offset 5000): either may have changed since the backup was made; krestix " +
          "--restore-logos 'L' puts back the logo bytes and keeps the rest; copy the backup over it by hand " +
          "(cp 'L.BAK' 'L.LGE') only if L.BAK is the league as it was and the league's changes should be thrown " +
          "away\n",
        league: saved,
      },
      {
        arguments_: ["--restore-logos", "L"],
        status: 0,
        out: `krestix: put back ${LOGO_TABLE.length} logo bytes of L.LGE from L.BAK, which is kept; ` +
          "every other byte is kept as it is\n",
        err: "",
        league: restored,
      },
      {
        arguments_: ["--restore-logos", "L"],
        status: 0,
        out: "krestix: put back 0 logo bytes of L.LGE from L.BAK, which is kept; every other byte is kept as it is\n",
        err: "",
        league: restored,
      },
    ];
    for (const step of steps) {
      const run = await krestix(folder, step.arguments_);

      assert.equal(run.err, step.err, step.arguments_.join(" "));
      assert.equal(run.out, step.out, step.arguments_.join(" "));
      assert.equal(run.status, step.status, step.arguments_.join(" "));
      assert.deepEqual(readFileSync(path.join(folder, "L.LGE")), step.league);
      assert.deepEqual(readFileSync(path.join(folder, "L.BAK")), original);
      assert.deepEqual(names(folder), ["L.BAK", "L.LGE"]);
    }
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
