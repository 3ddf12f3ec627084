// Writes the logo table as JSON into a file: runs the table's program
// (logo_table_json.cpp, built for WASI) under Node's WASI with the file as its
// standard output. The file is made only whole: when the program fails, no
// file is left.
//
//   node write_logo_table.mjs LOGO_TABLE_JSON.wasm TABLE.json
import { openSync, readFileSync, renameSync, rmSync } from "node:fs";
import { WASI } from "node:wasi";

const [programPath, tablePath] = process.argv.slice(2);
if (tablePath === undefined) {
  process.stderr.write("usage: node write_logo_table.mjs LOGO_TABLE_JSON.wasm TABLE.json\n");
  process.exit(2);
}
const partPath = `${tablePath}.part`;
// The program closes its standard output itself, and with it this descriptor.
const output = openSync(partPath, "w");
const wasi = new WASI({ version: "preview1", args: ["logo_table_json"], env: {}, stdout: output, returnOnExit: true });
const program = new WebAssembly.Module(readFileSync(programPath));
const status = wasi.start(new WebAssembly.Instance(program, wasi.getImportObject()));
if (status !== 0) {
  rmSync(partPath, { force: true });
  process.stderr.write(`write_logo_table: ${programPath} ended with status ${status}\n`);
  process.exit(1);
}
renameSync(partPath, tablePath);
