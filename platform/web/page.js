// The page: a league chosen or dropped is run through krestix in memory, in a
// worker of the page's own, the screen shows the run, the outcome says what
// it means and what to save, two links hand back the league as the run left
// it and its backup, and a table shows each of the 29 entries before and
// after.
import LOGO_TABLE from "logo-table.json";
import workerScript from "krestix-worker";
import { drawScreen, newTerminal, settled } from "./screen.js";

const screen = document.getElementById("screen");
const outcome = document.getElementById("outcome");
const statusLine = document.getElementById("status");
const progress = document.getElementById("progress");
const advice = document.getElementById("advice");
const downloads = document.getElementById("downloads");
const changesBox = document.getElementById("changes-box");
const picker = document.getElementById("league");
const dropZone = document.getElementById("drop-zone");

// The shortest file that holds every entry of the table.
const LEAGUE_LENGTH = Math.max(...LOGO_TABLE.map(({ offset }) => offset)) + 1;

// A league from this size on takes a moment: its run shows its progress.
const PROGRESS_FROM = 8 * 1024 * 1024;

// The first screen, before a league is chosen: what the page does, in lines
// short enough to read whole on a phone's narrow screen.
const WELCOME_LINES = [
  "",
  `                          KRESTIX ${KRESTIX_VERSION}`,
  "",
  "",
  "   This page gives a league file its logo numbers,",
  "   as the krestix command does.",
  "",
  "   1. Drop the league file (NAME.LGE) on the page,",
  "      or choose it above.",
  "   2. krestix copies it to its backup, NAME.BAK, then",
  "      writes 29 logo numbers into the league. This",
  "      screen shows the run as the command shows it.",
  "   3. Save the patched league and its backup with",
  "      the links below.",
  "",
  "   The file is read here, in your browser: nothing is",
  "   uploaded, and the file on your disk is not changed.",
  "",
];

// The addresses of the files behind the links now shown, given back to the
// browser when the links are replaced.
let downloadAddresses = [];

// The runs one after the other: a file dropped during a run waits for it.
let runs = Promise.resolve();

// The worker that runs krestix, started from the page's own script, once.
let worker;

// Returns the worker, started on first use.
function runner() {
  if (worker === undefined) {
    const address = URL.createObjectURL(new Blob([workerScript], { type: "text/javascript" }));
    worker = new Worker(address);
  }
  return worker;
}

// Runs krestix in the worker on file under the name name, with terminal as
// its screen; onChange is called after each text the program writes, and
// with the bytes of the backup written and the league's length as the copy
// goes. Resolves to the exit status and the Map
// of the files that the run's folder holds afterwards, each as its Blob and
// the bytes at the table's offsets (undefined past its end); rejects when
// the program stops in any other way than by exiting.
function runInWorker(name, file, terminal, onChange) {
  const running = runner();
  return new Promise((resolve, reject) => {
    const finish = () => {
      running.removeEventListener("message", listen);
      running.removeEventListener("error", fault);
    };
    const listen = ({ data }) => {
      if (data.kind === "output") {
        terminal.write(data.bytes, () => onChange());
      } else if (data.kind === "progress") {
        onChange(data.done, data.total);
      } else if (data.kind === "end") {
        finish();
        resolve({
          status: data.status,
          files: new Map(data.files.map(([fileName, blob, values]) => [fileName, { blob, values }])),
        });
      } else if (data.kind === "fault") {
        finish();
        reject(new Error(data.message));
      }
    };
    const fault = (event) => {
      finish();
      event.preventDefault();
      worker = undefined;
      reject(new Error(event.message || "the worker could not start"));
    };
    running.addEventListener("message", listen);
    running.addEventListener("error", fault);
    running.postMessage({ name, file, offsets: LOGO_TABLE.map(({ offset }) => offset) });
  });
}

// Draws lines of text on the screen, as a fresh terminal shows them.
async function showText(lines) {
  const terminal = newTerminal();
  try {
    terminal.write(lines.join("\n"));
    await settled(terminal);
    drawScreen(screen, terminal);
  } finally {
    terminal.dispose();
  }
}

// Takes away the links of the last run and gives their files back.
function clearDownloads() {
  for (const address of downloadAddresses) {
    URL.revokeObjectURL(address);
  }
  downloadAddresses = [];
  downloads.replaceChildren();
}

// Takes away all that the last run left: its advice, links and table.
function clearOutcome() {
  clearDownloads();
  advice.textContent = "";
  progress.hidden = true;
  changesBox.replaceChildren();
}

// Adds a link that saves blob as a file called name.
function offerDownload(name, blob) {
  const address = URL.createObjectURL(blob);
  downloadAddresses.push(address);
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.textContent = `Save ${name}`;
  downloads.append(link);
}

// Returns name as the program sees it: its UTF-8 form read back, so that a
// name the browser holds with a broken character is the same name in the
// page's folder and in the program's texts.
function asProgramSees(name) {
  return new TextDecoder().decode(new TextEncoder().encode(name));
}

// Returns the byte at each entry's offset in bytes, undefined past the end.
function entryValues(bytes) {
  return LOGO_TABLE.map(({ offset }) => (offset < bytes.length ? bytes[offset] : undefined));
}

// Returns a table row of the cells' texts, the first one its header.
function tableRow(texts, cellTag) {
  const row = document.createElement("tr");
  texts.forEach((text, index) => {
    const cell = document.createElement(index === 0 && cellTag === "td" ? "th" : cellTag);
    if (index === 0 && cellTag === "td") {
      cell.scope = "row";
    }
    cell.textContent = text;
    row.append(cell);
  });
  return row;
}

// Shows the table of the 29 entries: each one's name and offset, the value
// before and after (after is undefined for a run that wrote nothing), and
// whether it was written, already right, or lies past the end of the file.
function showChanges(caption, before, after) {
  const table = document.createElement("table");
  table.id = "changes";
  table.createCaption().textContent = caption;
  const head = table.createTHead();
  head.append(tableRow(["Entry", "Offset", "Before", "After", "Note"], "th"));
  const body = table.createTBody();
  LOGO_TABLE.forEach(({ offset, logo, label }, index) => {
    const old = before[index];
    const now = after === undefined ? old : after[index];
    let note;
    if (old === undefined) {
      note = "past the end of the file";
    } else if (old === logo) {
      note = "unchanged: already right";
    } else if (now === logo) {
      note = "written";
    } else {
      note = "not written";
    }
    const row = tableRow([label.trimEnd(), String(offset), old ?? "–", now ?? "–", note].map(String), "td");
    row.className = old === logo ? "unchanged" : "";
    body.append(row);
  });
  const box = document.createElement("div");
  box.className = "table-box";
  box.append(table);
  changesBox.replaceChildren(box);
}

// Returns the advice for the outcome of a run on league, of length bytes,
// that ended with status, with backup the backup's name.
function adviceFor(status, league, backup, length) {
  const untouched = `The file on your disk is unchanged, and there is nothing to save.`;
  if (status === 0) {
    return `All 29 logo numbers are written. Save both files into the league's folder: ${league} is the ` +
      `patched league, ${backup} its backup, the league exactly as it was before. Until you save ${league}, ` +
      `the file on your disk is unchanged.`;
  }
  if (status === 2) {
    return `Nothing was done: the screen says why. ${untouched}`;
  }
  if (length < LEAGUE_LENGTH) {
    return `${league} is too short to be a league: a league has at least ${LEAGUE_LENGTH} bytes, and this ` +
      `file has ${length}. ${untouched}`;
  }
  if (status === 3) {
    return `The run stopped after it began writing, so the patched league is not offered. ${untouched}`;
  }
  return `The league was not changed: the screen says why. ${untouched}`;
}

// Shows that a run has ended: counts it, and brings the outcome into view
// with the focus on it, unless the user has moved the focus elsewhere since
// focusAtStart.
function ended(focusAtStart, startedAt, detail) {
  progress.hidden = true;
  statusLine.dataset.runs = String(Number(statusLine.dataset.runs ?? 0) + 1);
  performance.measure("krestix run", { start: startedAt, end: performance.now(), detail });
  const focused = document.activeElement;
  if (focused === focusAtStart || focused === null || focused === document.body) {
    statusLine.focus({ preventScroll: true });
    outcome.scrollIntoView({ block: "nearest" });
  }
}

// Runs krestix on file and shows the outcome. When the run wrote all 29
// entries, links hand back the league as the run left it and its backup;
// the league the user chose stays on their disk as it was.
async function runOnFile(file, focusAtStart) {
  const startedAt = performance.now();
  const league = asProgramSees(file.name);
  clearOutcome();
  statusLine.textContent = `Running krestix on ${league}…`;
  const length = file.size;
  let before;
  try {
    before = entryValues(new Uint8Array(await file.slice(0, LEAGUE_LENGTH).arrayBuffer()));
  } catch (error) {
    statusLine.textContent = `${league} cannot be read: ${error.message}`;
    advice.textContent = "The file on your disk is unchanged.";
    ended(focusAtStart, startedAt, { league, bytes: 0 });
    return;
  }
  if (length >= LEAGUE_LENGTH && LOGO_TABLE.every(({ logo }, index) => before[index] === logo)) {
    await showText(["", `   ${league} already has these logo numbers.`, "",
      "   Nothing needs doing: krestix did not run,", "   and there is nothing to save."]);
    statusLine.textContent = `${league} already has these logo numbers: nothing needs doing.`;
    advice.textContent = `All 29 entries already hold their logo numbers, so krestix did not run and there is ` +
      `nothing to save. The file on your disk is unchanged; a backup saved from an earlier run is still the ` +
      `league as it was before.`;
    showChanges(`What ${league} holds`, before, undefined);
    ended(focusAtStart, startedAt, { league, bytes: length });
    return;
  }
  if (length >= PROGRESS_FROM) {
    progress.value = 0;
    progress.textContent = "0%";
    progress.hidden = false;
  }
  const terminal = newTerminal();
  drawScreen(screen, terminal);
  // The screen of a league that takes a moment is drawn again at most once a
  // frame while the run goes on; a quick run's, once at its end, so that a
  // screen reader hears the screen once.
  let drawing = false;
  let running = true;
  const onChange = (done, total) => {
    if (done !== undefined) {
      progress.value = Math.round((100 * done) / total);
      progress.textContent = `${progress.value}%`;
    }
    if (!drawing && length >= PROGRESS_FROM) {
      drawing = true;
      requestAnimationFrame(() => {
        drawing = false;
        if (running) {
          drawScreen(screen, terminal);
        }
      });
    }
  };
  let result;
  try {
    result = await runInWorker(league, file, terminal, onChange);
    await settled(terminal);
    drawScreen(screen, terminal);
  } catch (error) {
    statusLine.textContent = `krestix stopped unexpectedly: ${error.message}`;
    advice.textContent = "The file on your disk is unchanged, and there is nothing to save.";
    ended(focusAtStart, startedAt, { league, bytes: length });
    return;
  } finally {
    running = false;
    terminal.dispose();
  }
  const backup = [...result.files.keys()].find((name) => name !== league);
  const patched = result.files.get(league);
  const saved = result.files.get(backup);
  statusLine.textContent = `exit status ${result.status}`;
  advice.textContent = adviceFor(result.status, league, backup, length);
  if (result.status === 0 && backup !== undefined) {
    offerDownload(league, patched.blob);
    offerDownload(backup, saved.blob);
  }
  if (backup !== undefined) {
    const caption = result.status === 0 ? `What the run wrote into ${league}` :
      `What the run wrote into its copy of ${league} in the page, which is not offered`;
    showChanges(caption, before, patched.values);
  }
  ended(focusAtStart, startedAt, { league, bytes: length });
}

// Refuses files dropped together, taking away all that the last run left.
async function refuseFiles() {
  clearOutcome();
  statusLine.textContent = "Drop one league file at a time.";
  await showText(WELCOME_LINES);
}

// Runs krestix on the one file in files, after any run still going; more
// than one file is refused.
function chooseFiles(files) {
  if (files.length === 0) {
    return;
  }
  const focusAtStart = document.activeElement;
  runs = runs.then(() => (files.length > 1 ? refuseFiles() : runOnFile(files[0], focusAtStart)));
}

picker.addEventListener("change", () => {
  const files = [...picker.files];
  picker.value = "";
  chooseFiles(files);
});

// A file dropped anywhere on the page is the league, so that a drop beside
// the box never makes the browser open the file in place of the page.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  dropZone.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) {
    dropZone.classList.remove("dragging");
  }
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dropZone.classList.remove("dragging");
  chooseFiles([...event.dataTransfer.files]);
});

// Before a league is chosen the screen says what the page does; the worker
// starts meanwhile, so that the first run finds the program compiled.
runs = runs.then(() => showText(WELCOME_LINES));
try {
  runner();
} catch (error) {
  statusLine.textContent = `krestix stopped unexpectedly: ${error.message}`;
}
