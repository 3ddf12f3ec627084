// The entry point in the page. The page hands krestix the league as a file of
// its own, under the name the user's file has, whatever its extension:
// "GLIX.LGE" is the league GLIX, and so are "glix.lge" and "GLIX". Its backup
// takes that name with the extension replaced by ".BAK", or ".BAK" appended
// where there is none, and the texts name both files so.
#include <cstdio>
#include <cstring>

#include "patch/run.h"
#include "platform/interrupts.h"

namespace {

// The longest league name (the file's name without its extension) that still
// leaves room for ".BAK" and the terminator, as on the command line.
constexpr std::size_t MAX_LEAGUE_NAME_LENGTH = NAME_BUFFER_SIZE - sizeof(".BAK");
static_assert(MAX_LEAGUE_NAME_LENGTH == 75);

// The longest file name that fits the name buffers with its terminator.
constexpr std::size_t MAX_FILE_NAME_LENGTH = NAME_BUFFER_SIZE - 1;

// Writes text to the error stream; nothing is left to report a failure to.
void report(const char* text)
{
    static_cast<void>(std::fputs(text, stderr));
    static_cast<void>(std::fflush(stderr));
}

// True when extension is ".BAK" in any case of its letters.
bool is_backup_extension(const char* extension)
{
    const char* backup = ".bak";
    for (; *extension != '\0' && *backup != '\0'; ++extension, ++backup) {
        const char lower =
            *extension >= 'A' && *extension <= 'Z' ? static_cast<char>(*extension - 'A' + 'a') : *extension;
        if (lower != *backup) {
            return false;
        }
    }
    return *extension == '\0' && *backup == '\0';
}

// Fills league_name and backup_name from the league's file name and returns
// 0, or reports why the name cannot be taken and returns EXIT_USAGE, with no
// file touched: a name too long for the buffers is refused, never cut, and a
// file that ends in ".BAK" would have its backup's own name.
int name_files(const char* file_name)
{
    const char* extension = std::strrchr(file_name, '.');
    const std::size_t file_name_length = std::strlen(file_name);
    const std::size_t league_name_length =
        extension != nullptr ? static_cast<std::size_t>(extension - file_name) : file_name_length;
    if (league_name_length > MAX_LEAGUE_NAME_LENGTH) {
        report("krestix: the league name is longer than 75 bytes; give the file a shorter name\n");
        return EXIT_USAGE;
    }
    if (file_name_length > MAX_FILE_NAME_LENGTH) {
        report("krestix: the file name is longer than 79 bytes; give the file a shorter name\n");
        return EXIT_USAGE;
    }
    if (extension != nullptr && is_backup_extension(extension)) {
        report("krestix: a league that ends in .BAK would be its own backup; rename it first\n");
        return EXIT_USAGE;
    }
    std::snprintf(league_name, sizeof league_name, "%s", file_name);
    std::snprintf(backup_name, sizeof backup_name, "%.*s.BAK", static_cast<int>(league_name_length), file_name);
    return 0;
}

} // namespace

// Runs krestix on the league whose file name is the one argument. With no
// argument, or more than one, it shows the usage screen, as on the command
// line: the page starts so, before a league is chosen.
int main(int argument_count, char** arguments)
{
    if (argument_count != 2) {
        run_krestix(argument_count, arguments);
    }
    catch_interrupts();
    const int refused = name_files(arguments[1]);
    if (refused != 0) {
        return refused;
    }
    run_on_files();
}
