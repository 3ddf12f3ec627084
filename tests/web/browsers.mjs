// What the page's tests and the benches share of the browsers they drive:
// the start of headless Chromium, axe-core's audit of a page, and the SHA-256
// that the page shows of a file.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

import puppeteer from "puppeteer-core";

// axe-core, the accessibility checker, as a script to run in the page.
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Starts the system's Chromium (KRESTIX_CHROMIUM, /usr/bin/chromium by
// default) headless, or with its window shown where shownWindow is set, with
// its profile in profileFolder, none of its own traffic, and the switches of
// extraArgs; options are more of puppeteer's launch options.
export function launchChromium(profileFolder, { extraArgs = [], shownWindow = false, ...options } = {}) {
  return puppeteer.launch({
    executablePath: process.env.KRESTIX_CHROMIUM ?? "/usr/bin/chromium",
    headless: false,
    userDataDir: profileFolder,
    args: [
      ...(shownWindow ? [] : ["--headless"]),
      ...extraArgs,
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Chromium's sandbox refuses to start as root.
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    ],
    ...options,
  });
}

// The serious and critical violations that axe-core's default rules find in
// page as it stands, each as its impact, rule and elements.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) {
    await page.evaluate(AXE_SOURCE);
  }
  return page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
    return violations
      .filter(({ impact }) => impact === "serious" || impact === "critical")
      .map(({ id, impact, nodes }) => `${impact} ${id}: ${nodes.map(({ target }) => target.join(" ")).join(", ")}`);
  });
}

// The SHA-256 of bytes in hexadecimal, as the page shows it.
export function sha256(bytes) {
  return createHash("sha256").update(bytes).digest("hex");
}
