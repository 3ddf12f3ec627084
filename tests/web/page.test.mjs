// The page in headless Chromium (the system's own, driven through
// puppeteer-core), opened from disk as a user opens it: leagues chosen through
// its file input and dropped on it, the screen's rows, the status, the files
// behind both links as the browser saves them, and no request but for the
// page itself and the files it hands back.
//
//   KRESTIX_PAGE=build/web/krestix.html KRESTIX_CHROMIUM=/usr/bin/chromium \
//     node --test tests/web/page.test.mjs
//
// With KRESTIX_SCREENSHOT set to a file name, the page after the run on a full
// league is saved there as a PNG picture.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import puppeteer from "puppeteer-core";

import { syntheticLeague, withLogos } from "./league.mjs";

const PAGE = path.resolve(process.env.KRESTIX_PAGE ?? "build/web/krestix.html");
const CHROMIUM = process.env.KRESTIX_CHROMIUM ?? "/usr/bin/chromium";

let scratch;
let browser;
let page;
let downloadFolder;
let browserSession;
const requests = [];
const downloads = new Map();

// Rejects with the first error that a script of the page throws, so that a
// wait for a run fails at once on it.
let failPage;
const pageFailure = new Promise((resolve, reject) => {
  failPage = reject;
});
pageFailure.catch(() => {});

// The screen's text as 25 rows of 80 cells, a wide character taking two.
function screenRows(lines) {
  const rows = Array.from({ length: 25 }, () => "");
  lines.forEach((line, row) => {
    rows[row] = line;
  });
  return rows.map((row) => row + " ".repeat(80 - cellsOf(row)));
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

// The cells that text takes on a terminal: two for each wide character of
// the scripts used here (CJK), one for every other.
function cellsOf(text) {
  return [...text].reduce((cells, character) => cells + (/\p{Script=Han}/u.test(character) ? 2 : 1), 0);
}

// The page's screen as the lines of its text.
async function shownRows() {
  const text = await page.$eval("#screen", (screen) => screen.textContent);
  return text.split("\n");
}

async function statusText() {
  return page.$eval("#status", (status) => status.textContent);
}

// The links the page offers, as their download names and addresses.
async function links() {
  return page.$$eval("#downloads a[download]", (anchors) =>
    anchors.map((anchor) => ({ name: anchor.getAttribute("download"), address: anchor.href })),
  );
}

// Waits for the run that makes runs the page's count of finished runs to end,
// and fails at once when the page says it could not run krestix.
async function runEnded(runs) {
  await Promise.race([
    page.waitForFunction(
      (count) => {
        const status = document.getElementById("status");
        return status.dataset.runs === String(count) || status.textContent.startsWith("krestix stopped");
      },
      { timeout: 20000 },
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

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "krestix-web-page-"));
  downloadFolder = path.join(scratch, "downloads");
  mkdirSync(downloadFolder);
  const root = process.getuid?.() === 0;
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: false,
    userDataDir: path.join(scratch, "profile"),
    args: [
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...(root ? ["--no-sandbox"] : []),
    ],
  });
  browserSession = await browser.target().createCDPSession();
  await browserSession.send("Browser.setDownloadBehavior", {
    behavior: "allow",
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
      waiting.resolve({ savedAs: name, bytes: readFileSync(path.join(downloadFolder, name)) });
    } else {
      waiting.reject(new Error(`the download of ${name} ended as ${state}`));
    }
  });
  page = await browser.newPage();
  page.on("request", (request) => requests.push(request.url()));
  page.on("pageerror", (error) => {
    requests.push(`page error: ${error.message}`);
    failPage(error);
  });
  await page.evaluateOnNewDocument(() => {
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(pathToFileURL(PAGE).href);
});

after(async () => {
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const USAGE_ROWS = screenRows([
  "",
  "                          KRESTIX 1.0",
  "",
  "",
  "                 Writes a fixed set of logo numbers into a league file.",
  "",
  "",
  "",
  "Program Syntax is as followed:",
  "",
  "krestix <leaguename>",
  "",
  "Where <leaguename> is the path and prefix of your league.",
  "",
  "IE: krestix \\LEAGUES\\GLIX\\GLIXLGE",
]);

// The screen after a run that made the backup: the backup's texts, the last
// label written at row 5, and then lines from row 6 on.
function afterBackup(lastLabel, lines) {
  return screenRows(["", "Making backup of .LGE file......done!", "Copy successful", "", "", lastLabel, ...lines]);
}

// 37 two-byte letters and one more byte: the longest league name, 75 bytes of
// UTF-8 in 38 characters.
const LONG_CYRILLIC = "\u041b".repeat(37) + "n";

describe("the page", () => {
  it("shows the usage screen before a league is chosen, and no link", async () => {
    await Promise.race([
      page.waitForFunction(
        () =>
          document.getElementById("screen").textContent.includes("KRESTIX") ||
          document.getElementById("status").textContent.startsWith("krestix stopped"),
      ),
      pageFailure,
    ]);
    assert.doesNotMatch(await statusText(), /^krestix stopped/);

    assert.deepEqual(await shownRows(), USAGE_ROWS);
    assert.equal(
      await page.$eval("#screen", (screen) => screen.innerText),
      await page.$eval("#screen", (screen) => screen.textContent),
    );
    assert.deepEqual(await links(), []);
    assert.doesNotMatch(await statusText(), /exit status/);
  });

  it("says on the page that nothing leaves the browser", async () => {
    const text = await page.$eval("body", (body) => body.innerText);

    assert.match(text, /Nothing leaves your browser/);
  });

  const RUNS = [
    {
      name: "a full league chosen as GLIX.LGE",
      file: "GLIX.LGE",
      backup: "GLIX.BAK",
      size: 16384,
      status: 0,
      written: 29,
      screen: afterBackup("49ers", ["Logo operation Complete!"]),
    },
    {
      name: "a short league chosen as glix.lge",
      file: "glix.lge",
      backup: "glix.BAK",
      size: 5000,
      status: 3,
      written: 11,
      screen: afterBackup("Broncos", [
        "End Of File Reached before completion of writing.",
        "Please restore the corrupted league: ",
        "glix.lge to glix.BAK",
        "krestix: to restore the league from its backup, run: cp 'glix.BAK' 'glix.lge'",
      ]),
    },
    {
      name: "a league of 14063 bytes chosen under a Cyrillic name of 75 bytes",
      file: `${LONG_CYRILLIC}.lge`,
      backup: `${LONG_CYRILLIC}.BAK`,
      size: 14063,
      status: 3,
      written: 28,
      // The long names' lines wrap at the right margin.
      screen: afterBackup("Saints", [
        "End Of File Reached before completion of writing.",
        "Please restore the corrupted league: ",
        ...wrapped(`${LONG_CYRILLIC}.lge to ${LONG_CYRILLIC}.BAK`),
        ...wrapped(
          `krestix: to restore the league from its backup, run: cp '${LONG_CYRILLIC}.BAK' '${LONG_CYRILLIC}.lge'`,
        ),
      ]),
    },
    {
      name: "a full league chosen under a name in wide characters",
      file: "\u8054\u8d5b.dat",
      backup: "\u8054\u8d5b.BAK",
      size: 300000,
      status: 0,
      written: 29,
      screen: afterBackup("49ers", ["Logo operation Complete!"]),
    },
  ];
  RUNS.forEach((run, index) => {
    it(`runs ${run.name}: screen, status, and both files saved from the links`, async () => {
      const original = syntheticLeague(run.size);
      const input = await page.$("#league");
      await input.uploadFile(fileOnDisk(run.file, original));
      await runEnded(index + 1);

      assert.deepEqual(await shownRows(), run.screen);
      assert.equal(await statusText(), `exit status ${run.status}`);
      assert.deepEqual(
        (await links()).map(({ name }) => name),
        [run.file, run.backup],
      );
      if (index === 0 && process.env.KRESTIX_SCREENSHOT) {
        await page.screenshot({ path: process.env.KRESTIX_SCREENSHOT, fullPage: true });
      }
      const league = await saved(run.file);
      const backup = await saved(run.backup);
      assert.equal(league.savedAs, run.file);
      assert.deepEqual(league.bytes, withLogos(original, run.written));
      assert.deepEqual(backup.bytes, original);
    });
  });

  it("takes a league dropped on it after the others, named by its own file name", async () => {
    const original = syntheticLeague(16384);
    await page.evaluate(
      (bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], "league.dat"));
        const zone = document.getElementById("drop-zone");
        zone.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
        zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      },
      [...original],
    );
    await runEnded(RUNS.length + 1);

    assert.equal(await statusText(), "exit status 0");
    assert.deepEqual(
      (await links()).map(({ name }) => name),
      ["league.dat", "league.BAK"],
    );
    assert.deepEqual((await saved("league.dat")).bytes, withLogos(original));
    assert.deepEqual((await saved("league.BAK")).bytes, original);
  });

  it("refuses a file that ends in .BAK, shows why and offers no file", async () => {
    const input = await page.$("#league");
    await input.uploadFile(fileOnDisk("GLIX.BAK", syntheticLeague(16384)));
    await runEnded(RUNS.length + 2);

    assert.equal(await statusText(), "exit status 2");
    assert.equal(
      (await shownRows())[0].trimEnd(),
      "krestix: a league that ends in .BAK would be its own backup; rename it first",
    );
    assert.deepEqual(await links(), []);
  });

  it("made no request but for the page and the files it handed back", async () => {
    const violations = await page.evaluate(() => window.violations);

    assert.deepEqual(violations, []);
    assert.deepEqual(
      requests.filter((address) => !/^(file|data|blob):/.test(address)),
      [],
    );
    assert.ok(requests.includes(pathToFileURL(PAGE).href));
  });
});
