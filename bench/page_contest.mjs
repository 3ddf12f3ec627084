// Times the page on a league of 64 MiB (or MIB) against a plain copy-and-patch
// of the same file in JavaScript that takes both files' checksums as the page
// does, in the same page of headless Chromium (or Firefox, with
// KRESTIX_BROWSER=firefox), each by the browser's own
// performance entries, interleaved after a warm-up; reports the medians,
// their ratio against the target, and the longest task that held the page's
// thread during the runs. Ends with status 1 when a target is missed.
//
//   node bench/page_contest.mjs PAGE.html [REPETITIONS] [MIB]
//
// KRESTIX_CHROMIUM names Chromium (/usr/bin/chromium by default),
// KRESTIX_FIREFOX Firefox (/usr/bin/firefox-esr), and KRESTIX_LOGO_TABLE the
// logo table the build wrote (build/web/logo_table.json). Firefox has no
// long-task entries: its longest task shows as 0.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import puppeteer from "puppeteer-core";

import {
  BIG_LEAGUE_SIZE,
  bigLeagueBytes,
  dropBigLeague,
  lastRun,
  makeBigLeague,
  plainCopy,
  runsEnded,
  watchLongTasks,
} from "../tests/web/big_league.mjs";
import { launchChromium } from "../tests/web/browsers.mjs";

const TARGET_RATIO = 3;
const TARGET_LONGEST_TASK = 200;
const WARMUPS = 2;

const [pagePath, repetitionsText = "11", mibText = String(BIG_LEAGUE_SIZE / 1024 / 1024)] = process.argv.slice(2);
if (pagePath === undefined) {
  process.stderr.write("usage: node bench/page_contest.mjs PAGE.html [REPETITIONS] [MIB]\n");
  process.exit(2);
}
const repetitions = Number(repetitionsText);
const leagueSize = Number(mibText) * 1024 * 1024;
const firefox = process.env.KRESTIX_BROWSER === "firefox";

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const profile = mkdtempSync(path.join(tmpdir(), "krestix-bench-page-"));
const browser = firefox ?
  await puppeteer.launch({
    browser: "firefox",
    executablePath: process.env.KRESTIX_FIREFOX ?? "/usr/bin/firefox-esr",
    headless: true,
    userDataDir: profile,
  }) :
  await launchChromium(profile);
let met;
try {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(watchLongTasks);
  await page.setViewport({ width: 1366, height: 768 });
  await page.goto(pathToFileURL(path.resolve(pagePath)).href);
  if (leagueSize > BIG_LEAGUE_SIZE) {
    // A league larger than 64 MiB is chosen from the disk, as a user chooses
    // it: Chromium fails to read back an in-memory File of 512 MiB.
    const leaguePath = path.join(profile, "BIG.LGE");
    writeFileSync(leaguePath, bigLeagueBytes(leagueSize));
    await page.evaluate(() => {
      const input = document.createElement("input");
      input.type = "file";
      input.id = "bench-league";
      document.body.append(input);
    });
    const input = await page.$("#bench-league");
    await input.uploadFile(leaguePath);
    await page.evaluate(() => {
      window.bigLeague = document.getElementById("bench-league").files[0];
    });
  } else {
    await makeBigLeague(page, "BIG.LGE", leagueSize);
  }
  let runs = 0;
  const ours = [];
  const theirs = [];
  let longest = 0;
  for (let round = 0; round < WARMUPS + repetitions; round += 1) {
    // Each side goes first in every other round, so that neither always
    // follows the other.
    const sides = [
      async () => {
        runs += 1;
        await dropBigLeague(page);
        await runsEnded(page, runs, 300000);
        const run = await lastRun(page);
        if (round >= WARMUPS) {
          ours.push(run.duration);
          longest = Math.max(longest, run.longestTask);
        }
      },
      async () => {
        const duration = await plainCopy(page);
        if (round >= WARMUPS) {
          theirs.push(duration);
        }
      },
    ];
    for (const side of round % 2 === 0 ? sides : sides.reverse()) {
      await side();
    }
  }
  const ratio = median(ours) / median(theirs);
  const pairRatio = median(ours.map((duration, index) => duration / theirs[index]));
  met = ratio <= TARGET_RATIO && longest <= TARGET_LONGEST_TASK;
  console.log(
    `page ${firefox ? "Firefox" : "Chromium"} ${leagueSize / 1024 / 1024} MiB  krestix in the page ${median(ours).toFixed(3)} ms, ` +
      `plain copy, patch and checksums in the page ${median(theirs).toFixed(3)} ms, ` +
      `ratio of medians ${ratio.toFixed(3)} (median of pairs ${pairRatio.toFixed(3)}), ` +
      `target <= ${TARGET_RATIO} (ratio of medians): ${ratio <= TARGET_RATIO ? "met" : "MISSED"}; ` +
      `longest task on the page's thread ${longest.toFixed(0)} ms, target <= ${TARGET_LONGEST_TASK}: ` +
      `${longest <= TARGET_LONGEST_TASK ? "met" : "MISSED"} (${leagueSize} bytes, ${repetitions} rounds)`,
  );
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(met ? 0 : 1);
