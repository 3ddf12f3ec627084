// The names of the new files beside a backup where a name may have two
// extensions: the backup's name followed by ".new", then ".new1" to ".new9".
// A platform whose names are shorter (DOS) gives its own name_new_file in
// their place, by the build's choice of this source or its own.
#include <cstring>

#include "message/message.h"
#include "platform/files.h"

bool name_new_file(char* name, std::size_t size, const char* backup_file, int attempt)
{
    if (attempt < 0 || attempt >= NAMES_BESIDE_A_FILE) {
        return false;
    }
    Message built = message_of(backup_file, ".new");
    if (attempt > 0) {
        append_number(built, attempt);
    }
    if (built.cut_short || built.length >= size) {
        return false;
    }
    std::memcpy(name, built.text, built.length + 1);
    return true;
}
