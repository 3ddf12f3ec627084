// The page in headless Chromium (the system's own, driven through
// puppeteer-core), opened from disk as a user opens it, in a window of
// 1366x768, of 800x600 and on a 390 px phone: leagues chosen through its file
// input and dropped on it, the screen's rows, the outcome and its advice, the
// table of the 29 entries, the files behind both links as the browser saves
// them into a download folder, where the outcome stands and where the focus
// goes, a 64 MiB league timed by the browser's own performance entries, the
// dark and reduced-motion preferences, zips and other kinds of file, the
// undo of a league chosen with its backup, files changed on the disk, a
// choice given up, leaving with files unsaved, and no request but for the
// page itself and the files it hands back. Writing in place is tried in
// in_place.test.mjs.
//
//   KRESTIX_PAGE=build/web/krestix.html KRESTIX_CHROMIUM=/usr/bin/chromium \
//     node --test tests/web/page.test.mjs
//
// With KRESTIX_SCREENSHOT set to a file name, the window of 1366x768 after
// the run on a full league is saved there as a PNG picture.
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import {
  BIG_LEAGUE_SIZE,
  bigLeagueBytes,
  dropBigLeague,
  lastRun,
  makeBigLeague,
  plainCopy,
  runsEnded,
  watchLongTasks,
} from "./big_league.mjs";
import { axeViolations, launchChromium, sha256 } from "./browsers.mjs";
import { LAST_OFFSET, LOGO_TABLE, syntheticLeague, withLogos, zipOf } from "./league.mjs";

const PAGE = path.resolve(process.env.KRESTIX_PAGE ?? "build/web/krestix.html");

// The three windows the page is tried in.
const WINDOWS = [
  { name: "1366x768", width: 1366, height: 768, mobile: false },
  { name: "800x600", width: 800, height: 600, mobile: false },
  { name: "a 390 px phone", width: 390, height: 844, mobile: true },
];

let scratch;
let browser;
let downloadFolder;
const requests = [];
const pageErrors = [];
const downloads = new Map();

// The page now tried, its window, its CDP session, and a rejection on the
// first error that a script of the page throws, so that a wait for a run
// fails at once.
let page;
let pageWindow;
let session;
let pageFailure;

// The screen's text as 25 rows, each without the blanks at its end.
function screenRows(lines) {
  return Array.from({ length: 25 }, (_, row) => (lines[row] ?? "").trimEnd());
}

// The rows that a line of text of one cell a character takes on the screen,
// which wraps it at the right margin.
function wrapped(line) {
  const rows = [];
  for (let start = 0; start < line.length; start += 80) {
    rows.push(line.slice(start, start + 80));
  }
  return rows;
}

// The page's screen as the lines of its text.
async function shownRows() {
  const text = await page.$eval("#screen", (screen) => screen.textContent);
  return text.split("\n");
}

async function statusText() {
  return page.$eval("#status", (status) => status.textContent);
}

async function adviceText() {
  return page.$eval("#advice", (advice) => advice.textContent);
}

// The first line of the outcome for each way a run ends, in words, and the
// exit status the line after the links names.
const OUTCOMES = {
  done: {
    status: 0,
    first: new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written\\. ` +
      "Save both files into the league's folder\\.$"),
  },
  short: {
    status: 3,
    first:
      /^This file is too short to be a league \(a league has at least 14,064 bytes\)\. Nothing to save; the file on your disk is unchanged\.$/,
  },
  refused: { status: 2, first: /^Nothing was done: .*Nothing to save; the file on your disk is unchanged\.$/ },
};

// Checks that the outcome of the last run is the one named, first in words,
// and its exit status named after the links, with what it means; and that
// nothing on the page gives a command for a shell.
async function assertOutcome(name) {
  const { status, first } = OUTCOMES[name];
  assert.match(await statusText(), first);
  const lines = await page.$eval("#outcome", (outcome) => outcome.innerText.split("\n").filter((line) => line !== ""));
  assert.match(lines[0], first, "the outcome's first line says what happened");
  assert.match(lines.at(-1), new RegExp(`^Exit status ${status}, as the krestix command gives it: \\w`));
  assert.doesNotMatch(await page.$eval("body", (body) => body.innerText), SHELL_WORDS);
}

// The SHA-256 checksums shown, as [file name, digits] pairs, and the line
// that says how to take them.
async function shownChecksums() {
  return page.$eval("#checksums", (box) => ({
    sums: [...box.querySelectorAll("code.sum")].map((sum) => [sum.dataset.file, sum.textContent]),
    labels: [...box.querySelectorAll("dt")].map((term) => term.textContent),
    how: box.querySelector("p")?.textContent ?? "",
  }));
}

// What the page says beside the chooser, and the name the chooser holds.
async function chosenFile() {
  return page.evaluate(() => ({
    said: document.getElementById("chosen").textContent,
    held: document.getElementById("league").files[0]?.name,
  }));
}

// The links the page offers, as their download names and addresses.
async function links() {
  return page.$$eval("#downloads a[download]", (anchors) =>
    anchors.map((anchor) => ({ name: anchor.getAttribute("download"), address: anchor.href })),
  );
}

// The table of the 29 entries as the texts of its body's cells, row by row,
// and whether each row is marked as unchanged; null when there is none.
async function changesTable() {
  return page.evaluate(() => {
    const table = document.getElementById("changes");
    if (table === null) {
      return null;
    }
    return {
      heads: [...table.tHead.rows[0].cells].map((cell) => cell.textContent),
      rows: [...table.tBodies[0].rows].map((row) => ({
        cells: [...row.cells].map((cell) => cell.textContent),
        unchanged: row.classList.contains("unchanged"),
      })),
    };
  });
}

// Waits for the run that makes runs the page's count of ended runs to end,
// and fails at once when the page says it could not run krestix.
async function runEnded(runs) {
  await Promise.race([
    page.waitForFunction(
      (count) => {
        const status = document.getElementById("status");
        return status.dataset.runs === String(count) || status.textContent.startsWith("krestix stopped");
      },
      { timeout: 60000 },
      runs,
    ),
    pageFailure,
  ]);
  assert.doesNotMatch(await statusText(), /^krestix stopped/);
}

// Saves the file behind the link with download name, by clicking it as a user
// does, and returns the bytes the browser wrote and the name it saved them under.
async function saved(name) {
  const saving = new Promise((resolve, reject) => {
    downloads.set(name, { resolve, reject });
  });
  await page.click(`#downloads a[download="${name}"]`);
  return saving;
}

// Writes bytes to a file called name in a folder of its own and returns its path.
let chosen = 0;
function fileOnDisk(name, bytes) {
  chosen += 1;
  const folder = path.join(scratch, `chosen-${chosen}`);
  mkdirSync(folder);
  const file = path.join(folder, name);
  writeFileSync(file, bytes);
  return file;
}

// Chooses the file name holding bytes through the page's file input, and
// waits for the run to end as the page's runs-th.
async function choose(name, bytes, runs) {
  const input = await page.$("#league");
  await input.uploadFile(fileOnDisk(name, bytes));
  await runEnded(runs);
}

// Drops files (name and bytes each) on the page at once, as a user drops them.
async function drop(files) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of list) {
      transfer.items.add(new File([new Uint8Array(bytes)], name));
    }
    const zone = document.getElementById("drop-zone");
    zone.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }, files.map(([name, bytes]) => [name, [...bytes]]));
}

// Whether the element of selector lies wholly within the window.
async function inView(selector) {
  return page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
  });
}

// Zooms the page now tried to zoom (2 for 200%): the same window, with
// 1 / zoom as many CSS pixels across.
async function zoomTo(zoom) {
  await session.send("Emulation.setDeviceMetricsOverride", {
    width: Math.round(pageWindow.width / zoom),
    height: Math.round(pageWindow.height / zoom),
    deviceScaleFactor: zoom,
    mobile: pageWindow.mobile,
  });
}

// Opens the page afresh in a window of the size of window_.
async function openPage(window_) {
  page = await browser.newPage();
  pageWindow = window_;
  page.on("request", (request) => requests.push(request.url()));
  pageFailure = new Promise((resolve, reject) => {
    page.on("pageerror", (error) => {
      pageErrors.push(error.message);
      reject(error);
    });
  });
  pageFailure.catch(() => {});
  await page.evaluateOnNewDocument(() => {
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  await page.evaluateOnNewDocument(watchLongTasks);
  session = await page.createCDPSession();
  await session.send("Emulation.setDeviceMetricsOverride", {
    width: window_.width,
    height: window_.height,
    deviceScaleFactor: 1,
    mobile: window_.mobile,
  });
  await page.goto(pathToFileURL(PAGE).href);
  await Promise.race([
    page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX")),
    pageFailure,
  ]);
}

// The serious and critical violations axe-core finds in the page now tried,
// at 100% and at 200%, named by state and zoom.
async function auditedAtBothZooms(state) {
  const found = [];
  for (const zoom of [1, 2]) {
    await zoomTo(zoom);
    found.push(...(await axeViolations(page)).map((violation) => `${state} at ${zoom * 100}%: ${violation}`));
  }
  await zoomTo(1);
  return found;
}

// Emulates the media features (name and value each) for the page now tried.
async function emulateMedia(features) {
  await session.send("Emulation.setEmulatedMedia", { media: "", features });
}

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "krestix-web-page-"));
  downloadFolder = path.join(scratch, "downloads");
  mkdirSync(downloadFolder);
  // The window's size is set by CDP's own emulation alone.
  browser = await launchChromium(path.join(scratch, "profile"), { defaultViewport: null });
  const browserSession = await browser.target().createCDPSession();
  // Each download is saved under its own identifier, so that two saves of
  // the same name never meet in the folder.
  await browserSession.send("Browser.setDownloadBehavior", {
    behavior: "allowAndName",
    downloadPath: downloadFolder,
    eventsEnabled: true,
  });
  const suggested = new Map();
  browserSession.on("Browser.downloadWillBegin", ({ guid, suggestedFilename }) => {
    suggested.set(guid, suggestedFilename);
  });
  browserSession.on("Browser.downloadProgress", ({ guid, state }) => {
    const name = suggested.get(guid);
    const waiting = downloads.get(name);
    if (waiting === undefined || state === "inProgress") {
      return;
    }
    downloads.delete(name);
    if (state === "completed") {
      const file = path.join(downloadFolder, guid);
      waiting.resolve({ savedAs: name, bytes: readFileSync(file) });
      rmSync(file);
    } else {
      waiting.reject(new Error(`the download of ${name} ended as ${state}`));
    }
  });
});

after(async () => {
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// The screen after a run that made the backup: the backup's texts, the last
// label written at row 5, and then lines from row 6 on.
function afterBackup(lastLabel, lines) {
  return screenRows(["", "Making backup of .LGE file......done!", "Copy successful", "", "", lastLabel, ...lines]);
}

// 37 two-byte letters and one more byte: the longest league name, 75 bytes of
// UTF-8 in 38 characters.
const LONG_CYRILLIC = "\u041b".repeat(37) + "n";

// Shell commands that the page must never give: the restore advice of the
// command line.
const SHELL_WORDS = /\bcp '|\bcopy \/Y|\brun:|--restore/;

const RUNS = [
  {
    name: "a full league chosen as GLIX.LGE",
    file: "GLIX.LGE",
    backup: "GLIX.BAK",
    size: 16384,
    status: 0,
    screen: afterBackup("49ers", ["Logo operation Complete!"]),
  },
  {
    name: "a short league chosen as glix.lge",
    file: "glix.lge",
    backup: "glix.bak",
    size: 5000,
    status: 3,
    written: 11,
    screen: afterBackup("Broncos", [
      "End Of File Reached before completion of writing.",
      "Please restore the corrupted league: ",
      "glix.lge to glix.bak",
    ]),
  },
  {
    name: `a league of ${LAST_OFFSET} bytes chosen under a Cyrillic name of 75 bytes`,
    file: `${LONG_CYRILLIC}.lge`,
    backup: `${LONG_CYRILLIC}.bak`,
    size: LAST_OFFSET,
    status: 3,
    written: LOGO_TABLE.length - 1,
    // The long names' lines wrap at the right margin.
    screen: afterBackup("Saints", [
      "End Of File Reached before completion of writing.",
      "Please restore the corrupted league: ",
      ...wrapped(`${LONG_CYRILLIC}.lge to ${LONG_CYRILLIC}.bak`),
    ]),
  },
  {
    name: "a full league chosen under a name in wide characters",
    file: "\u8054\u8d5b.dat",
    backup: "\u8054\u8d5b.bak",
    size: 300000,
    status: 0,
    screen: afterBackup("49ers", ["Logo operation Complete!"]),
  },
];

for (const window_ of WINDOWS) {
  describe(`the page in ${window_.name}`, () => {
    // The count of runs this page has ended.
    let runs = 0;

    before(async () => {
      await openPage(window_);
    });

    after(async () => {
      await page.close();
    });

    it("opens on a screen that says what the page does, with no link and no table", async () => {
      const rows = await shownRows();

      const text = rows.join(" ").replace(/\s+/g, " ");
      assert.equal(rows.length, 25);
      assert.match(text, /KRESTIX \d+\.\d+(\+\d+)? /);
      assert.match(text, /Drop the league file/);
      assert.match(text, /nothing is uploaded/);
      assert.doesNotMatch(text, /Program Syntax|IE: krestix/);
      assert.ok(rows.every((row) => row === row.trimEnd()), "no row ends in blanks");
      assert.deepEqual(await links(), []);
      assert.equal(await changesTable(), null);
      assert.doesNotMatch(await statusText(), /exit status/i);
      assert.match(await page.$eval("body", (body) => body.innerText), /Nothing leaves your browser/);
    });

    it("has no serious or critical violation by axe-core before a run, after a good and a short run, also at 200%", async () => {
      const found = [];
      const audit = async (state) => {
        for (const zoom of [1, 2]) {
          await zoomTo(zoom);
          found.push(...(await axeViolations(page)).map((violation) => `${state} at ${zoom * 100}%: ${violation}`));
        }
        await zoomTo(1);
      };

      await audit("before a run");
      runs += 1;
      await choose("GLIX.LGE", syntheticLeague(16384), runs);
      await audit("after a good run");
      runs += 1;
      await choose("SHORT.LGE", syntheticLeague(100), runs);
      await audit("after a short file");

      assert.deepEqual(found, []);
    });

    RUNS.forEach((run) => {
      it(`runs ${run.name}: screen, outcome, and what there is to save`, async () => {
        const original = syntheticLeague(run.size);
        runs += 1;
        await choose(run.file, original, runs);

        assert.deepEqual(await shownRows(), run.screen);
        assert.deepEqual(await chosenFile(), { said: `Last file chosen: ${run.file}`, held: run.file });
        if (run.status !== 0) {
          // Too short to be a league: said plainly, and nothing partly
          // patched is offered, nor its checksum.
          await assertOutcome("short");
          assert.match(await adviceText(), new RegExp(`it has ${run.size.toLocaleString("en")} bytes`));
          assert.match(await adviceText(), /file on your disk needs no restore/);
          assert.deepEqual(await links(), []);
          assert.deepEqual((await shownChecksums()).sums, []);
          return;
        }
        await assertOutcome("done");
        assert.match(await adviceText(), new RegExp(`Save both files.*${run.file}.*${run.backup}`));
        assert.deepEqual(
          (await links()).map(({ name }) => name),
          [run.file, run.backup],
        );
        if (window_.width === 1366 && run.file === "GLIX.LGE" && process.env.KRESTIX_SCREENSHOT) {
          await page.screenshot({ path: process.env.KRESTIX_SCREENSHOT });
        }
        const league = await saved(run.file);
        const backup = await saved(run.backup);
        assert.equal(league.savedAs, run.file);
        assert.deepEqual(league.bytes, withLogos(original));
        assert.deepEqual(backup.bytes, original);
        // The checksums of the files as saved, each named by its file, and
        // how to take them.
        const { sums, labels, how } = await shownChecksums();
        assert.deepEqual(sums, [
          [run.file, sha256(league.bytes)],
          [run.backup, sha256(original)],
        ]);
        assert.match(labels[0], new RegExp(`^${run.file}, the patched league`));
        assert.match(labels[1], new RegExp(`^${run.backup}, its backup, the league as you chose it`));
        assert.ok(how.includes(`sha256sum '${run.file}'`), how);
        assert.ok(how.includes(`Get-FileHash -LiteralPath '${run.file}'`), how);
      });
    });

    it(`says a league whose ${LOGO_TABLE.length} bytes already hold their logo numbers needs nothing, ` +
      "and offers nothing", async () => {
      const original = syntheticLeague(16384);
      runs += 1;
      await choose("GLIX.LGE", original, runs);
      const patched = await saved("GLIX.LGE");

      runs += 1;
      await choose("GLIX.LGE", patched.bytes, runs);

      assert.match(await statusText(), /GLIX\.LGE already has these logo numbers/);
      assert.match(await statusText(), /nothing needs doing/);
      assert.deepEqual(await links(), []);
      assert.doesNotMatch(await page.$eval("body", (body) => body.innerText), SHELL_WORDS);
      assert.deepEqual((await shownChecksums()).sums, []);
      const table = await changesTable();
      assert.equal(table.rows.length, LOGO_TABLE.length);
      assert.ok(table.rows.every(({ unchanged }) => unchanged));
    });

    it("says of a file of 100 bytes that it is too short to be a league, below the run's own text", async () => {
      runs += 1;
      await choose("SHORT.LGE", syntheticLeague(100), runs);

      // The program's own text stays on the screen, the shell's command does
      // not, and the page's own words say what it means here.
      const rows = await shownRows();
      assert.ok(rows.includes("Please restore the corrupted league:"));
      assert.ok(rows.includes("SHORT.LGE to SHORT.BAK"));
      assert.ok(!rows.some((row) => /^krestix: /.test(row)), "no note of the error stream about the restore");
      await assertOutcome("short");
      assert.match(await adviceText(), /SHORT\.LGE is too short to be a league: it has 100 bytes/);
      assert.match(await adviceText(), /asks to restore the league, which here means its copy in this page/);
      assert.deepEqual(await links(), []);
      const [screenBottom, adviceTop] = await page.evaluate(() => [
        document.getElementById("screen").getBoundingClientRect().bottom,
        document.getElementById("advice").getBoundingClientRect().top,
      ]);
      assert.ok(adviceTop >= screenBottom, "the advice stands below the screen");
    });

    it("brings the outcome and the links into view after a run, with the focus on the outcome", async () => {
      await page.evaluate(() => window.scrollTo(0, 0));
      runs += 1;
      await choose("GLIX.LGE", syntheticLeague(16384), runs);

      assert.ok(await inView("#status"), "the status line is in view");
      assert.ok(await inView("#advice"), "the advice is in view");
      for (const name of ["GLIX.LGE", "GLIX.BAK"]) {
        assert.ok(await inView(`#downloads a[download="${name}"]`), `the link to ${name} is in view`);
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), "status");
    });

    it("brings the status line and both links into view after a run at 200% too", async () => {
      await zoomTo(2);
      try {
        await page.evaluate(() => window.scrollTo(0, 0));
        runs += 1;
        await choose("GLIX.LGE", syntheticLeague(16384), runs);

        assert.ok(await inView("#status"), "the status line is in view");
        for (const name of ["GLIX.LGE", "GLIX.BAK"]) {
          assert.ok(await inView(`#downloads a[download="${name}"]`), `the link to ${name} is in view`);
        }
      } finally {
        await zoomTo(1);
      }
    });

    // The cases below try the page's words and rules, which do not depend
    // on the window: they run in one.
    const once = window_.width === 1366 ? it : it.skip;

    once("takes the league out of a zip that holds one, and quotes its name in the commands", async () => {
      const original = syntheticLeague(20000);
      for (const method of ["stored", "deflated"]) {
        runs += 1;
        await choose("league.zip", zipOf([["saves/my league.lge", original]], method), runs);

        await assertOutcome("done");
        assert.match(await adviceText(), /^my league\.lge was taken out of the zip league\.zip\./);
        assert.deepEqual((await links()).map(({ name }) => name), ["my league.lge", "my league.bak"]);
        assert.deepEqual((await saved("my league.lge")).bytes, withLogos(original));
        assert.deepEqual((await saved("my league.bak")).bytes, original);
        const { how } = await shownChecksums();
        assert.ok(how.includes("sha256sum 'my league.lge'"), how);
        assert.ok(how.includes("shasum -a 256 'my league.lge'"), how);
        assert.ok(how.includes("Get-FileHash -LiteralPath 'my league.lge'"), how);
      }
      assert.deepEqual(await auditedAtBothZooms("after a league taken out of a zip"), []);
    });

    once("refuses in words a zip of two files and a file of another kind, and offers nothing", async () => {
      const league = syntheticLeague(16384);
      const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), league]);
      for (const [name, bytes, said] of [
        ["two.zip", zipOf([["A.LGE", league], ["B.LGE", league]], "stored"),
          /^two\.zip is a zip archive, not a league, .*: it holds 2 files; take the league out of it first/],
        ["GLIX.LGE", png, /^GLIX\.LGE is a PNG image, not a league: nothing was done\.$/],
        ["GLIX.LGE", Buffer.concat([Buffer.from("%PDF-1.4\n"), league]), /^GLIX\.LGE is a PDF document, not a league/],
      ]) {
        runs += 1;
        await choose(name, bytes, runs);

        assert.match(await statusText(), said);
        assert.deepEqual(await links(), []);
        assert.equal(await changesTable(), null);
      }
      assert.deepEqual(await auditedAtBothZooms("after a file of another kind"), []);
    });

    once("puts back the logo bytes of a league chosen with its backup, keeping what was saved since", async () => {
      const original = syntheticLeague(16384);
      const now = withLogos(original);
      now[100] = 7; // saved by the league's owner since
      now[LOGO_TABLE[1].offset] = 9; // neither the logo number nor the backup's byte
      const expected = Buffer.from(now);
      LOGO_TABLE.forEach(({ offset }, index) => {
        if (index !== 1) {
          expected[offset] = original[offset];
        }
      });
      const folder = path.dirname(fileOnDisk("GLIX.LGE", now));
      writeFileSync(path.join(folder, "GLIX.BAK"), original);
      runs += 1;
      await (await page.$("#league")).uploadFile(path.join(folder, "GLIX.LGE"), path.join(folder, "GLIX.BAK"));
      await runEnded(runs);

      const offset = LOGO_TABLE[1].offset;
      assert.match(await statusText(), new RegExp(`^Put back ${LOGO_TABLE.length - 1} logo bytes of GLIX\\.LGE ` +
        "as GLIX\\.BAK holds them\\. .*" +
        `offset ${offset} \\(0x${offset.toString(16).toUpperCase()}\\) holds 9, neither the logo number`));
      assert.deepEqual((await links()).map(({ name }) => name), ["GLIX.LGE"]);
      assert.deepEqual((await saved("GLIX.LGE")).bytes, expected);
      assert.deepEqual(await auditedAtBothZooms("after an undo"), []);

      writeFileSync(path.join(folder, "GLIX.BAK"), withLogos(original));
      runs += 1;
      await (await page.$("#league")).uploadFile(path.join(folder, "GLIX.LGE"), path.join(folder, "GLIX.BAK"));
      await runEnded(runs);
      assert.match(await statusText(),
        new RegExp(`^Nothing was put back: GLIX\\.BAK holds the logo numbers at all ${LOGO_TABLE.length} offsets`));
      assert.deepEqual(await links(), []);
    });

    once("says of a 0-byte file that nothing was written, and of a file changed on the disk that it changed", async () => {
      runs += 1;
      await choose("EMPTY.LGE", Buffer.alloc(0), runs);
      assert.match(await page.$eval("#exit-status", (line) => line.textContent),
        /^Exit status 3, as the krestix command gives it: the run stopped at the first entry, which lies past the end of the file, before it wrote any byte\.$/);

      // The second file waits for the run on the first, and is written to
      // meanwhile.
      await makeBigLeague(page, "BIG.LGE", 64 * 1024 * 1024);
      const later = fileOnDisk("LATER.LGE", syntheticLeague(16384));
      await dropBigLeague(page);
      await (await page.$("#league")).uploadFile(later);
      appendFileSync(later, "more");
      assert.match((await chosenFile()).said, /^Running on: BIG\.LGE; waiting for this run to end: LATER\.LGE$/);
      runs += 2;
      await runEnded(runs);

      assert.match(await statusText(), /^LATER\.LGE changed on the disk after it was chosen/);
      assert.deepEqual(await links(), []);
    });

    once("asks before the page is left with a file not saved, and gives back a choice given up", async () => {
      runs += 1;
      await choose("GLIX.LGE", syntheticLeague(16384), runs);
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#league")]);
      await chooser.cancel();
      await page.waitForFunction(() => document.getElementById("league").files.length === 1, { timeout: 5000 });
      assert.equal((await chosenFile()).held, "GLIX.LGE");

      await page.click("#status");
      const asked = new Promise((resolve) => {
        page.once("dialog", async (dialog) => {
          resolve(dialog.type());
          await dialog.dismiss();
        });
      });
      await page.evaluate(() => location.reload()).catch(() => {});
      assert.equal(await asked, "beforeunload");
      assert.match(await statusText(), /^Done/, "the page stays");
    });

    it("leaves the focus where a user has moved it during the run", async () => {
      await makeBigLeague(page, "BIG.LGE", 16 * 1024 * 1024);
      await page.evaluate(() => document.activeElement.blur());
      runs += 1;
      await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(window.bigLeague);
        document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
        document.getElementById("league").focus();
      });
      await runEnded(runs);

      await assertOutcome("done");
      assert.equal(await page.evaluate(() => document.activeElement.id), "league");
    });

    it("runs a league dropped during a run after it, with only its own links at the end", async () => {
      await makeBigLeague(page, "BIG.LGE", 16 * 1024 * 1024);
      const original = syntheticLeague(16384);
      await dropBigLeague(page);
      await drop([["NEXT.LGE", original]]);
      runs += 2;
      await runEnded(runs);

      await assertOutcome("done");
      assert.deepEqual(
        (await links()).map(({ name }) => name),
        ["NEXT.LGE", "NEXT.BAK"],
      );
      assert.deepEqual((await saved("NEXT.LGE")).bytes, withLogos(original));
    });

    it("puts the outcome, its advice and the links in one live region, and the screen's rows without trailing blanks", async () => {
      runs += 1;
      await choose("GLIX.LGE", syntheticLeague(16384), runs);

      const regions = await page.evaluate(() => {
        const live = (element) => element.closest("[aria-live], [role=status], [role=alert], [role=log]");
        return {
          status: live(document.getElementById("status"))?.id,
          advice: live(document.getElementById("advice"))?.id,
          links: [...document.querySelectorAll("#downloads a")].map((link) => live(link)?.id),
          nested: document.querySelectorAll("#outcome [aria-live], #outcome [role=status], #outcome [role=alert]")
            .length,
          role: document.getElementById("outcome").getAttribute("role"),
        };
      });
      assert.equal(regions.status, "outcome");
      assert.equal(regions.advice, "outcome");
      assert.deepEqual(regions.links, ["outcome", "outcome"]);
      assert.equal(regions.nested, 0);
      assert.equal(regions.role, "status");
      const rows = await shownRows();
      assert.equal(rows.length, 25);
      assert.deepEqual(rows, afterBackup("49ers", ["Logo operation Complete!"]));
      assert.equal(
        await page.$eval("#screen", (screen) => screen.innerText),
        await page.$eval("#screen", (screen) => screen.textContent),
      );
    });

    it("runs a 64 MiB league in a worker: no long task, progress shown, within 3 times a plain copy", async () => {
      await makeBigLeague(page, "BIG.LGE");
      await page.evaluate(() => {
        window.progressSeen = [];
        new MutationObserver(() => {
          const progress = document.getElementById("progress");
          if (!progress.hidden) {
            window.progressSeen.push(progress.value);
          }
        }).observe(document.getElementById("progress"), { attributes: true, childList: true });
      });
      const ours = [];
      const plain = [];
      for (let round = 0; round < 3; round += 1) {
        runs += 1;
        await dropBigLeague(page);
        await runEnded(runs);
        ours.push(await lastRun(page));
        plain.push(await plainCopy(page));
      }

      const median = (values) => [...values].sort((a, b) => a - b)[1];
      const longest = Math.max(...ours.map(({ longestTask }) => longestTask));
      const ratio = median(ours.map(({ duration }) => duration)) / median(plain);
      process.stdout.write(
        `# 64 MiB in ${window_.name}: run ${ours.map(({ duration }) => duration.toFixed(0)).join(", ")} ms, ` +
          `plain copy ${plain.map((duration) => duration.toFixed(0)).join(", ")} ms, ratio ${ratio.toFixed(2)}, ` +
          `longest task ${longest.toFixed(0)} ms\n`,
      );
      assert.ok(longest <= 200, `a task of ${longest} ms held the page's thread`);
      assert.ok(ratio <= 3, `the run took ${ratio.toFixed(2)} times the plain copy`);
      const seen = await page.evaluate(() => window.progressSeen);
      assert.ok(seen.some((value) => value > 0 && value < 100), `progress shown: ${seen}`);
      assert.equal(await page.$eval("#progress", (progress) => progress.hidden), true);
      await assertOutcome("done");
      if (window_.width === 1366) {
        const original = bigLeagueBytes(BIG_LEAGUE_SIZE);
        assert.ok((await saved("BIG.LGE")).bytes.equals(withLogos(original)), "BIG.LGE saved exactly patched");
        assert.ok((await saved("BIG.BAK")).bytes.equals(original), "BIG.BAK saved as the league was");
      }
    });

    it("keeps the page within the window's width, and at 200% zoom", async () => {
      runs += 1;
      await choose(`${LONG_CYRILLIC}.LGE`, syntheticLeague(16384), runs);
      const widths = async () =>
        page.evaluate(() => ({
          page: document.documentElement.scrollWidth,
          window: innerWidth,
          screen: document.getElementById("screen").getBoundingClientRect().right,
          table: document.querySelector(".table-box").scrollWidth - document.querySelector(".table-box").clientWidth,
        }));

      // Where the screen scrolls sideways in its box, the keyboard reaches
      // it and scrolls it, and it is named.
      const scrollsByKeyboard = async () => {
        const { scrolls, tabIndex, label } = await page.$eval("#screen", (screen) => {
          screen.scrollLeft = 0;
          return {
            scrolls: screen.scrollWidth > screen.clientWidth,
            tabIndex: screen.tabIndex,
            label: screen.ariaLabel,
          };
        });
        if (!scrolls) {
          return;
        }
        assert.equal(tabIndex, 0, "the screen is in the order of the Tab key");
        assert.match(label, /screen/);
        await page.focus("#screen");
        await page.keyboard.press("ArrowRight");
        // The browser scrolls smoothly: the box moves over a few frames.
        await page.waitForFunction(() => document.getElementById("screen").scrollLeft > 0, { timeout: 5000 });
      };

      const normal = await widths();
      assert.ok(normal.page <= normal.window, `the page is ${normal.page} px wide in ${normal.window}`);
      assert.ok(normal.screen <= normal.window, `the screen ends at ${normal.screen} px in ${normal.window}`);
      assert.equal(normal.table, 0, "the table of the entries fits the window");
      await scrollsByKeyboard();
      await zoomTo(2);
      try {
        const zoomed = await widths();
        assert.ok(zoomed.page <= zoomed.window, `at 200% the page is ${zoomed.page} px wide in ${zoomed.window}`);
        assert.ok(zoomed.screen <= zoomed.window, `at 200% the screen ends at ${zoomed.screen} px`);
        await scrollsByKeyboard();
      } finally {
        await zoomTo(1);
      }
    });

    it("keeps a moving progress bar in view from a large league's drop to its outcome, read included, also at 200%", async () => {
      await makeBigLeague(page, "BIG.LGE");
      for (const zoom of [1, 2]) {
        await zoomTo(zoom);
        try {
          await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
          // Each frame from the drop to the outcome, and each value the bar
          // takes, with whether the program has begun its screen yet.
          await page.evaluate(() => {
            const progress = document.getElementById("progress");
            const status = document.getElementById("status");
            const runsBefore = status.dataset.runs;
            const started = () => document.getElementById("screen").textContent.includes("Making backup");
            window.watched = { frames: [], values: [] };
            new MutationObserver(() => {
              window.watched.values.push({ value: progress.value, started: started() });
            }).observe(progress, { attributes: true, attributeFilter: ["value"] });
            const frame = () => {
              if (status.dataset.runs !== runsBefore) {
                // Within a pixel: a scroll ends on a whole pixel, a box may not.
                const box = document.getElementById("status").getBoundingClientRect();
                window.watched.outcomeInView = box.top >= -1 && box.bottom <= innerHeight + 1;
                return;
              }
              const box = progress.getBoundingClientRect();
              window.watched.frames.push({
                shown: !progress.hidden && box.height > 0,
                inView: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
              });
              requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
            const transfer = new DataTransfer();
            transfer.items.add(window.bigLeague);
            document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
          });
          runs += 1;
          await runEnded(runs);
          await page.waitForFunction(() => window.watched.outcomeInView !== undefined);

          const { frames, values, outcomeInView } = await page.evaluate(() => window.watched);
          const where = `at ${zoom * 100}%`;
          assert.ok(frames.length > 0, `frames drawn during the run ${where}`);
          assert.ok(
            frames.every(({ shown, inView }) => shown && inView),
            `the bar shown and in view in every frame ${where}: ${JSON.stringify(frames)}`,
          );
          const numbers = values.map(({ value }) => value);
          assert.ok(numbers.every((value, index) => index === 0 || value >= numbers[index - 1]), `${numbers}`);
          assert.ok(
            values.some(({ value, started }) => value > 0 && !started),
            `the bar moves during the read ${where}`,
          );
          assert.ok(
            values.some(({ value, started }) => value > 30 && value < 90 && started),
            `and while the program copies ${where}`,
          );
          assert.ok(numbers.at(-1) >= 90, `up to the end ${where}: ${numbers}`);
          assert.ok(outcomeInView, `the outcome in view after the run ${where}`);
          assert.equal(await page.$eval("#progress", (progress) => progress.hidden), true);
        } finally {
          await zoomTo(1);
        }
      }
    });

    it("clears the last run's screen, advice, links and table when two files are dropped at once", async () => {
      runs += 1;
      await choose("GLIX.LGE", syntheticLeague(16384), runs);
      assert.equal((await links()).length, 2);

      await drop([
        ["ONE.LGE", syntheticLeague(16384)],
        ["TWO.LGE", syntheticLeague(16384)],
      ]);
      await page.waitForFunction(() => !document.getElementById("screen").textContent.includes("Complete"));

      assert.match(await statusText(), /^Drop one league file at a time, or a league and its backup/);
      assert.equal(await adviceText(), "");
      assert.deepEqual(await links(), []);
      assert.equal(await changesTable(), null);
      assert.doesNotMatch((await shownRows()).join("\n"), /Making backup|Logo operation/);
    });

    it("honours a dark colour scheme and reduced motion", async () => {
      const looks = () =>
        page.evaluate(() => {
          const luminance = (colour) => {
            const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
            return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
          };
          const body = getComputedStyle(document.body);
          return {
            page: luminance(getComputedStyle(document.documentElement).backgroundColor),
            body: luminance(body.backgroundColor),
            text: luminance(body.color),
            blink: getComputedStyle(document.querySelector("#screen .cursor")).animationName,
          };
        });
      try {
        const plainLook = await looks();
        assert.ok(plainLook.page > 0.8 && plainLook.text < 0.3, "light by default");
        assert.equal(plainLook.blink, "blink");

        await emulateMedia([{ name: "prefers-color-scheme", value: "dark" }]);
        const dark = await looks();
        assert.ok(dark.page < 0.2 && dark.body < 0.2 && dark.text > 0.7, `dark: page ${dark.page}, text ${dark.text}`);

        // A focused Save link, white on its colour, by WCAG's contrast.
        runs += 1;
        await choose("GLIX.LGE", syntheticLeague(16384), runs);
        const contrast = await page.evaluate(() => {
          const link = document.querySelector("#downloads a");
          link.focus();
          const linear = (colour) => colour.match(/[\d.]+/g).slice(0, 3).map(Number).map((value) => {
            const share = value / 255;
            return share <= 0.03928 ? share / 12.92 : ((share + 0.055) / 1.055) ** 2.4;
          });
          const relative = (colour) => {
            const [r, g, b] = linear(colour);
            return 0.2126 * r + 0.7152 * g + 0.0722 * b;
          };
          const style = getComputedStyle(link);
          const [light, deep] = [relative(style.color), relative(style.backgroundColor)].sort().reverse();
          return (light + 0.05) / (deep + 0.05);
        });
        assert.ok(contrast >= 4.5, `a focused Save link's contrast is ${contrast}`);

        await emulateMedia([{ name: "prefers-reduced-motion", value: "reduce" }]);
        assert.equal((await looks()).blink, "none");
      } finally {
        await emulateMedia([]);
      }
    });

    it(`shows a table of the ${LOGO_TABLE.length} entries written, with the ones already right marked`, async () => {
      const original = syntheticLeague(16384);
      const alreadyRight = [0, 14, LOGO_TABLE.length - 1];
      for (const index of alreadyRight) {
        original[LOGO_TABLE[index].offset] = LOGO_TABLE[index].logo;
      }
      runs += 1;
      await choose("PART.LGE", original, runs);

      const table = await changesTable();
      assert.deepEqual(table.heads.slice(0, 4), ["Entry", "Offset", "Before", "After"]);
      assert.equal(table.rows.length, LOGO_TABLE.length);
      table.rows.forEach(({ cells, unchanged }, index) => {
        const { offset, logo, label } = LOGO_TABLE[index];
        assert.deepEqual(cells.slice(0, 4), [label.trimEnd(), String(offset), String(original[offset]),
          String(logo)]);
        assert.equal(unchanged, alreadyRight.includes(index), `entry ${index} marked as it should be`);
        assert.equal(/already right/.test(cells[4]), alreadyRight.includes(index));
      });
      assert.deepEqual((await saved("PART.LGE")).bytes, withLogos(original));
    });

    it("refuses a file that ends in .BAK, shows why and offers no file", async () => {
      runs += 1;
      await choose("GLIX.BAK", syntheticLeague(16384), runs);

      await assertOutcome("refused");
      assert.equal(
        (await shownRows())[0],
        "krestix: a league that ends in .BAK would be its own backup; rename it first",
      );
      assert.deepEqual(await links(), []);
      assert.equal(await changesTable(), null);
    });

    it("takes a league dropped on it, named by its own file name", async () => {
      const original = syntheticLeague(16384);
      runs += 1;
      await drop([["league.dat", original]]);
      await runEnded(runs);

      await assertOutcome("done");
      assert.deepEqual(
        (await links()).map(({ name }) => name),
        ["league.dat", "league.bak"],
      );
      assert.deepEqual(await chosenFile(), { said: "Last file chosen: league.dat", held: "league.dat" });
      assert.deepEqual((await saved("league.dat")).bytes, withLogos(original));
      assert.deepEqual((await saved("league.bak")).bytes, original);
    });

    it("made no request but for the page and the files it handed back", async () => {
      const violations = await page.evaluate(() => window.violations);

      assert.deepEqual(violations, []);
      assert.deepEqual(pageErrors, []);
      assert.deepEqual(
        requests.filter((address) => !/^(file|data|blob):/.test(address)),
        [],
      );
      assert.ok(requests.includes(pathToFileURL(PAGE).href));
    });
  });
}
