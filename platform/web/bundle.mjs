// Makes the page: one HTML file that holds krestix as WebAssembly, the page's
// script with the packages it uses, and its style, so that it needs nothing
// else and works opened straight from disk. The page's Content Security Policy
// allows only its own script and style, by their hashes, WebAssembly, and the
// worker the script starts from its own blob: address, so the browser itself
// keeps it from making any request. The logo table is the program's own, as
// the build writes it from patch/logo_table.h (write_logo_table.mjs).
//
//   node bundle.mjs PROGRAM.wasm LOGO_TABLE.json PAGE.html VERSION
//
// The same inputs give the same bytes: nothing in the page depends on the
// time or on the folders it was built in.
import { createHash } from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

// Ends the build with message on the error stream.
function fail(message) {
  process.stderr.write(`bundle: ${message}\n`);
  process.exit(1);
}

// Returns the esbuild package, or ends the build saying how to install it.
async function loadBundler() {
  try {
    return await import("esbuild");
  } catch {
    fail("the npm packages are not installed: run scripts/setup --web (or npm ci at the top of the sources)");
  }
}

// Returns the CSP source that allows exactly text as an inline script or style.
function hashSource(text) {
  return `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

// The options both scripts are built with.
const COMMON = {
  absWorkingDir: here,
  bundle: true,
  format: "iife",
  minify: true,
  legalComments: "inline",
  charset: "utf8",
  target: ["chrome100", "firefox100", "safari16"],
  write: false,
  logLevel: "error",
};

// Returns an esbuild plugin that gives the module name as contents, loaded
// as loader.
function virtualModule(name, loader, contents) {
  const filter = new RegExp(`^${name.replace(/[.]/g, "\\.")}$`);
  return {
    name,
    setup(build) {
      build.onResolve({ filter }, () => ({ path: name, namespace: name }));
      build.onLoad({ filter: /.*/, namespace: name }, async () => ({ contents: await contents(), loader }));
    },
  };
}

// Returns the worker's script: run.js and all it imports, with the program's
// bytes in it in place of the import of "krestix.wasm".
async function bundleWorker(esbuild, programPath) {
  const result = await esbuild.build({
    ...COMMON,
    entryPoints: ["run.js"],
    plugins: [virtualModule("krestix.wasm", "binary", () => readFile(programPath))],
  });
  return result.outputFiles[0].text;
}

// Returns the page's script: page.js and all it imports in one script, with
// the worker's script as its text in place of the import of "krestix-worker",
// and the logo table's JSON in place of "logo-table.json".
async function bundleScript(esbuild, programPath, tableJson, version) {
  const worker = await bundleWorker(esbuild, programPath);
  const result = await esbuild.build({
    ...COMMON,
    entryPoints: ["page.js"],
    define: { KRESTIX_VERSION: JSON.stringify(version) },
    plugins: [
      virtualModule("krestix-worker", "text", () => worker),
      virtualModule("logo-table.json", "json", () => tableJson),
    ],
  });
  return result.outputFiles[0].text;
}

// Puts value in place of each marker in template.
function fill(template, values) {
  let page = template;
  for (const [marker, value] of Object.entries(values)) {
    page = page.split(`@${marker}@`).join(value);
  }
  return page;
}

const [programPath, tablePath, pagePath, version] = process.argv.slice(2);
if (version === undefined) {
  fail("usage: node bundle.mjs PROGRAM.wasm LOGO_TABLE.json PAGE.html VERSION");
}
const esbuild = await loadBundler();
const tableJson = await readFile(tablePath, "utf8");
const entryCount = JSON.parse(tableJson).length;
const bundled = await bundleScript(esbuild, path.resolve(programPath), tableJson, version);
const script = bundled.replaceAll("</script", "<\\/script");
const style = await readFile(path.join(here, "page.css"), "utf8");
const template = await readFile(path.join(here, "page.html"), "utf8");
const page = fill(template, {
  SCRIPT_HASH: hashSource(script),
  STYLE_HASH: hashSource(style),
  VERSION: version,
  // The league's own logo first, then one entry for each team.
  ENTRIES: String(entryCount),
  TEAMS: String(entryCount - 1),
  STYLE: style,
  SCRIPT: script,
});
await writeFile(pagePath, page);
