// Times the page on a 256 MiB league written in place, into a granted folder
// (the origin-private file system, which takes the same writes as a real
// folder), against the same league run and saved through the two download
// links, in headless Chromium, interleaved; reports the medians. In place is
// from the drop to the outcome, both files written and read back; the
// downloads are from the drop to both files saved whole by the browser.
//
//   node bench/page_in_place.mjs PAGE.html [REPETITIONS]
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { launchChromium } from "../tests/web/browsers.mjs";

const SIZE = 256 * 1024 * 1024;
const [pagePath, repetitionsText = "3"] = process.argv.slice(2);
if (pagePath === undefined) {
  process.stderr.write("usage: node bench/page_in_place.mjs PAGE.html [REPETITIONS]\n");
  process.exit(2);
}
const scratch = mkdtempSync(path.join(tmpdir(), "krestix-bench-in-place-"));
const downloads = path.join(scratch, "downloads");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Gives the page the bench's functions: writeLeague, which writes the league
// afresh into the private file system's folder "bench" (the same bytes each
// time) and returns it as a File, and dropLeague, which drops a File.
function setUpPage(size) {
  window.writeLeague = async () => {
    const root = await navigator.storage.getDirectory();
    window.benchFolder = await root.getDirectoryHandle("bench", { create: true });
    for await (const name of window.benchFolder.keys()) {
      await window.benchFolder.removeEntry(name);
    }
    const writable = await (await window.benchFolder.getFileHandle("BIG.LGE", { create: true })).createWritable();
    const piece = new Uint8Array(16 * 1024 * 1024).map((_, index) => (index * 7) % 251);
    for (let at = 0; at < size; at += piece.length) {
      await writable.write(piece);
    }
    await writable.close();
    return (await window.benchFolder.getFileHandle("BIG.LGE")).getFile();
  };
  window.dropLeague = (file) => {
    const transfer = new DataTransfer();
    transfer.items.add(file);
    document.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
  };
}

const browser = await launchChromium(path.join(scratch, "profile"), { extraArgs: ["--allow-file-access-from-files"] });
try {
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.goto(pathToFileURL(path.resolve(pagePath)).href);
  await page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX"));
  await page.evaluate(setUpPage, SIZE);
  let runs = 0;
  const ended = () => page.waitForFunction((count) => document.getElementById("status").dataset.runs === String(count),
    { timeout: 120000, polling: 20 }, runs);
  const times = { inPlace: [], downloads: [] };
  for (let repetition = 0; repetition < Number(repetitionsText); repetition += 1) {
    // Downloads: no folder granted.
    rmSync(downloads, { recursive: true, force: true });
    await page.evaluate(async () => {
      window.benchFile = await window.writeLeague();
    });
    let start = Date.now();
    await page.evaluate(() => window.dropLeague(window.benchFile));
    runs += 1;
    await ended();
    await page.click("#downloads a[download='BIG.LGE']");
    await page.click("#downloads a[download='BIG.BAK']");
    const whole = (name) => {
      try {
        return statSync(path.join(downloads, name)).size === SIZE;
      } catch {
        return false;
      }
    };
    while (!(whole("BIG.LGE") && whole("BIG.BAK")) || readdirSync(downloads).some((name) => name.endsWith(".crdownload"))) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    times.downloads.push(Date.now() - start);
    // In place: the folder granted, whose one league the page runs on.
    await page.evaluate(async () => {
      window.benchFile = await window.writeLeague();
      window.showDirectoryPicker = async () => window.benchFolder;
    });
    start = Date.now();
    await page.evaluate(() => document.getElementById("choose-folder").click());
    runs += 1;
    await ended();
    times.inPlace.push(Date.now() - start);
    const said = await page.$eval("#status", (status) => status.textContent);
    if (!said.includes("in its folder")) {
      throw new Error(`not written in place: ${said}`);
    }
    await page.reload();
    await page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX"));
    await page.evaluate(setUpPage, SIZE);
    runs = 0;
  }
  process.stdout.write(`256 MiB league: in place ${median(times.inPlace)} ms (${times.inPlace.join(", ")}), ` +
    `run and both downloads ${median(times.downloads)} ms (${times.downloads.join(", ")})\n`);
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
