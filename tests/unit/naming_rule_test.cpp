// The naming rule in the process: the league's and the backup's names from a
// command line's argument or a chosen file's name, over what stands in the
// in-memory folder, with the case of the extensions and the limits.
#include <ostream>
#include <string>
#include <vector>

#include "console/output.h"
#include "patch/naming_rule.h"
#include "patch/process.h"
#include "unit.h"

namespace krestix_unit {
namespace {

// The refusals, byte for byte.
const std::string LONG_ARGUMENT = "krestix: the league name is longer than 75 bytes; run krestix from the league's "
                                  "folder and give the league's name alone (cd FOLDER, then krestix NAME)\n";
// Expected where the stem before the extension is too long, even when the whole name is too: 76
// bytes and .lge make 80, over both limits, yet the stem is what is reported.
const std::string LONG_LEAGUE_FILE_NAME = "krestix: the league name is longer than 75 bytes; give the file a shorter "
                                          "name\n";
const std::string LONG_FILE_NAME = "krestix: the file name is longer than 79 bytes; give the file a shorter name\n";
const std::string OWN_BACKUP = "krestix: a league that ends in .BAK would be its own backup; rename it first\n";

struct NamingCase {
    const char* name;
    // An argument is a prefix that gets .LGE and .BAK, unless a standing file shows it to be a
    // whole name; a file name is the league's name as it stands, and only its last extension
    // changes for the backup.
    NameSource source;
    std::string text;
    std::vector<std::string> standing; // the files in the folder
    bool taken;
    std::string league; // the names made, when taken
    std::string backup;
    std::string refusal; // the error stream, when refused
};

// The longest prefix taken: with a four-byte extension it makes a name of 79 bytes, the limit for
// a whole file name too.
const std::string PREFIX_75(75, 'n');
const std::string PREFIX_76(76, 'n');

// GLIX.LGE as an argument reads three ways: with GLIX.LGE.LGE standing it is a prefix, even beside
// a GLIX.LGE; with GLIX.LGE alone it is the league itself; with neither it is a prefix again. The
// backup's extension copies the case letter by letter, so .lGe gives .bAk. A backup that stands
// without its league is enough to make the argument a whole name, as g.Bak does for g.Lge. A file
// name without an extension gets .BAK in upper case.
const NamingCase NAMING_CASES[] = {
    {"plain_prefix", NameSource::argument, "GLIX", {}, true, "GLIX.LGE", "GLIX.BAK", ""},
    {"prefix_with_folders", NameSource::argument, "saves/GLIX/GLIXLGE", {}, true, "saves/GLIX/GLIXLGE.LGE",
     "saves/GLIX/GLIXLGE.BAK", ""},
    {"backslashes_are_bytes", NameSource::argument, "\\LEAGUES\\GLIX\\GLIXLGE", {}, true,
     "\\LEAGUES\\GLIX\\GLIXLGE.LGE", "\\LEAGUES\\GLIX\\GLIXLGE.BAK", ""},
    {"lower_case_prefix_keeps_upper_extensions", NameSource::argument, "glix", {"glix.lge"}, true, "glix.LGE",
     "glix.BAK", ""},
    {"own_file_name_as_tab_completion_gives_it", NameSource::argument, "GLIX.LGE", {"GLIX.LGE"}, true, "GLIX.LGE",
     "GLIX.BAK", ""},
    {"own_file_name_in_lower_case", NameSource::argument, "g.lge", {"g.lge"}, true, "g.lge", "g.bak", ""},
    {"own_file_name_in_mixed_case", NameSource::argument, "G.lGe", {"G.lGe"}, true, "G.lGe", "G.bAk", ""},
    {"gone_league_named_by_its_backup", NameSource::argument, "g.Lge", {"g.Bak"}, true, "g.Lge", "g.Bak", ""},
    {"league_whose_prefix_ends_in_lge", NameSource::argument, "GLIX.LGE", {"GLIX.LGE.LGE", "GLIX.LGE"}, true,
     "GLIX.LGE.LGE", "GLIX.LGE.BAK", ""},
    {"nothing_there_appends_the_extensions", NameSource::argument, "GLIX.LGE", {}, true, "GLIX.LGE.LGE",
     "GLIX.LGE.BAK", ""},
    {"other_extension_is_part_of_the_prefix", NameSource::argument, "GLIX.TXT", {"GLIX.TXT"}, true, "GLIX.TXT.LGE",
     "GLIX.TXT.BAK", ""},
    {"prefix_of_75_bytes", NameSource::argument, PREFIX_75, {}, true, PREFIX_75 + ".LGE", PREFIX_75 + ".BAK", ""},
    {"prefix_of_76_bytes", NameSource::argument, PREFIX_76, {}, false, "", "", LONG_ARGUMENT},
    {"file_name_upper_case", NameSource::file_name, "GLIX.LGE", {}, true, "GLIX.LGE", "GLIX.BAK", ""},
    {"file_name_lower_case_takes_a_lower_backup", NameSource::file_name, "glix.lge", {}, true, "glix.lge",
     "glix.bak", ""},
    {"file_name_of_another_extension", NameSource::file_name, "league.dat", {}, true, "league.dat", "league.bak", ""},
    {"file_name_without_extension", NameSource::file_name, "league", {}, true, "league", "league.BAK", ""},
    {"file_name_with_two_dots", NameSource::file_name, "a.b.lge", {}, true, "a.b.lge", "a.b.bak", ""},
    {"file_name_ending_in_bak", NameSource::file_name, "GLIX.BAK", {}, false, "", "", OWN_BACKUP},
    {"file_name_ending_in_bak_lower_case", NameSource::file_name, "glix.bak", {}, false, "", "", OWN_BACKUP},
    {"file_name_with_a_longer_bak_extension", NameSource::file_name, "glix.bak2", {}, true, "glix.bak2", "glix.bak",
     ""},
    {"file_name_stem_of_75_bytes", NameSource::file_name, PREFIX_75 + ".lge", {}, true, PREFIX_75 + ".lge",
     PREFIX_75 + ".bak", ""},
    {"file_name_stem_of_76_bytes", NameSource::file_name, PREFIX_76 + ".lge", {}, false, "", "",
     LONG_LEAGUE_FILE_NAME},
    {"file_name_of_79_bytes", NameSource::file_name, "n." + std::string(77, 'x'), {}, true, "n." + std::string(77, 'x'),
     "n.bak", ""},
    {"file_name_of_80_bytes", NameSource::file_name, "n." + std::string(78, 'x'), {}, false, "", "", LONG_FILE_NAME},
};

class NamingRule : public InMemory, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingRule, MakesBothNamesOrRefuses)
{
    const NamingCase& naming = GetParam();
    for (const std::string& name : naming.standing) {
        // Each standing file gets the same bytes, so the rows differ by names alone.
        memory_platform::put_file(name, league());
    }
    // Known names go in first, so that a refusal can be seen to leave both alone; the empty names
    // from SetUp would not tell that from a refusal that clears them.
    name_files("UNTOUCHED");
    ::testing::internal::CaptureStderr();
    // Only this call runs under the capture, so the text compared below is its refusal alone, and
    // an accepted name must write nothing.
    const bool taken = name_league_files(naming.text.c_str(), naming.source);
    const std::string refusal = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(taken, naming.taken);
    EXPECT_EQ(refusal, naming.refusal);
    // A refused row must still find the names that name_files put here, extensions included.
    EXPECT_EQ(std::string(league_name), naming.taken ? naming.league : "UNTOUCHED.LGE");
    EXPECT_EQ(std::string(backup_name), naming.taken ? naming.backup : "UNTOUCHED.BAK");
    EXPECT_EQ(memory_platform::names().size(), naming.standing.size()) << "the naming rule makes no file";
}

// A case is shown by its name, not by its bytes.
void PrintTo(const NamingCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Texts, NamingRule, ::testing::ValuesIn(NAMING_CASES), krestix_test::name_of<NamingCase>);

} // namespace
} // namespace krestix_unit
