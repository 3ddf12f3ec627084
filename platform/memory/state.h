// What the in-memory platform's three services share among themselves: the
// interrupt's mark, the screen's texts, and the folder's listing that the end
// of a run writes out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/memory/memory.h"

namespace memory_platform::state {

extern bool interrupt_marked;
extern bool interrupts_deferred;

extern std::string screen_text;
extern std::uint8_t screen_columns;

// What a call of the services does once it has been met.
enum class Outcome { go_on, fail, drop };

// Counts call on name (and on other_name, for a rename) and fires a fault
// injected there that has fallen due: fail, with errno set; drop, for a
// write to report made; go_on otherwise, an interrupt marked where one was
// injected.
Outcome meet(Call call, const std::string& name, const std::string& other_name = "");

// Writes a file_line for each regular file of the folder, in name order, a
// line for every other entry, and a calls_line for each call.
void write_listing(std::FILE* stream);

// Writes the screen's texts and the listing to the error stream, once a run:
// at its end, or where an interrupt ends it.
void list_at_end_of_run();

} // namespace memory_platform::state
