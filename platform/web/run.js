// One run of krestix, the WebAssembly program, in the page: its folder is an
// in-memory one that holds the league under its own file name, and its
// standard output and error stream both go to the page's terminal, as both go
// to the terminal on the command line.
import { ConsoleStdout, File, OpenFile, PreopenDirectory, WASI } from "@bjorn3/browser_wasi_shim";

// The program, built into the page as its bytes.
import programBytes from "krestix.wasm";

const program = WebAssembly.compile(programBytes);

// Puts into the shim the count of the arguments and the bytes of their UTF-8
// form: the shim's own counts UTF-16 units, too few for a name with letters
// beyond ASCII, and the arguments would overrun the room the program made.
function countArgumentBytes(wasi) {
  wasi.wasiImport.args_sizes_get = (countAddress, sizeAddress) => {
    const memory = new DataView(wasi.inst.exports.memory.buffer);
    const encoder = new TextEncoder();
    const size = wasi.args.reduce((total, argument) => total + encoder.encode(argument).length + 1, 0);
    memory.setUint32(countAddress, wasi.args.length, true);
    memory.setUint32(sizeAddress, size, true);
    return 0;
  };
}

// Runs krestix with arguments (the program's name first) on a folder that
// holds the files in the Map contents (name to bytes), with terminal as its
// screen. Resolves to the exit status and the Map of the files that the
// folder holds afterwards. A program that stops in any other way than by
// exiting (a fault, a trap) rejects with its error.
export async function runKrestix(arguments_, contents, terminal) {
  const folder = new PreopenDirectory(
    ".",
    new Map([...contents].map(([name, bytes]) => [name, new File(bytes)])),
  );
  const screen = new ConsoleStdout((bytes) => terminal.write(bytes));
  const input = new OpenFile(new File(new Uint8Array(0), { readonly: true }));
  const wasi = new WASI(arguments_, [], [input, screen, screen, folder], { debug: false });
  countArgumentBytes(wasi);
  const instance = await WebAssembly.instantiate(await program, { wasi_snapshot_preview1: wasi.wasiImport });
  const status = wasi.start(instance);
  const files = new Map();
  for (const [name, entry] of folder.dir.contents) {
    if (entry instanceof File) {
      files.set(name, entry.data);
    }
  }
  return { status, files };
}
