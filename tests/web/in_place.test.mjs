// The page writing beside the league, in Chromium (File System Access):
// the writing code against the origin-private file system, which a page on
// file:// reaches with --allow-file-access-from-files, handed to the page as
// the folder its picker gives; a real folder dropped, whose grant is refused
// (--deny-permission-prompts), after which the page offers the downloads as
// before; and, where Xvfb and xdotool are installed, a real folder dropped
// on a headful Chromium whose prompt xdotool answers, then the league
// written in place on the disk.
//
//   KRESTIX_PAGE=build/web/krestix.html node --test tests/web/in_place.test.mjs
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import { axeViolations, launchChromium } from "./browsers.mjs";
import { EXPECTED_TABLE, LOGO_TABLE, syntheticLeague, withLogos } from "./league.mjs";

const PAGE = pathToFileURL(path.resolve(process.env.KRESTIX_PAGE ?? "build/web/krestix.html")).href;

let scratch;

// A profile whose Safe Browsing is off, so that no close of a written file
// waits on a look-up.
function profile(name) {
  const folder = path.join(scratch, name);
  mkdirSync(path.join(folder, "Default"), { recursive: true });
  writeFileSync(path.join(folder, "Default", "Preferences"), JSON.stringify({ safebrowsing: { enabled: false } }));
  return folder;
}

// Opens the page in browser and waits for its first screen.
async function openPage(browser) {
  const page = await browser.newPage();
  await page.goto(PAGE);
  await page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX"));
  return page;
}

// Waits for the page's runs-th run to end and returns its status line.
async function runEnded(page, runs) {
  await page.waitForFunction((count) => document.getElementById("status").dataset.runs === String(count),
    { timeout: 60000 }, runs);
  return page.$eval("#status", (status) => status.textContent);
}

// Drops the real file or folder at filePath on the page through CDP, as a
// user drags it from a file manager.
async function dropReal(page, filePath) {
  const session = await page.createCDPSession();
  const data = { items: [], files: [filePath], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) {
    await session.send("Input.dispatchDragEvent", { type, x: 100, y: 100, data });
  }
  await session.detach();
}

before(() => {
  scratch = mkdtempSync(path.join(tmpdir(), "krestix-in-place-"));
});

after(() => {
  rmSync(scratch, { recursive: true, force: true });
});

describe("in place, in the origin-private file system", () => {
  let browser;
  let page;
  let runs = 0;

  // Writes files ([name, bytes] each) into a fresh folder of the page's
  // origin-private file system, which the page's folder picker then gives.
  // With grant set, chooses it as the league's folder, as a user does.
  const freshFolder = (files, grant = true) =>
    page.evaluate(async (list, choose) => {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry("league", { recursive: true }).catch(() => {});
      const folder = await root.getDirectoryHandle("league", { create: true });
      for (const [name, bytes] of list) {
        const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
        await writable.write(new Uint8Array(bytes));
        await writable.close();
      }
      window.showDirectoryPicker = async () => folder;
      window.grantedFolder = folder;
      if (choose) {
        document.getElementById("choose-folder").click();
      }
    }, files.map(([name, bytes]) => [name, [...bytes]]), grant);

  // The files of the folder, by name.
  const folderFiles = () =>
    page.evaluate(async () => {
      const files = {};
      for await (const [name, handle] of window.grantedFolder.entries()) {
        files[name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
      }
      return files;
    }).then((files) => Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes)])));

  // Drops the files of the folder called names on the page, as the folder
  // gives them.
  const dropFromFolder = (names) =>
    page.evaluate(async (list) => {
      const transfer = new DataTransfer();
      for (const name of list) {
        transfer.items.add(await (await window.grantedFolder.getFileHandle(name)).getFile());
      }
      document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, names);

  before(async () => {
    browser = await launchChromium(profile("private"), { extraArgs: ["--allow-file-access-from-files"] });
    page = await openPage(browser);
    await page.waitForFunction(() => !document.getElementById("choose-folder").hidden);
  });

  after(async () => {
    await browser?.close();
  });

  it("runs on the league of a folder granted: the backup, then the league, both read back; a second run keeps the backup", async () => {
    const original = syntheticLeague(20000);
    await freshFolder([["glix.lge", original]]);
    runs += 1;

    assert.match(await runEnded(page, runs),
      new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written into glix\\.lge in its folder, and ` +
        "glix\\.bak beside it holds the league as it was\\. Both were read back\\.$"));
    assert.match(await page.$eval("#advice", (advice) => advice.textContent), /glix\.lge\.crswap.*hard link/);
    assert.deepEqual(await page.$$eval("#downloads a", (links) => links.length), 0);
    let files = await folderFiles();
    assert.deepEqual(Object.keys(files).sort(), ["glix.bak", "glix.lge"]);
    assert.deepEqual(files["glix.lge"], withLogos(original));
    assert.deepEqual(files["glix.bak"], original);
    assert.deepEqual(await axeViolations(page), [], "axe after a run in place");

    // A league that a run stopped part-way: the backup of the league as it
    // was is kept, as the command line keeps it.
    await freshFolder([["glix.lge", withLogos(original, 5)], ["glix.bak", original]]);
    runs += 1;
    assert.match(await runEnded(page, runs), /^Done: .* into glix\.lge in its folder/);
    assert.match(await page.$eval("#advice", (advice) => advice.textContent), /glix\.bak already held glix\.lge as it was/);
    files = await folderFiles();
    assert.deepEqual(files["glix.lge"], withLogos(original));
    assert.deepEqual(files["glix.bak"], original);
  });

  it("writes a run's files into the folder chosen after it, in place of the downloads", async () => {
    const original = syntheticLeague(16384);
    await freshFolder([["LATE.LGE", original]], false);
    // A page that has no folder granted: the run offers the downloads, and
    // to write into the league's folder instead.
    await page.reload();
    await page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX"));
    runs = 0;
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      window.grantedFolder = await root.getDirectoryHandle("league");
    });
    await dropFromFolder(["LATE.LGE"]);
    runs += 1;
    assert.match(await runEnded(page, runs),
      new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written\\. Save both files`));
    await page.evaluate(() => {
      window.showDirectoryPicker = async () => window.grantedFolder;
    });
    await page.click("#downloads button");
    runs += 1;

    assert.match(await runEnded(page, runs),
      new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written into LATE\\.LGE in its folder`));
    const files = await folderFiles();
    assert.deepEqual(files["LATE.LGE"], withLogos(original));
    assert.deepEqual(files["LATE.BAK"], original);
  });

  it("puts back the logo bytes in place from the league and its backup dropped together", async () => {
    const original = syntheticLeague(16384);
    const saved = withLogos(original);
    saved[200] = 1;
    await freshFolder([["GLIX.LGE", saved], ["GLIX.BAK", original]]);
    // The league already has its logo numbers: its run needs nothing.
    runs += 1;
    assert.match(await runEnded(page, runs), /^GLIX\.LGE already has these logo numbers/);
    await dropFromFolder(["GLIX.LGE", "GLIX.BAK"]);
    runs += 1;

    assert.match(await runEnded(page, runs),
      new RegExp(`^Put back ${LOGO_TABLE.length} logo bytes of GLIX\\.LGE as GLIX\\.BAK holds them, ` +
        "in its folder, read back\\."));
    const expected = Buffer.from(original);
    expected[200] = 1;
    const files = await folderFiles();
    assert.deepEqual(files["GLIX.LGE"], expected);
    assert.deepEqual(files["GLIX.BAK"], original);
  });

  it("writes nothing into a league that changed on the disk after it was chosen, and says so", async () => {
    const original = syntheticLeague(16384);
    // Two leagues: the folder granted runs on neither.
    await freshFolder([["GLIX.LGE", original], ["OTHER.LGE", original]]);
    await page.waitForFunction(() => document.getElementById("folder").textContent.endsWith("from it."));
    // The league is read, then written by another program before the run
    // ends: the page's own write must not go over it.
    await page.evaluate(async () => {
      const handle = await window.grantedFolder.getFileHandle("GLIX.LGE");
      const file = await handle.getFile();
      const transfer = new DataTransfer();
      transfer.items.add(file);
      await new Promise((resolve) => setTimeout(resolve, 20));
      const writable = await handle.createWritable({ keepExistingData: true });
      await writable.write({ type: "write", position: 0, data: new Uint8Array([1]) });
      await writable.close();
      document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    });
    runs += 1;
    const said = await runEnded(page, runs);

    // The File the page holds was taken before the write, so the browser
    // either refuses to read it, or the page finds the league changed.
    assert.match(said, /GLIX\.LGE changed on the disk after it was (chosen|read)/);
    assert.deepEqual(await page.$$eval("#downloads a", (links) => links.length), 0);
    const files = await folderFiles();
    assert.deepEqual(Object.keys(files).sort(), ["GLIX.LGE", "OTHER.LGE"]);
    assert.equal(files["GLIX.LGE"][0], 1);
  });
});

describe("a real folder whose grant is refused", () => {
  it("says the browser was not allowed to write there, and offers the downloads as before", async () => {
    const browser = await launchChromium(profile("refused"), { extraArgs: ["--deny-permission-prompts"] });
    try {
      const page = await openPage(browser);
      const folder = path.join(scratch, "refused-league");
      mkdirSync(folder);
      writeFileSync(path.join(folder, "GLIX.LGE"), syntheticLeague(16384));
      await dropReal(page, folder);
      await page.waitForFunction(() => document.getElementById("folder").textContent !== "");
      assert.match(await page.$eval("#folder", (note) => note.textContent),
        /^The browser was not allowed to write into refused-league/);
      assert.deepEqual(await axeViolations(page), [], "axe after a grant refused");

      await (await page.$("#league")).uploadFile(path.join(folder, "GLIX.LGE"));
      assert.match(await runEnded(page, 1),
        new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written\\. Save both files`));
      assert.deepEqual(await page.$$eval("#downloads a", (links) => links.map((link) => link.download)),
        ["GLIX.LGE", "GLIX.BAK"]);
      assert.deepEqual(readdirSync(folder), ["GLIX.LGE"]);
    } finally {
      await browser.close();
    }
  });
});

const headful = ["Xvfb", "xdotool"].every((tool) => {
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
});

describe("a real folder granted in a headful Chromium under Xvfb", { skip: !headful && "Xvfb or xdotool missing" }, () => {
  it("writes the backup and the league of the folder on the disk once the prompt is answered", async () => {
    // Xvfb takes a free display and writes its number once it is ready.
    const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
      { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    let browser;
    try {
      const display = await new Promise((resolve, reject) => {
        let said = "";
        server.stdio[3].on("data", (chunk) => {
          said += chunk;
          if (said.includes("\n")) {
            resolve(`:${said.trim()}`);
          }
        });
        server.on("exit", () => reject(new Error("Xvfb ended before it was ready")));
      });
      const environment = { ...process.env, DISPLAY: display };
      browser = await launchChromium(profile("headful"), { headless: false, env: environment, shownWindow: true });
      const page = await openPage(browser);
      const folder = path.join(scratch, "granted-league");
      mkdirSync(folder);
      const original = syntheticLeague(30000);
      writeFileSync(path.join(folder, "GLIX.LGE"), original);
      const inodeBefore = statSync(path.join(folder, "GLIX.LGE")).ino;
      await dropReal(page, folder);
      // The prompt takes no key in its first half second.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      execFileSync("xdotool", ["key", "Tab"], { env: environment });
      execFileSync("xdotool", ["key", "Return"], { env: environment });
      await page.waitForFunction(() => document.getElementById("folder").textContent.startsWith("krestix writes"),
        { timeout: 20000 });

      // The folder's one league is run on at once.
      assert.match(await runEnded(page, 1),
        new RegExp(`^Done: all ${LOGO_TABLE.length} logo numbers are written into GLIX\\.LGE in its folder`));
      assert.deepEqual(readFileSync(path.join(folder, "GLIX.LGE")), withLogos(original));
      assert.deepEqual(readFileSync(path.join(folder, "GLIX.BAK")), original);
      assert.deepEqual(readdirSync(folder).sort(), ["GLIX.BAK", "GLIX.LGE"], "no swap file is left");
      assert.notEqual(statSync(path.join(folder, "GLIX.LGE")).ino, inodeBefore, "the league is a new file, as said");
      assert.deepEqual(LOGO_TABLE, EXPECTED_TABLE);
    } finally {
      await browser?.close();
      server.kill();
    }
  });
});

// The checks above need these.
assert.ok(existsSync(new URL(PAGE)), `${PAGE} is built`);
