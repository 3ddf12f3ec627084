// The sizes that doc/web.md gives for the program and the page, held to the
// built files: the test fails when a figure there is off by more than 2%, and
// says what it should be.
//
//   KRESTIX_WASM=build/web/krestix.wasm KRESTIX_PAGE=build/web/krestix.html \
//     KRESTIX_DOC=doc/web.md node --test tests/web/sizes.test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { gzipSync } from "node:zlib";

const PROGRAM = path.resolve(process.env.KRESTIX_WASM ?? "build/web/krestix.wasm");
const PAGE = path.resolve(process.env.KRESTIX_PAGE ?? "build/web/krestix.html");
const DOC = path.resolve(process.env.KRESTIX_DOC ?? "doc/web.md");
const MARGIN = 0.02;

// The figure that follows words in text, as a number: "the page is 1,234 bytes" gives 1234.
function figureAfter(text, words) {
  const match = new RegExp(`${words} ([\\d,]+) bytes`).exec(text.replace(/\s+/g, " "));
  assert.ok(match, `doc/web.md says "${words} N bytes"`);
  return Number(match[1].replaceAll(",", ""));
}

describe("the sizes in doc/web.md", () => {
  const text = readFileSync(DOC, "utf8");
  const page = readFileSync(PAGE);
  const SIZES = [
    { words: "the program is", built: readFileSync(PROGRAM).length },
    { words: "the page", built: page.length },
    { words: "compressed with gzip to", built: gzipSync(page, { level: 9 }).length },
  ];
  for (const { words, built } of SIZES) {
    it(`"${words} N bytes" is within ${MARGIN * 100}% of the built file's ${built.toLocaleString("en")}`, () => {
      const written = figureAfter(text, words);

      assert.ok(
        Math.abs(written - built) <= built * MARGIN,
        `doc/web.md says ${written.toLocaleString("en")}; the built file is ${built.toLocaleString("en")} bytes`,
      );
    });
  }
});
