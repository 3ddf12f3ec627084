// The page: a league chosen or dropped is run through krestix in memory, the
// screen shows the run, the status line gives its exit status, and two links
// hand back the league as the run left it and its backup.
import { runKrestix } from "./run.js";
import { drawScreen, newTerminal, settled } from "./screen.js";

const screen = document.getElementById("screen");
const statusLine = document.getElementById("status");
const advice = document.getElementById("advice");
const downloads = document.getElementById("downloads");
const picker = document.getElementById("league");
const dropZone = document.getElementById("drop-zone");

// The addresses of the files behind the links now shown, given back to the
// browser when the links are replaced.
let downloadAddresses = [];

// The runs one after the other: a file dropped during a run waits for it.
let runs = Promise.resolve();

// What each exit status means for the user, given the league's file name and
// its backup's.
const ADVICE = new Map([
  [0, (league, backup) => `All 29 logo numbers are written. Save both files: ${league} is the patched league, ` +
    `${backup} its backup, the league exactly as it was before.`],
  [1, () => "The league was not changed."],
  [2, () => "Nothing was done: the screen says why."],
  [3, (league, backup) => `The run stopped after it began writing, so ${league} may be partly changed. Save ` +
    `${backup}: it holds the league exactly as it was before the run, and is the file to use in its place.`],
]);

// Runs krestix with arguments on the files in contents (name to bytes) on a
// fresh screen, draws the screen as the run left it, and resolves to the exit
// status and the files afterwards.
async function runOnScreen(arguments_, contents) {
  const terminal = newTerminal();
  try {
    const result = await runKrestix(arguments_, contents, terminal);
    await settled(terminal);
    drawScreen(screen, terminal);
    return result;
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

// Adds a link that saves bytes as a file called name.
function offerDownload(name, bytes) {
  const address = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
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

// Runs krestix on file and shows the outcome. When the run made a backup,
// links hand back the league as the run left it and the backup; the league
// the user chose stays on their disk as it was.
async function runOnFile(file) {
  const league = asProgramSees(file.name);
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    statusLine.textContent = `${league} cannot be read: ${error.message}`;
    return;
  }
  let result;
  try {
    result = await runOnScreen(["krestix", league], new Map([[league, bytes]]));
  } catch (error) {
    statusLine.textContent = `krestix stopped unexpectedly: ${error}`;
    return;
  }
  const backup = [...result.files.keys()].find((name) => name !== league);
  statusLine.textContent = `exit status ${result.status}`;
  statusLine.dataset.runs = String(Number(statusLine.dataset.runs ?? 0) + 1);
  advice.textContent = ADVICE.get(result.status)?.(league, backup) ?? "";
  if (backup !== undefined) {
    offerDownload(league, result.files.get(league));
    offerDownload(backup, result.files.get(backup));
  }
}

// Runs krestix on the one file in files, after any run still going.
function chooseFiles(files) {
  if (files.length === 0) {
    return;
  }
  if (files.length > 1) {
    statusLine.textContent = "Drop one league file at a time.";
    return;
  }
  const [file] = files;
  clearDownloads();
  advice.textContent = "";
  statusLine.textContent = `Running krestix on ${asProgramSees(file.name)}…`;
  runs = runs.then(() => runOnFile(file));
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

// Before a league is chosen the screen shows how krestix is called, as on the
// command line with no argument.
runs = runs
  .then(() => runOnScreen(["krestix"], new Map()))
  .catch((error) => {
    statusLine.textContent = `krestix stopped unexpectedly: ${error}`;
  });
