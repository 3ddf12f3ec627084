// The naming rule of the program (patch/naming_rule.cpp) for a league given
// by its own file name, for the page's own use before and beside a run: to
// find a league's backup in a granted folder, and to tell a league and its
// backup chosen together. The tests hold it to the program's own.

// Returns the name of the backup of the league file name, by the program's
// own rule: the extension replaced by ".BAK", or ".BAK" appended, each letter
// in the case of the extension's letter at its place, and where it has none,
// lower case when all its letters are.
export function backupNameOf(name) {
  const dot = name.lastIndexOf(".");
  const stem = dot < 0 ? name : name.slice(0, dot);
  const extension = dot < 0 ? "" : name.slice(dot);
  const lowerElsewhere = /[a-z]/.test(extension) && !/[A-Z]/.test(extension);
  const letters = [..."BAK"].map((letter, index) => {
    const own = extension[index + 1] ?? "";
    return /[a-z]/.test(own) || (!/[A-Z]/.test(own) && lowerElsewhere) ? letter.toLowerCase() : letter;
  });
  return `${stem}.${letters.join("")}`;
}
