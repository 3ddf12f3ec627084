// The page's size budget, which doc/web.md states, held to the built files:
// the test fails when the program, the page or the page compressed with gzip
// (what a visitor downloads) passes its limit, and says by how much.
//
//   KRESTIX_WASM=build/web/krestix.wasm KRESTIX_PAGE=build/web/krestix.html \
//     node --test tests/web/sizes.test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { gzipSync } from "node:zlib";

const PROGRAM = path.resolve(process.env.KRESTIX_WASM ?? "build/web/krestix.wasm");
const PAGE = path.resolve(process.env.KRESTIX_PAGE ?? "build/web/krestix.html");
const KIB = 1024;

describe("the page's size budget", () => {
  const page = readFileSync(PAGE);
  const BUDGET = [
    { name: "the program", limit: 96 * KIB, built: readFileSync(PROGRAM).length },
    { name: "the page", limit: 384 * KIB, built: page.length },
    { name: "the page compressed with gzip", limit: 128 * KIB, built: gzipSync(page, { level: 9 }).length },
  ];
  for (const { name, limit, built } of BUDGET) {
    it(`${name} is at most ${limit / KIB} KiB`, () => {
      assert.ok(
        built <= limit,
        `${name} is ${built.toLocaleString("en")} bytes, ${(built - limit).toLocaleString("en")} over its ` +
          `${limit.toLocaleString("en")}`,
      );
    });
  }
});
