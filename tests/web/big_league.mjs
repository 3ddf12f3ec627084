// A large league run in the page against a plain copy-and-patch of the same
// file in JavaScript that also takes both files' checksums, as the page does,
// each timed by the browser's own performance entries, and the page's long
// tasks meanwhile: for the page's tests and the bench.
import { LOGO_TABLE } from "./league.mjs";

export const BIG_LEAGUE_SIZE = 64 * 1024 * 1024;

// To run before the page's own script: records each long task of the page's
// thread (one over 50 ms) in window.longTasks.
export function watchLongTasks() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.longTasks.push({ start: entry.startTime, duration: entry.duration });
    }
  }).observe({ type: "longtask", buffered: true });
}

// A large league: byte i holds 3 * i mod 256, so no table offset holds its logo.
export function bigLeagueBytes(size) {
  const bytes = Buffer.alloc(size);
  for (let index = 0; index < Math.min(256, size); index += 1) {
    bytes[index] = (index * 3) % 256;
  }
  for (let filled = 256; filled < size; filled *= 2) {
    bytes.copyWithin(filled, 0, Math.min(filled, size - filled));
  }
  return bytes;
}

// Makes in page the File of bigLeagueBytes(size) called name, kept as
// window.bigLeague.
export async function makeBigLeague(page, name, size = BIG_LEAGUE_SIZE) {
  await page.evaluate(
    (fileName, length) => {
      const bytes = new Uint8Array(length);
      for (let index = 0; index < Math.min(256, length); index += 1) {
        bytes[index] = (index * 3) % 256;
      }
      for (let filled = 256; filled < length; filled *= 2) {
        bytes.copyWithin(filled, 0, Math.min(filled, length - filled));
      }
      window.bigLeague = new File([bytes], fileName);
    },
    name,
    size,
  );
}

// Drops window.bigLeague on the page, as a user drops a file.
export async function dropBigLeague(page) {
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(window.bigLeague);
    const zone = document.getElementById("drop-zone");
    zone.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
  });
}

// Waits until the page's count of ended runs is runs.
export async function runsEnded(page, runs, timeout = 60000) {
  await page.waitForFunction(
    (count) => document.getElementById("status").dataset.runs === String(count),
    { timeout },
    runs,
  );
}

// Returns the duration in milliseconds of the page's last run, as its
// "krestix run" performance entry gives it, and the longest of the page's
// long tasks since it began.
export async function lastRun(page) {
  return page.evaluate(() => {
    const runs = performance.getEntriesByName("krestix run");
    const run = runs[runs.length - 1];
    const during = window.longTasks.filter(({ start, duration }) => start + duration > run.startTime);
    return { duration: run.duration, longestTask: Math.max(0, ...during.map(({ duration }) => duration)) };
  });
}

// Copies and patches window.bigLeague in the page as plain JavaScript does,
// taking the SHA-256 of both files and handing them back as the page does;
// returns the milliseconds it took, as a performance entry of its own gives
// them.
export async function plainCopy(page) {
  return page.evaluate(async (table) => {
    const start = performance.now();
    const original = new Uint8Array(await window.bigLeague.arrayBuffer());
    const patched = original.slice();
    for (const { offset, logo } of table) {
      patched[offset] = logo;
    }
    await crypto.subtle.digest("SHA-256", patched);
    await crypto.subtle.digest("SHA-256", original);
    const addresses = [patched, original].map((bytes) => URL.createObjectURL(new Blob([bytes])));
    const entry = performance.measure("plain copy", { start, end: performance.now() });
    addresses.forEach((address) => URL.revokeObjectURL(address));
    return entry.duration;
  }, LOGO_TABLE);
}
