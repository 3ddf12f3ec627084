// Measures the memory that the browser's processes take for the page's run on
// a 512 MiB league against a plain copy-and-patch of the same file in the
// page, side by side in one run: each side in a browser of its own, started
// afresh, on the same league chosen from disk through the page's file input,
// as a user chooses it. The memory of every process of the browser (its
// proportional set size, so that memory two processes share counts once) is
// sampled from before the choice until the outcome and a moment after it;
// each side reports its peak above what the processes held just before, and
// what they still hold once the files are offered (the links shown). The
// target: the page's peak no more than the plain copy's. Ends with status 1
// when it is missed.
//
//   node bench/page_memory.mjs PAGE.html [ROUNDS] [MIB]
//
// KRESTIX_CHROMIUM names the browser (/usr/bin/chromium by default), and
// KRESTIX_LOGO_TABLE the logo table the build wrote (build/web/logo_table.json).
// Linux only: it reads /proc.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { bigLeagueBytes } from "../tests/web/big_league.mjs";
import { launchChromium } from "../tests/web/browsers.mjs";
import { LOGO_TABLE } from "../tests/web/league.mjs";

const SAMPLE_EVERY = 20;
// How long after the outcome the processes are still watched, and then what
// they hold is taken: the files offered have reached the browser's storage.
const SETTLE = 1500;

const [pagePath, roundsText = "3", mibText = "512"] = process.argv.slice(2);
if (pagePath === undefined) {
  process.stderr.write("usage: node bench/page_memory.mjs PAGE.html [ROUNDS] [MIB]\n");
  process.exit(2);
}
const rounds = Number(roundsText);
const leagueSize = Number(mibText) * 1024 * 1024;
const MIB = 1024 * 1024;

// The processes of the browser: the one started and all below it.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // The process ended meanwhile.
    }
  }
  const tree = [];
  const waiting = [root];
  while (waiting.length > 0) {
    const pid = waiting.pop();
    tree.push(pid);
    waiting.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// The bytes that the processes of the browser hold now, each counted by its
// proportional set size.
function heldBytes(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

// Samples heldBytes until stopped; returns the highest sample.
function watch(root) {
  let peak = heldBytes(root);
  const timer = setInterval(() => {
    peak = Math.max(peak, heldBytes(root));
  }, SAMPLE_EVERY);
  return () => {
    clearInterval(timer);
    return Math.max(peak, heldBytes(root));
  };
}

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// The page's run: the league chosen through its input, until the outcome.
// Returns whether it offered both files, and how long it took.
async function pageRun(page) {
  const input = await page.$("#league");
  await input.uploadFile(leaguePath);
  await page.waitForFunction(() => document.getElementById("status").dataset.runs === "1", { timeout: 120000 });
  return page.evaluate(() => ({
    offered: document.querySelectorAll("#downloads a[download]").length === 2,
    duration: performance.getEntriesByName("krestix run")[0].duration,
  }));
}

// The plain copy: the league chosen through the same input, with the page's
// own run kept off it, read, copied, patched, and both files made into Blobs
// with addresses for links, which are kept as the page keeps its links.
async function plainRun(page) {
  await page.evaluate(() => {
    const input = document.getElementById("league");
    input.addEventListener("change", (event) => event.stopImmediatePropagation(), { capture: true });
  });
  const input = await page.$("#league");
  await input.uploadFile(leaguePath);
  return page.evaluate(async (table) => {
    const file = document.getElementById("league").files[0];
    const original = new Uint8Array(await file.arrayBuffer());
    const patched = original.slice();
    for (const { offset, logo } of table) {
      patched[offset] = logo;
    }
    window.kept = [patched, original].map((bytes) => URL.createObjectURL(new Blob([bytes])));
    return { offered: true };
  }, LOGO_TABLE);
}

const SIDES = [
  { name: "the page's run", run: pageRun },
  { name: "the plain copy", run: plainRun },
];

// Runs side once in a browser of its own; returns its peak and what is held
// after it, above what the browser held before, in bytes.
async function measure(side) {
  const profile = mkdtempSync(path.join(tmpdir(), "krestix-bench-memory-"));
  const browser = await launchChromium(profile);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1366, height: 768 });
    await page.goto(pathToFileURL(path.resolve(pagePath)).href);
    await page.waitForFunction(() => document.getElementById("screen").textContent.includes("KRESTIX"));
    await sleep(500);
    const root = browser.process().pid;
    const before = heldBytes(root);
    const stop = watch(root);
    const { offered, duration } = await side.run(page);
    await sleep(SETTLE);
    const peak = stop();
    const held = heldBytes(root);
    if (!offered) {
      throw new Error(`${side.name} offered no files`);
    }
    return { peak: peak - before, held: held - before, duration };
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const folder = mkdtempSync(path.join(tmpdir(), "krestix-bench-league-"));
const leaguePath = path.join(folder, "BIG.LGE");
writeFileSync(leaguePath, bigLeagueBytes(leagueSize));
const results = new Map(SIDES.map(({ name }) => [name, []]));
try {
  for (let round = 0; round < rounds; round += 1) {
    for (const side of round % 2 === 0 ? SIDES : [...SIDES].reverse()) {
      results.get(side.name).push(await measure(side));
    }
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const shown = (bytes) => `${(bytes / MIB).toFixed(0)} MiB (${(bytes / leagueSize).toFixed(2)} times the league)`;
const summary = new Map();
for (const [name, measured] of results) {
  const peak = median(measured.map((result) => result.peak));
  const held = median(measured.map((result) => result.held));
  summary.set(name, peak);
  const durations = measured.map((result) => result.duration).filter((duration) => duration !== undefined);
  const took = durations.length > 0 ? `; the run took ${median(durations).toFixed(0)} ms` : "";
  console.log(`page memory  ${name}: peak ${shown(peak)} above the page at rest, then held ${shown(held)}${took}`);
}
const met = summary.get("the page's run") <= summary.get("the plain copy");
console.log(
  `page memory  ${leagueSize / MIB} MiB league, median of ${rounds} rounds, browser's processes by PSS: ` +
    `the page's peak ${met ? "<=" : ">"} the plain copy's, target <=: ${met ? "met" : "MISSED"}`,
);
process.exit(met ? 0 : 1);
