// The naming rule: how league_name and backup_name are made from what the
// user gives, on the command line and in the page alike.
#pragma once

// What the text handed to name_league_files is.
enum class NameSource {
    // The league's path and prefix, as the command line takes it: the text
    // followed by ".LGE" and ".BAK", or the league's own file name when it
    // ends in ".LGE" and names the league, as tab completion gives it.
    argument,
    // The league's own file name, whatever its extension, as the page takes
    // a chosen file: the backup takes the name with the extension replaced by
    // ".BAK" in the extension's case ("glix.lge" has "glix.bak"), or ".BAK"
    // appended where there is none.
    file_name,
};

// Fills league_name and backup_name from text by the rule of source. Returns
// false, with the reason on the error stream and nothing touched, when text
// cannot be taken: a name too long for the buffers is refused, never cut, and
// a file name that ends in ".BAK" would be its own backup's.
bool name_league_files(const char* text, NameSource source);
