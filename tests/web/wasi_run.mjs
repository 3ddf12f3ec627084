// Runs the WebAssembly program under Node's WASI as a command, on the real
// folder it is started in, with this process's standard streams, and exits
// with the program's exit status:
//
//   node wasi_run.mjs PROGRAM.wasm [ARGUMENT...]
//
// One program per process, as on the command line: a WASI program's own
// closing of its standard output closes the host's descriptor, so a process
// cannot run a second one on the same streams.
import { readFileSync } from "node:fs";
import { WASI } from "node:wasi";

const [programPath, ...arguments_] = process.argv.slice(2);
const wasi = new WASI({
  version: "preview1",
  args: ["krestix", ...arguments_],
  env: {},
  preopens: { ".": process.cwd() },
  returnOnExit: true,
});
const program = new WebAssembly.Module(readFileSync(programPath));
process.exitCode = wasi.start(new WebAssembly.Instance(program, wasi.getImportObject()));
