// Makes the page: one HTML file that holds krestix as WebAssembly, the page's
// script with the packages it uses, and its style, so that it needs nothing
// else and works opened straight from disk. The page's Content Security Policy
// allows only its own script and style, by their hashes, and WebAssembly, so
// the browser itself keeps it from making any request.
//
//   node bundle.mjs PROGRAM.wasm PAGE.html VERSION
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

// Returns the page's script: page.js and all it imports in one script, with
// the program's bytes in it in place of the import of "krestix.wasm".
async function bundleScript(esbuild, programPath) {
  const program = {
    name: "krestix-program",
    setup(build) {
      build.onResolve({ filter: /^krestix\.wasm$/ }, () => ({ path: programPath, namespace: "krestix-program" }));
      build.onLoad({ filter: /.*/, namespace: "krestix-program" }, async () => ({
        contents: await readFile(programPath),
        loader: "binary",
      }));
    },
  };
  const result = await esbuild.build({
    absWorkingDir: here,
    entryPoints: ["page.js"],
    bundle: true,
    format: "iife",
    minify: true,
    legalComments: "inline",
    charset: "utf8",
    target: ["chrome100", "firefox100", "safari16"],
    plugins: [program],
    write: false,
    logLevel: "error",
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

const [programPath, pagePath, version] = process.argv.slice(2);
if (version === undefined) {
  fail("usage: node bundle.mjs PROGRAM.wasm PAGE.html VERSION");
}
const esbuild = await loadBundler();
const script = (await bundleScript(esbuild, path.resolve(programPath))).replaceAll("</script", "<\\/script");
const style = await readFile(path.join(here, "page.css"), "utf8");
const template = await readFile(path.join(here, "page.html"), "utf8");
const page = fill(template, {
  SCRIPT_HASH: hashSource(script),
  STYLE_HASH: hashSource(style),
  VERSION: version,
  STYLE: style,
  SCRIPT: script,
});
await writeFile(pagePath, page);
