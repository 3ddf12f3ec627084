// The page: a league chosen or dropped is run through krestix in memory, in a
// worker of the page's own, the screen shows the run, the outcome says first
// in words what happened and what to do, two links hand back the league as
// the run left it and its backup, with the SHA-256 of each, and a table shows
// each entry of the logo table before and after.
import LOGO_TABLE from "logo-table.json";
import workerScript from "krestix-worker";
import { drawScreen, newTerminal, settled } from "./screen.js";

const screen = document.getElementById("screen");
const outcome = document.getElementById("outcome");
const statusLine = document.getElementById("status");
const runProgress = document.getElementById("run-progress");
const progress = document.getElementById("progress");
const progressLabel = document.getElementById("progress-label");
const advice = document.getElementById("advice");
const downloads = document.getElementById("downloads");
const exitStatus = document.getElementById("exit-status");
const checksums = document.getElementById("checksums");
const chosen = document.getElementById("chosen");
const changesBox = document.getElementById("changes-box");
const picker = document.getElementById("league");
const dropZone = document.getElementById("drop-zone");

// The shortest file that holds every entry of the table.
const LEAGUE_LENGTH = Math.max(...LOGO_TABLE.map(({ offset }) => offset)) + 1;

// The count of the table's entries, for the texts that name it.
const ENTRIES = LOGO_TABLE.length;

// A league from this size on takes a moment: its run shows its progress.
const PROGRESS_FROM = 8 * 1024 * 1024;

// What each step of a run is doing, for the progress bar's label.
const STEP_NAMES = {
  read: "reading the file",
  copy: "copying it to its backup",
  checksums: "taking the checksums",
  files: "making the files for saving",
};

// What each exit status means, as the command line gives it.
const STATUS_MEANINGS = [
  `all ${ENTRIES} bytes were written`,
  "the league was not changed",
  "the name was refused and nothing was done",
  "the run stopped after it began writing",
];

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
  `      writes ${ENTRIES} logo numbers into the league. This`,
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

// The address of the worker's script, made from the page's own script once.
let workerAddress;

// The worker that runs the next league.
let worker;

// Returns the worker, started on first use.
function runner() {
  if (worker === undefined) {
    workerAddress ??= URL.createObjectURL(new Blob([workerScript], { type: "text/javascript" }));
    worker = new Worker(workerAddress);
  }
  return worker;
}

// Ends the worker of a run that has ended, so that the memory it read the
// league into is given back at once, and starts the next one, so that the
// next run finds the program compiled.
function retire(running) {
  running.terminate();
  if (worker === running) {
    worker = undefined;
  }
  try {
    runner();
  } catch {
    // The next run starts it again, and says so when it cannot.
  }
}

// Runs krestix in the worker on file under the name name, with terminal as
// its screen; onChange is called after each text the program writes, and
// with the step, the work done and the whole run's work as the run goes.
// Resolves to the exit status and the Map of the files that the run's folder
// holds afterwards, each with the bytes at the table's offsets (undefined
// past its end), and after exit status 0 its Blob and SHA-256; rejects when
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
        onChange(data.step, data.done, data.total);
      } else if (data.kind === "end") {
        finish();
        retire(running);
        resolve({
          status: data.status,
          files: new Map(data.files.map((record) => [record.name, record])),
        });
      } else if (data.kind === "fault") {
        finish();
        retire(running);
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

// Shows or hides the progress bar of the run.
function showProgress(shown) {
  runProgress.hidden = !shown;
  progress.hidden = !shown;
}

// Takes away all that the last run left: its advice, links, checksums, exit
// status and table.
function clearOutcome() {
  clearDownloads();
  advice.textContent = "";
  exitStatus.textContent = "";
  showProgress(false);
  checksums.replaceChildren();
  changesBox.replaceChildren();
}

// Shows the SHA-256 of each file offered, named by its name, in full, and
// how to take the same of a saved file.
function showChecksums(sums) {
  const heading = document.createElement("h2");
  heading.textContent = "SHA-256 checksums";
  const list = document.createElement("dl");
  for (const { name, role, sum } of sums) {
    const term = document.createElement("dt");
    const named = document.createElement("code");
    named.textContent = name;
    term.append(named, `, ${role}:`);
    const value = document.createElement("dd");
    const digits = document.createElement("code");
    digits.className = "sum";
    digits.dataset.file = name;
    digits.textContent = sum;
    value.append(digits);
    list.append(term, value);
  }
  const how = document.createElement("p");
  const [first] = sums;
  const command = (text) => {
    const code = document.createElement("code");
    code.textContent = text;
    return code;
  };
  how.append(
    "To check a file you saved, take its SHA-256 in the folder you saved it to and compare: ",
    command(`sha256sum ${first.name}`),
    " on Linux, ",
    command(`shasum -a 256 ${first.name}`),
    " on a Mac, ",
    command(`Get-FileHash ${first.name}`),
    " in PowerShell on Windows (it shows the same digits in capitals). Your file as it is on the disk has the " +
      "backup's checksum until you save over it.",
  );
  checksums.replaceChildren(heading, list, how);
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

// Shows the table of the entries: each one's name and offset, the value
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
  // The box scrolls sideways in a narrow window, so the keyboard can reach it.
  const box = document.createElement("div");
  box.className = "table-box";
  box.tabIndex = 0;
  box.setAttribute("role", "region");
  box.setAttribute("aria-label", `The ${ENTRIES} entries`);
  box.append(table);
  changesBox.replaceChildren(box);
}

// Returns the outcome of a run on league, of length bytes, that ended with
// status, with backup the backup's name: its first line, which says in words
// what happened and what to do, and the advice under it.
function outcomeFor(status, league, backup, length) {
  const unchanged = "Nothing to save; the file on your disk is unchanged.";
  if (status === 0) {
    return [
      `Done: all ${ENTRIES} logo numbers are written. Save both files into the league's folder.`,
      `Save both files with the links below: ${league} is the patched league, ${backup} its backup, the ` +
        `league exactly as it was before. Until you save ${league}, the file on your disk is unchanged.`,
    ];
  }
  if (status === 2) {
    return [
      `Nothing was done: krestix cannot take this file's name. ${unchanged}`,
      "The screen says why. Give the file another name and choose it again.",
    ];
  }
  if (length < LEAGUE_LENGTH) {
    return [
      `This file is too short to be a league (a league has at least ${LEAGUE_LENGTH.toLocaleString("en")} ` +
        `bytes). ${unchanged}`,
      `${league} is too short to be a league: it has ${length.toLocaleString("en")} bytes, and the last of ` +
        `the ${ENTRIES} entries is at offset ${LEAGUE_LENGTH - 1}. The screen shows the run as the command line ` +
        "gives it: krestix stopped at the first entry past the end, and asks to restore the league, which here means " +
        "its copy in this page, and that is not offered. The file on your disk needs no restore.",
    ];
  }
  if (status === 3) {
    return [
      `The run stopped after it began writing. ${unchanged}`,
      "The screen says where it stopped. The copy in this page's memory is not offered.",
    ];
  }
  return [`The league could not be copied or opened, so nothing was written. ${unchanged}`, "The screen says why."];
}

// Says after the outcome which exit status the command line would give, and
// what that status means.
function showExitStatus(status) {
  const meaning = STATUS_MEANINGS[status];
  exitStatus.textContent = `Exit status ${status}, as the krestix command gives it` +
    (meaning === undefined ? "." : `: ${meaning}.`);
}

// Names the file of the run now going or last ended beside the chooser, and
// gives the chooser that file, so that it names the same one.
function nameChosenFile(file, ended) {
  chosen.textContent = `${ended ? "Last file chosen" : "Running on"}: ${file.name}`;
  try {
    const transfer = new DataTransfer();
    transfer.items.add(file);
    picker.files = transfer.files;
  } catch {
    // A browser that cannot give an input a file still names it above.
  }
}

// Scrolls the page by as little as brings the outcome into view, or, where
// it is taller than the window, its first line to the top.
function bringOutcomeIntoView() {
  const { top, bottom } = outcome.getBoundingClientRect();
  if (bottom - top > innerHeight || top < 0) {
    scrollBy(0, top);
  } else if (bottom > innerHeight) {
    scrollBy(0, bottom - innerHeight);
  }
}

// Shows that a run on file has ended: names the file, counts the run, and
// brings the outcome into view with the focus on it, unless the user has
// moved the focus elsewhere since focusAtStart.
function ended(focusAtStart, startedAt, detail, file) {
  showProgress(false);
  nameChosenFile(file, true);
  statusLine.dataset.runs = String(Number(statusLine.dataset.runs ?? 0) + 1);
  performance.measure("krestix run", { start: startedAt, end: performance.now(), detail });
  const focused = document.activeElement;
  if (focused === focusAtStart || focused === null || focused === document.body) {
    statusLine.focus({ preventScroll: true });
    bringOutcomeIntoView();
  }
}

// Runs krestix on file and shows the outcome. When the run wrote all the
// entries, links hand back the league as the run left it and its backup;
// the league the user chose stays on their disk as it was.
async function runOnFile(file, focusAtStart) {
  const startedAt = performance.now();
  const league = asProgramSees(file.name);
  clearOutcome();
  nameChosenFile(file, false);
  statusLine.textContent = `Running krestix on ${league}…`;
  const length = file.size;
  if (length >= PROGRESS_FROM) {
    progress.value = 0;
    progress.textContent = "0%";
    progressLabel.textContent = `Running krestix on ${league}: ${STEP_NAMES.read}`;
    showProgress(true);
  }
  let before;
  try {
    before = entryValues(new Uint8Array(await file.slice(0, LEAGUE_LENGTH).arrayBuffer()));
  } catch (error) {
    statusLine.textContent = `${league} cannot be read: ${error.message}`;
    advice.textContent = "The file on your disk is unchanged.";
    ended(focusAtStart, startedAt, { league, bytes: 0 }, file);
    return;
  }
  if (length >= LEAGUE_LENGTH && LOGO_TABLE.every(({ logo }, index) => before[index] === logo)) {
    await showText(["", `   ${league} already has these logo numbers.`, "",
      "   Nothing needs doing: krestix did not run,", "   and there is nothing to save."]);
    statusLine.textContent = `${league} already has these logo numbers: nothing needs doing.`;
    advice.textContent = `All ${ENTRIES} entries already hold their logo numbers, so krestix did not run and there ` +
      `is nothing to save. The file on your disk is unchanged; a backup saved from an earlier run is still the ` +
      `league as it was before.`;
    showChanges(`What ${league} holds`, before, undefined);
    ended(focusAtStart, startedAt, { league, bytes: length }, file);
    return;
  }
  const terminal = newTerminal();
  drawScreen(screen, terminal);
  // The screen of a league that takes a moment is drawn again at most once a
  // frame while the run goes on; a quick run's, once at its end, so that a
  // screen reader hears the screen once.
  let drawing = false;
  let running = true;
  const onChange = (step, done, total) => {
    if (step !== undefined) {
      progress.value = Math.round((100 * done) / total);
      progress.textContent = `${progress.value}%`;
      progressLabel.textContent = `Running krestix on ${league}: ${STEP_NAMES[step]}`;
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
    ended(focusAtStart, startedAt, { league, bytes: length }, file);
    return;
  } finally {
    running = false;
    terminal.dispose();
  }
  const backup = [...result.files.keys()].find((name) => name !== league);
  const patched = result.files.get(league);
  const saved = result.files.get(backup);
  [statusLine.textContent, advice.textContent] = outcomeFor(result.status, league, backup, length);
  if (result.status === 0 && backup !== undefined) {
    offerDownload(league, patched.blob);
    offerDownload(backup, saved.blob);
    showChecksums([
      { name: league, role: "the patched league", sum: patched.sha256 },
      { name: backup, role: "its backup, the league as you chose it", sum: saved.sha256 },
    ]);
  }
  showExitStatus(result.status);
  if (backup !== undefined) {
    const caption = result.status === 0 ? `What the run wrote into ${league}` :
      `What the run wrote into its copy of ${league} in the page, which is not offered`;
    showChanges(caption, before, patched.values);
  }
  ended(focusAtStart, startedAt, { league, bytes: length }, file);
}

// Refuses files dropped together, taking away all that the last run left.
async function refuseFiles() {
  clearOutcome();
  chosen.textContent = "";
  picker.value = "";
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

// The chooser keeps naming the file of the last run. A click empties it first,
// so that choosing the same file again is a change too, and a choice given up
// gives it back.
let keptChoice = null;
picker.addEventListener("click", () => {
  keptChoice = picker.files;
  picker.value = "";
});
picker.addEventListener("cancel", () => {
  if (keptChoice !== null) {
    picker.files = keptChoice;
  }
});
picker.addEventListener("change", () => {
  keptChoice = null;
  chooseFiles([...picker.files]);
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
