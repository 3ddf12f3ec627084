// The in-memory platform: the three services of platform/ over a folder that
// lives in the test program's memory, so that the unit cases run the core's
// rules in the process, on layouts and failures that they set up in a line
// each. The folder holds named entries: regular files with their bytes,
// folders, FIFOs, devices, sockets and symbolic links, and a second name of a
// file (a hard link). Each file has an identity of its own. Any call of the
// services can be made to fail at its Nth occurrence with an errno, a write
// to be dropped while it is reported made, or an interrupt to arrive there.
// Streams are real std::FILE streams (glibc's fopencookie) over the folder's
// files, so that the core's stdio calls run unchanged. Built for the unit
// cases alone, on Linux, never for krestix itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace memory_platform {

// What stands at a name.
enum class Kind { regular, folder, fifo, device, socket, link };

// The calls that can be made to fail, each counted on its own.
enum class Call {
    open,         // open_file, open_file_for_read_back, open_league_for_reading, open_lone_regular_file
    create,       // create_new_file
    read,         // a read of an open stream, as the C library asks for it (by the byte, unbuffered)
    write,        // a write of an open stream, as the C library hands it over
    close,        // the close of an open stream
    seek,         // seek_to
    sync,         // sync_file
    identify,     // identify_file
    length,       // length_of
    set_time,     // copy_modification_time
    rename,       // replace_file, move_to_free_name
    remove,       // remove_file
    sync_folder,  // sync_folder_of
    lock,         // the lock of open_league_for_reading (LeagueLock::take), lock_new_file
    probe_folder, // folder_takes_new_files
};

// Every call, in order, and the word for each in the listing at a run's end.
inline constexpr Call ALL_CALLS[] = {Call::open,   Call::create, Call::read,        Call::write,  Call::close,
                                     Call::seek,   Call::sync,   Call::identify,    Call::length, Call::set_time,
                                     Call::rename, Call::remove, Call::sync_folder, Call::lock,   Call::probe_folder};
const char* word_for(Call call);

// What an injected fault does at its call.
enum class Fault {
    fail,      // the call fails with the errno given
    drop,      // a write is reported made but changes nothing
    interrupt, // an interrupt arrives, and the call goes on as usual
};

// Empties the folder and forgets every fault, lock, interrupt and screen text.
void reset();

// Puts a regular file of bytes at name, in place of whatever stood there.
void put_file(const std::string& name, const std::string& bytes);

// Puts an entry of kind (anything but a regular file or a link) at name.
void put_entry(const std::string& name, Kind kind);

// Puts a symbolic link at name that leads to the name target.
void put_link(const std::string& name, const std::string& target);

// Gives the file at existing the second name name (nothing where nothing is
// at existing; so for the calls below that take a name of a file).
void put_hard_link(const std::string& name, const std::string& existing);

// Gives the file that name leads to the bytes, as another program writing it
// would: the same file, another content.
void set_bytes(const std::string& name, const std::string& bytes);

// Takes name away from the folder, as another program removing it would.
void take_away(const std::string& name);

// Whether anything stands at name (a link counts as itself).
bool exists(const std::string& name);

// The bytes of the regular file that name leads to, or "" when there is none.
std::string bytes_of(const std::string& name);

// The identity of the file that name leads to, or 0 when nothing does.
std::uint64_t identity_of(const std::string& name);

// When the file that name leads to last changed, as a count of the folder's
// changes (each write, each new file, ticks it), or -1 when nothing is there.
std::int64_t modification_time_of(const std::string& name);

// The names in the folder, sorted.
std::vector<std::string> names();

// Marks the file at name as locked by another run.
void hold_lock(const std::string& name);

// Injects fault at the occurrence-th call (counted from 1, from now on) of
// call on the file named name, or on any file when name is empty. A rename
// counts for both its names.
void inject(Call call, int occurrence, Fault fault, int error = 0, const std::string& name = "");

// Injects a failure with error at the occurrence-th call of call (on name).
void fail(Call call, int occurrence, int error, const std::string& name = "");

// How many times call was made on name (on any file when name is empty) since
// reset.
int calls(Call call, const std::string& name = "");

// Where the first call of call on name (on any file when name is empty)
// stands among all the calls made since reset, counted from 0, or -1 when
// there was none: for the order of the steps.
int first_call(Call call, const std::string& name = "");

// How many streams over the folder's files are open.
int streams_open();

// Makes an interrupt arrive now.
void arrive_interrupt();

// Whether the core deferred interrupts to the end of the run.
bool interrupts_deferred();

// The screen's columns that video_screen_columns reports: 0 (the default)
// for a file or a pipe.
void set_screen_columns(std::uint8_t columns);

// Everything the core wrote to the screen since reset, as one text.
const std::string& screen();

// The line that the end of a run writes to the error stream for the regular
// file name of bytes, so that a death test, whose folder dies with it, can
// match what it left: "memory: NAME holds N bytes with digest D\n".
std::string file_line(const std::string& name, const std::string& bytes);

// The line that the end of a run writes to the error stream for the screen's
// texts: "memory: the screen got [TEXT]\n".
std::string screen_line(const std::string& text);

// The line that the end of a run writes for the number of calls of call made
// since reset: "memory: calls of WORD: COUNT\n".
std::string calls_line(Call call, int count);

} // namespace memory_platform
