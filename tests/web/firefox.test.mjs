// The page in headless Firefox (the system's own, Firefox ESR, driven through
// puppeteer-core over WebDriver BiDi), opened from disk as a user opens it:
// a full league and a short one chosen through its file input, the files
// saved through both links into a download folder, their checksums against
// those the page shows, a large league dropped with its progress bar in view,
// and axe-core's audit, in a window of 1366x768, on a 390 px phone and at
// 200% zoom.
//
//   KRESTIX_PAGE=build/web/krestix.html KRESTIX_FIREFOX=/usr/bin/firefox-esr \
//     node --test tests/web/firefox.test.mjs
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import puppeteer from "puppeteer-core";

import { makeBigLeague } from "./big_league.mjs";
import { axeViolations, sha256 } from "./browsers.mjs";
import { LOGO_TABLE, syntheticLeague, withLogos, zipOf } from "./league.mjs";

const PAGE = path.resolve(process.env.KRESTIX_PAGE ?? "build/web/krestix.html");
const FIREFOX = process.env.KRESTIX_FIREFOX ?? "/usr/bin/firefox-esr";

// The windows the page is audited in: width, height and zoom.
const WINDOWS = [
  { name: "1366x768", width: 1366, height: 768, zoom: 1 },
  { name: "a 390 px phone", width: 390, height: 844, zoom: 1, mobile: true },
  { name: "1366x768 at 200%", width: 1366, height: 768, zoom: 2 },
  { name: "a 390 px phone at 200%", width: 390, height: 844, zoom: 2, mobile: true },
];

let scratch;
let downloadFolder;
let browser;
let page;
let runs = 0;
const pageErrors = [];

async function setWindow({ width, height, zoom, mobile = false }) {
  await page.setViewport({
    width: Math.round(width / zoom),
    height: Math.round(height / zoom),
    deviceScaleFactor: zoom,
    isMobile: mobile,
  });
}

// Waits for the page's runs-th run to end.
async function runEnded() {
  runs += 1;
  await page.waitForFunction(
    (count) => {
      const status = document.getElementById("status");
      return status.dataset.runs === String(count) || status.textContent.startsWith("krestix stopped");
    },
    { timeout: 60000 },
    runs,
  );
  assert.doesNotMatch(await page.$eval("#status", (status) => status.textContent), /^krestix stopped/);
}

// Chooses a file called name holding bytes through the page's input, and
// waits for its run to end.
async function choose(name, bytes) {
  const folder = path.join(scratch, `chosen-${runs}`);
  mkdirSync(folder);
  writeFileSync(path.join(folder, name), bytes);
  await (await page.$("#league")).uploadFile(path.join(folder, name));
  await runEnded();
}

// Saves the file behind the link with download name, as a user clicks it,
// and returns the bytes Firefox wrote. Firefox puts an empty file at the name
// before it makes NAME.part, writes into that and renames it over the empty
// one: the download is whole once the name holds bytes and NAME.part is gone.
async function saved(name) {
  const file = path.join(downloadFolder, name);
  rmSync(file, { force: true });
  await page.click(`#downloads a[download="${name}"]`);
  const start = Date.now();
  while (!existsSync(file) || statSync(file).size === 0 || existsSync(`${file}.part`)) {
    assert.ok(Date.now() - start < 30000, `${name} saved within 30 s`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return readFileSync(file);
}

// Audits the page in every window, and returns what was found, named by the
// window and state.
async function auditEverywhere(state) {
  const found = [];
  for (const window_ of WINDOWS) {
    await setWindow(window_);
    found.push(...(await axeViolations(page)).map((violation) => `${state} in ${window_.name}: ${violation}`));
  }
  await setWindow(WINDOWS[0]);
  return found;
}

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "krestix-web-firefox-"));
  downloadFolder = path.join(scratch, "downloads");
  mkdirSync(downloadFolder);
  browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: FIREFOX,
    headless: true,
    userDataDir: path.join(scratch, "profile"),
    // Each link saves straight into the download folder, under its own name.
    extraPrefsFirefox: {
      "browser.download.dir": downloadFolder,
      "browser.download.folderList": 2,
      "browser.download.useDownloadDir": true,
      "browser.download.always_ask_before_handling_new_types": false,
      "browser.download.start_downloads_in_tmp_dir": false,
      "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
    },
  });
  page = await browser.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.evaluateOnNewDocument(() => {
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  await setWindow(WINDOWS[0]);
  await page.goto(pathToFileURL(PAGE).href);
  await page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX"));
});

after(async () => {
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// The cases run as KRESTIX_SHARD ("K/N", "1/1" where it is unset) asks: the
// Kth of every N, so that CTest runs N shards side by side, each with a
// Firefox of its own. The last case, on all that a shard's page did, runs in
// every shard.
const [SHARD, SHARDS] = (process.env.KRESTIX_SHARD ?? "1/1").split("/").map(Number);
let casesSeen = 0;
function shardCase(name, body) {
  const index = casesSeen++;
  (index % SHARDS === SHARD - 1 ? it : it.skip)(name, body);
}

describe("the page in Firefox", () => {
  shardCase("has no serious or critical violation by axe-core before a run", async () => {
    assert.deepEqual(await auditEverywhere("before a run"), []);
  });

  shardCase("runs a full league: the outcome first in words, both files saved exactly, with their checksums", async () => {
    const original = syntheticLeague(16384);
    await choose("GLIX.LGE", original);

    const status = await page.$eval("#status", (line) => line.textContent);
    assert.match(status, new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written\\. ` +
      "Save both files into the league's folder\\.$"));
    assert.match(await page.$eval("#exit-status", (line) => line.textContent), /^Exit status 0, /);
    const league = await saved("GLIX.LGE");
    const backup = await saved("GLIX.BAK");
    assert.deepEqual(league, withLogos(original));
    assert.deepEqual(backup, original);
    const sums = await page.$$eval("#checksums code.sum", (codes) =>
      codes.map((code) => [code.dataset.file, code.textContent]),
    );
    assert.deepEqual(sums, [
      ["GLIX.LGE", sha256(league)],
      ["GLIX.BAK", sha256(original)],
    ]);
    assert.equal(await page.$eval("#chosen", (chosen) => chosen.textContent), "Last file chosen: GLIX.LGE");
    assert.equal(await page.$eval("#league", (input) => input.files[0]?.name), "GLIX.LGE");
    assert.deepEqual(await auditEverywhere("after a good run"), []);
  });

  shardCase("says of a short file that it is too short, with no command for a shell and nothing to save", async () => {
    await choose("SHORT.LGE", syntheticLeague(100));

    assert.match(
      await page.$eval("#status", (line) => line.textContent),
      /^This file is too short to be a league \(a league has at least 14,064 bytes\)\. Nothing to save; the file on your disk is unchanged\.$/,
    );
    const text = await page.$eval("body", (body) => body.innerText);
    assert.doesNotMatch(text, /\bcp '|--restore|\brun:/);
    assert.match(text, /Please restore the corrupted league:/);
    assert.equal(await page.$$eval("#downloads a", (links) => links.length), 0);
    assert.deepEqual(await auditEverywhere("after a short file"), []);
  });

  shardCase("takes a league out of a zip, refuses another kind, and puts back the logo bytes from a backup", async () => {
    const original = syntheticLeague(16384);
    assert.equal(await page.$eval("#choose-folder", (button) => button.hidden), true, "no folder is offered");
    await choose("GLIX.zip", zipOf([["GLIX.LGE", original]], "deflated"));
    assert.match(await page.$eval("#advice", (advice) => advice.textContent), /^GLIX\.LGE was taken out of the zip/);
    assert.deepEqual(await saved("GLIX.LGE"), withLogos(original));
    assert.deepEqual(await saved("GLIX.BAK"), original);

    await choose("GLIX.LGE", Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46]), original]));
    assert.match(await page.$eval("#status", (line) => line.textContent), /^GLIX\.LGE is an ELF program, not a league/);
    assert.deepEqual(await auditEverywhere("after a file of another kind"), []);

    const folder = path.join(scratch, "undo");
    mkdirSync(folder);
    writeFileSync(path.join(folder, "GLIX.LGE"), withLogos(original));
    writeFileSync(path.join(folder, "GLIX.BAK"), original);
    await (await page.$("#league")).uploadFile(path.join(folder, "GLIX.LGE"), path.join(folder, "GLIX.BAK"));
    await runEnded();
    assert.match(await page.$eval("#status", (line) => line.textContent),
      new RegExp(`^Put back ${LOGO_TABLE.length} logo bytes of GLIX\\.LGE as GLIX\\.BAK holds them\\.`));
    assert.deepEqual(await saved("GLIX.LGE"), original);
    assert.deepEqual(await auditEverywhere("after an undo"), []);
  });

  shardCase("says of a 0-byte file that nothing was written, and of a file changed on the disk that it changed", async () => {
    await choose("EMPTY.LGE", Buffer.alloc(0));
    assert.match(await page.$eval("#exit-status", (line) => line.textContent),
      /^Exit status 3, as the krestix command gives it: the run stopped at the first entry, which lies past the end of the file, before it wrote any byte\.$/);

    // The second file waits for the run on the first, and is written to
    // meanwhile.
    await makeBigLeague(page, "BIG.LGE");
    const folder = path.join(scratch, "changed");
    mkdirSync(folder);
    const later = path.join(folder, "LATER.LGE");
    writeFileSync(later, syntheticLeague(16384));
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(window.bigLeague);
      document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    });
    await (await page.$("#league")).uploadFile(later);
    appendFileSync(later, "more");
    await runEnded();
    await runEnded();
    assert.match(await page.$eval("#status", (line) => line.textContent), /^LATER\.LGE changed on the disk after it was chosen/);
    assert.equal(await page.$$eval("#downloads a", (links) => links.length), 0);
  });

  shardCase("keeps a moving progress bar in view from the drop of a large league to its outcome", async () => {
    await makeBigLeague(page, "BIG.LGE");
    for (const window_ of WINDOWS) {
      await setWindow(window_);
      await page.evaluate(() => {
        window.scrollTo(0, document.body.scrollHeight);
        const progress = document.getElementById("progress");
        const status = document.getElementById("status");
        const runsBefore = status.dataset.runs;
        window.watched = { frames: [], values: [] };
        new MutationObserver(() => window.watched.values.push(progress.value)).observe(progress, {
          attributes: true,
          attributeFilter: ["value"],
        });
        const frame = () => {
          if (status.dataset.runs !== runsBefore) {
            return;
          }
          const box = progress.getBoundingClientRect();
          window.watched.frames.push(
            !progress.hidden && box.height > 0 && box.top >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
          );
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        const transfer = new DataTransfer();
        transfer.items.add(window.bigLeague);
        document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      });
      await runEnded();

      const { frames, values } = await page.evaluate(() => window.watched);
      assert.ok(frames.length > 0 && frames.every((inView) => inView), `the bar in view in ${window_.name}`);
      assert.ok(values.some((value) => value > 0 && value < 30), `the bar moves early in ${window_.name}`);
      assert.ok(values.at(-1) >= 90, `up to the end in ${window_.name}: ${values}`);
      assert.match(await page.$eval("#status", (line) => line.textContent), /^Done: /);
    }
    await setWindow(WINDOWS[0]);
  });

  it("made no request the policy refused, and threw no error", async () => {
    assert.deepEqual(await page.evaluate(() => window.violations), []);
    assert.deepEqual(pageErrors, []);
  });
});
