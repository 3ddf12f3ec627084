#include "patch/naming_rule.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/process.h"
#include "platform/files.h"

namespace {

// The longest league name, the text before ".LGE" or ".BAK", that leaves room
// for the extension and the terminator.
constexpr std::size_t MAX_LEAGUE_NAME_LENGTH = NAME_BUFFER_SIZE - sizeof(".LGE");
static_assert(MAX_LEAGUE_NAME_LENGTH == 75);

// The longest file name that fits the name buffers with its terminator.
constexpr std::size_t MAX_FILE_NAME_LENGTH = NAME_BUFFER_SIZE - 1;

// True when text ends in extension (a dot and three letters), in any case.
bool ends_in(const char* text, const char* extension)
{
    const std::size_t length = std::strlen(text);
    const std::size_t extension_length = std::strlen(extension);
    if (length < extension_length) {
        return false;
    }
    const char* tail = text + length - extension_length;
    for (std::size_t index = 0; index < extension_length; ++index) {
        const char upper =
            tail[index] >= 'a' && tail[index] <= 'z' ? static_cast<char>(tail[index] - 'a' + 'A') : tail[index];
        if (upper != extension[index]) {
            return false;
        }
    }
    return true;
}

// Refuses a league name over the limit, with the advice that fits where it came from.
bool refuse_long_name(NameSource source)
{
    print_error(source == NameSource::argument
                    ? "krestix: the league name is longer than 75 bytes; run krestix from the league's folder "
                      "and give the league's name alone (cd FOLDER, then krestix NAME)\n"
                    : "krestix: the league name is longer than 75 bytes; give the file a shorter name\n");
    return false;
}

// Writes into backup the name of the backup of the league file league, which
// ends in ".LGE" in any case: its extension ".BAK" in the case of the
// league's, letter by letter, so that "G.lge" has "G.bak" and never shares
// "G.BAK" with "G.LGE" where case tells names apart.
void name_backup_of_league_file(char (&backup)[NAME_BUFFER_SIZE], const char* league)
{
    const std::size_t stem_length = std::strlen(league) - 4;
    std::snprintf(backup, sizeof backup, "%.*s.BAK", static_cast<int>(stem_length), league);
    for (std::size_t index = 1; index < 4; ++index) {
        const char letter = league[stem_length + index];
        if (letter >= 'a' && letter <= 'z') {
            backup[stem_length + index] = static_cast<char>(backup[stem_length + index] - 'A' + 'a');
        }
    }
}

bool name_from_argument(const char* argument)
{
    if (std::strlen(argument) > MAX_LEAGUE_NAME_LENGTH) {
        return refuse_long_name(NameSource::argument);
    }
    std::snprintf(league_name, sizeof league_name, "%s.LGE", argument);
    std::snprintf(backup_name, sizeof backup_name, "%s.BAK", argument);
    if (!ends_in(argument, ".LGE") || file_exists(league_name)) {
        return true;
    }
    // The league's own file name, as tab completion gives it; or, where the
    // league is gone, the name of the league that its backup stands for.
    char backup_of_file[NAME_BUFFER_SIZE];
    name_backup_of_league_file(backup_of_file, argument);
    if (file_exists(argument) || file_exists(backup_of_file)) {
        std::snprintf(league_name, sizeof league_name, "%s", argument);
        std::snprintf(backup_name, sizeof backup_name, "%s", backup_of_file);
    }
    return true;
}

bool name_from_file_name(const char* file_name)
{
    const char* extension = std::strrchr(file_name, '.');
    const std::size_t file_name_length = std::strlen(file_name);
    const std::size_t stem_length =
        extension != nullptr ? static_cast<std::size_t>(extension - file_name) : file_name_length;
    if (stem_length > MAX_LEAGUE_NAME_LENGTH) {
        return refuse_long_name(NameSource::file_name);
    }
    if (file_name_length > MAX_FILE_NAME_LENGTH) {
        print_error("krestix: the file name is longer than 79 bytes; give the file a shorter name\n");
        return false;
    }
    if (extension != nullptr && ends_in(extension, ".BAK") && std::strlen(extension) == 4) {
        print_error("krestix: a league that ends in .BAK would be its own backup; rename it first\n");
        return false;
    }
    std::snprintf(league_name, sizeof league_name, "%s", file_name);
    std::snprintf(backup_name, sizeof backup_name, "%.*s.BAK", static_cast<int>(stem_length), file_name);
    return true;
}

} // namespace

bool name_league_files(const char* text, NameSource source)
{
    return source == NameSource::argument ? name_from_argument(text) : name_from_file_name(text);
}
