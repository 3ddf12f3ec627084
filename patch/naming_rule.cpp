#include "patch/naming_rule.h"

#include <cstring>

#include "console/output.h"
#include "message/message.h"
#include "patch/process.h"
#include "platform/files.h"

namespace {

// The longest league name, the text before ".LGE" or ".BAK", that leaves room
// for the extension and the terminator.
constexpr std::size_t MAX_LEAGUE_NAME_LENGTH = NAME_BUFFER_SIZE - sizeof(".LGE");

// The longest file name that fits the name buffers with its terminator.
constexpr std::size_t MAX_FILE_NAME_LENGTH = NAME_BUFFER_SIZE - 1;

// The refusals of names over the limits: of a league name given on the
// command line or as a file's name, and of a file's name.
constexpr char LONG_LEAGUE_NAME[] = "krestix: the league name is longer than ";
constexpr auto LONG_ARGUMENT_TEXT = join_constant(
    LONG_LEAGUE_NAME, decimal_text(MAX_LEAGUE_NAME_LENGTH).digits,
    " bytes; run krestix from the league's folder and give the league's name alone (cd FOLDER, then krestix NAME)\n");
constexpr auto LONG_FILE_NAME_ARGUMENT_TEXT =
    join_constant(LONG_LEAGUE_NAME, decimal_text(MAX_LEAGUE_NAME_LENGTH).digits,
                  " bytes with its .LGE; give it without .LGE, which fits\n");
constexpr auto LONG_LEAGUE_FILE_NAME_TEXT = join_constant(LONG_LEAGUE_NAME, decimal_text(MAX_LEAGUE_NAME_LENGTH).digits,
                                                          " bytes; give the file a shorter name\n");
constexpr auto LONG_FILE_NAME_TEXT =
    join_constant("krestix: the file name is longer than ", decimal_text(MAX_FILE_NAME_LENGTH).digits,
                  " bytes; give the file a shorter name\n");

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
    print_error(source == NameSource::argument ? LONG_ARGUMENT_TEXT.text : LONG_LEAGUE_FILE_NAME_TEXT.text);
    return false;
}

// Whether argument is a league's file name, ending in ".LGE" as krestix adds
// it, whose league name, the text before ".LGE", fits the limit.
bool is_file_name_of_fitting_league(const char* argument, std::size_t length)
{
    return length >= 4 && length - 4 <= MAX_LEAGUE_NAME_LENGTH && std::strcmp(argument + length - 4, ".LGE") == 0;
}

// Fills name with the first length bytes of text followed by extension; the
// caller has made sure that they fit with the terminator.
void fill_name(char (&name)[NAME_BUFFER_SIZE], const char* text, std::size_t length, const char* extension)
{
    std::memcpy(name, text, length);
    std::memcpy(name + length, extension, std::strlen(extension) + 1);
}

bool is_lower(char letter)
{
    return letter >= 'a' && letter <= 'z';
}

bool is_upper(char letter)
{
    return letter >= 'A' && letter <= 'Z';
}

// Puts into backup, after its first stem_length bytes, the extension ".BAK"
// in the case of extension (the league's, from its dot on), letter by letter,
// so that "G.lge" has "G.bak" and never shares "G.BAK" with "G.LGE" where case
// tells names apart. Where extension has no letter at a place, the letter
// takes the case of all of extension's letters when they are all lower case,
// and is upper case otherwise ("s.1994" has "s.BAK", "l.dat1" "l.bak").
void name_backup_in_case_of(char (&backup)[NAME_BUFFER_SIZE], std::size_t stem_length, const char* extension)
{
    bool any_lower = false;
    bool any_upper = false;
    for (const char* letter = extension; *letter != '\0'; ++letter) {
        any_lower = any_lower || is_lower(*letter);
        any_upper = any_upper || is_upper(*letter);
    }
    const bool lower_elsewhere = any_lower && !any_upper;
    const std::size_t extension_length = std::strlen(extension);
    for (std::size_t index = 1; index < 4; ++index) {
        const char letter = index < extension_length ? extension[index] : '\0';
        if (is_lower(letter) || (!is_upper(letter) && lower_elsewhere)) {
            backup[stem_length + index] = static_cast<char>(backup[stem_length + index] - 'A' + 'a');
        }
    }
}

// Writes into backup the name of the backup of the league file league, which
// ends in ".LGE" in any case: its extension ".BAK" in the case of the league's.
void name_backup_of_league_file(char (&backup)[NAME_BUFFER_SIZE], const char* league)
{
    const std::size_t stem_length = std::strlen(league) - 4;
    fill_name(backup, league, stem_length, ".BAK");
    name_backup_in_case_of(backup, stem_length, league + stem_length);
}

bool name_from_argument(const char* argument)
{
    const std::size_t length = std::strlen(argument);
    if (length > MAX_LEAGUE_NAME_LENGTH && is_file_name_of_fitting_league(argument, length)) {
        print_error(LONG_FILE_NAME_ARGUMENT_TEXT.text);
        return false;
    }
    if (length > MAX_LEAGUE_NAME_LENGTH) {
        return refuse_long_name(NameSource::argument);
    }
    fill_name(league_name, argument, length, ".LGE");
    fill_name(backup_name, argument, length, ".BAK");
    if (!ends_in(argument, ".LGE") || file_exists(league_name)) {
        return true;
    }
    // The league's own file name, as tab completion gives it; or, where the
    // league is gone, the name of the league that its backup stands for.
    char backup_of_file[NAME_BUFFER_SIZE];
    name_backup_of_league_file(backup_of_file, argument);
    if (file_exists(argument) || file_exists(backup_of_file)) {
        fill_name(league_name, argument, length, "");
        fill_name(backup_name, backup_of_file, length, "");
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
        print_error(LONG_FILE_NAME_TEXT.text);
        return false;
    }
    if (extension != nullptr && ends_in(extension, ".BAK") && std::strlen(extension) == 4) {
        print_error("krestix: a league that ends in .BAK would be its own backup; rename it first\n");
        return false;
    }
    fill_name(league_name, file_name, file_name_length, "");
    fill_name(backup_name, file_name, stem_length, ".BAK");
    name_backup_in_case_of(backup_name, stem_length, extension != nullptr ? extension : "");
    return true;
}

} // namespace

bool name_league_files(const char* text, NameSource source)
{
    return source == NameSource::argument ? name_from_argument(text) : name_from_file_name(text);
}
