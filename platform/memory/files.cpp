// The file services over the in-memory folder. Each service first meets its
// call (state::meet), which counts it and fires a fault injected there, then
// does on the folder what a POSIX system does on its own: the same results and
// the same errno values as platform/posix_wasi/files.cpp gives.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/files.h"
#include "platform/memory/memory.h"
#include "platform/memory/state.h"

namespace memory_platform {

namespace {

// A file of the folder: what it is and holds, and how many names it has.
struct Node {
    Kind kind = Kind::regular;
    std::string bytes;
    std::string target; // where a link leads
    // Counts entries that lead here: name_node raises it, and name_node or unname lowers it when a
    // name goes elsewhere. open_lone_regular_file needs exactly 1.
    int names = 0;
    // A number drawn from changes, not a clock time: a larger one was drawn later.
    std::int64_t modification_time = 0;
    // Belongs to the file and not to a name, so a rename keeps it and hard links share it.
    bool locked_by_other_run = false;
};

// The files by identity, and the names that lead to them. A file stays known
// after its last name is gone, as an open one does.
std::map<std::uint64_t, Node> nodes;
// Sorted by name, which gives names() and write_listing a fixed order.
std::map<std::string, std::uint64_t> entries;
// Starts at 1 because entry_at and resolve return 0 for no file.
std::uint64_t next_identity = 1;
// Stands in for the clock: each new file and each stored write takes the next number, so two
// changes in a row never share a time.
std::int64_t changes = 1;

// An open stream on a file: the cookie that fopencookie hands back. They
// stand in a fixed table, which nothing frees at the process's end, so that
// a stream a run leaves open at its end is no leak.
struct OpenStream {
    bool in_use;
    std::uint64_t identity;
    // The name the stream was opened under, which its later calls are logged and matched by. It
    // holds 159 characters and the terminator.
    char name[160];
    // Where the next read_stream or write_stream begins. Each stream has its own, even when two
    // are open on one file.
    std::int64_t position;
    // What stream_of compares to get from a FILE back to this entry.
    std::FILE* stream;
};
OpenStream open_streams[64];

// A fault waiting for its call. It fires once: state::meet counts left down and erases the
// injection as it fires.
struct Injection {
    Call call;
    int left; // calls to go before it fires
    Fault fault;
    int error;
    std::string name;
};
std::vector<Injection> injections;

// The names that calls were made on, each once, so that the log of calls,
// which a read makes a line of for each byte, holds small numbers alone.
std::vector<std::string> call_names;

// The number of name among call_names, taken in when new; -1 for no name.
int number_of_name(const std::string& name)
{
    // Counted::is takes a number below 0 as any name, so an empty name in a query matches calls on
    // every name.
    if (name.empty()) {
        return -1;
    }
    for (std::size_t index = 0; index < call_names.size(); ++index) {
        if (call_names[index] == name) {
            return static_cast<int>(index);
        }
    }
    // Numbers are positions in this list, so names may only be added at its end while counted
    // still refers to them.
    call_names.push_back(name);
    return static_cast<int>(call_names.size() - 1);
}

// A call made, on its name (and its second name, for a rename).
struct Counted {
    Call call;
    int name;
    int other_name;

    // Whether it is a call of wanted on the name numbered on (-1: any).
    bool is(Call wanted, int on) const
    {
        // A rename matches by either of its names but is still one call. A missing second name is
        // -1, which cannot equal on once on is 0 or more.
        return call == wanted && (on < 0 || name == on || other_name == on);
    }
};
std::vector<Counted> counted;

// The file has no name yet, and a count of 0, until the caller passes its identity to name_node.
std::uint64_t new_node(Kind kind)
{
    const std::uint64_t identity = next_identity++;
    nodes[identity].kind = kind;
    nodes[identity].modification_time = changes++;
    return identity;
}

// Gives name to the file identity, in place of whatever had it.
void name_node(const std::string& name, std::uint64_t identity)
{
    const auto found = entries.find(name);
    if (found != entries.end()) {
        // The old holder loses its name before the new one gains it. If both are the same file,
        // its count goes from 1 to 0 and back to 1, so naming it again changes nothing.
        --nodes[found->second].names;
    }
    entries[name] = identity;
    ++nodes[identity].names;
}

void unname(const std::string& name)
{
    const auto found = entries.find(name);
    if (found != entries.end()) {
        --nodes[found->second].names;
        // Only the entry goes. The node stays in nodes, so a stream already open on the file still
        // reads and writes its bytes.
        entries.erase(found);
    }
}

// The file that stands at name itself, a link as itself, or 0.
std::uint64_t entry_at(const std::string& name)
{
    const auto found = entries.find(name);
    return found != entries.end() ? found->second : 0;
}

// The file that name leads to, through links, or 0 when it leads nowhere.
std::uint64_t resolve(const std::string& name)
{
    std::string at = name;
    // The limit ends a ring of links, which then counts as leading nowhere. Each pass looks up one
    // name: a link to a link to a file takes three, so 39 links before a file still resolve and 40
    // do not.
    for (int depth = 0; depth < 40; ++depth) {
        const std::uint64_t identity = entry_at(at);
        if (identity == 0 || nodes[identity].kind != Kind::link) {
            return identity;
        }
        at = nodes[identity].target;
    }
    return 0;
}

// Finds the entry behind a stream, or nullptr for a stream that open_stream did not make or that
// has been closed. in_use must be tested too, since a closed entry keeps its old pointer and the C
// library may give that address to a new stream.
OpenStream* stream_of(std::FILE* stream)
{
    for (OpenStream& open : open_streams) {
        if (open.in_use && open.stream == stream) {
            return &open;
        }
    }
    return nullptr;
}

// Called by the C library when a stream needs more bytes, so one logged read is one filling of the
// stream's buffer, not one fread. On an injected failure, errno is already set by state::meet.
ssize_t read_stream(void* cookie, char* buffer, std::size_t size)
{
    auto* open = static_cast<OpenStream*>(cookie);
    if (state::meet(Call::read, open->name) == state::Outcome::fail) {
        return -1;
    }
    const std::string& bytes = nodes[open->identity].bytes;
    const auto length = static_cast<std::int64_t>(bytes.size());
    // A seek may have put the position past the end, hence >= and not ==. Returning 0 tells the C
    // library that the file has ended.
    if (open->position >= length) {
        return 0;
    }
    // With 10 bytes held, position 8 and size 4096, the count is min(4096, 2) = 2. The position
    // becomes 10 and the next call returns 0.
    const std::size_t count = std::min(size, static_cast<std::size_t>(length - open->position));
    std::memcpy(buffer, bytes.data() + open->position, count);
    open->position += static_cast<std::int64_t>(count);
    return static_cast<ssize_t>(count);
}

ssize_t write_stream(void* cookie, const char* buffer, std::size_t size)
{
    auto* open = static_cast<OpenStream*>(cookie);
    const state::Outcome outcome = state::meet(Call::write, open->name);
    if (outcome == state::Outcome::fail) {
        // 0, not -1: glibc takes a cookie's -1 for a count in an unbuffered
        // stream's write and goes on past the data; 0 marks the error.
        return 0;
    }
    // A dropped write skips this block yet still moves the position and reports the full size
    // below, so the caller sees success and only reading the file back shows the loss.
    if (outcome == state::Outcome::go_on) {
        Node& node = nodes[open->identity];
        const auto end = static_cast<std::size_t>(open->position) + size;
        // Writing past the end fills the gap with zero bytes: 4 bytes at position 5 of a 3-byte
        // file give end = 9, bytes 3 and 4 become zero, and 5 to 8 take the data. The resize must
        // come first, because replace throws when the position lies beyond the string.
        if (node.bytes.size() < end) {
            node.bytes.resize(end, '\0');
        }
        node.bytes.replace(static_cast<std::size_t>(open->position), size, buffer, size);
        node.modification_time = changes++;
    }
    open->position += static_cast<std::int64_t>(size);
    return static_cast<ssize_t>(size);
}

// Moves the position for the C library, which expects the new position back in *offset. It does
// not meet Call::seek: seek_to does that, so seeks the library makes by itself are not logged.
int seek_stream(void* cookie, off64_t* offset, int whence)
{
    auto* open = static_cast<OpenStream*>(cookie);
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? open->position
                                                   : static_cast<std::int64_t>(nodes[open->identity].bytes.size());
    // A position before the start is refused and the old one kept. One past the end is allowed:
    // reads there find the end, and a write fills the gap.
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    open->position = base + *offset;
    *offset = open->position;
    return 0;
}

int close_stream(void* cookie)
{
    auto* open = static_cast<OpenStream*>(cookie);
    // The entry is freed before the call is met, so that a close made to fail still gives it back,
    // as the stream is gone after fclose either way. The name stays readable for the log until
    // open_stream reuses the entry.
    open->in_use = false;
    return state::meet(Call::close, open->name) == state::Outcome::fail ? -1 : 0;
}

// A stream in mode on the file identity, opened under name.
std::FILE* open_stream(std::uint64_t identity, const std::string& name, const char* mode)
{
    // Takes the first free entry. With all 64 in use the open fails with EMFILE, as in a process
    // out of descriptors.
    for (OpenStream& open : open_streams) {
        if (open.in_use) {
            continue;
        }
        // The position starts at 0 and the file's bytes are left as they are. The mode goes to
        // fopencookie alone.
        open = {true, identity, {}, 0, nullptr};
        std::snprintf(open.name, sizeof open.name, "%s", name.c_str());
        open.stream = fopencookie(&open, mode, {read_stream, write_stream, seek_stream, close_stream});
        // Gives the entry back when fopencookie could not make a stream.
        open.in_use = open.stream != nullptr;
        return open.stream;
    }
    errno = EMFILE;
    return nullptr;
}

// Opens name as open_file does: nullptr with errno 0 for anything but a
// regular file, and with ENOENT where nothing is.
std::FILE* open_regular(const char* name, const char* mode)
{
    // The call is met before the name is looked up, so an injected failure fires, and the call is
    // counted, even where no file stands.
    if (state::meet(Call::open, name) == state::Outcome::fail) {
        return nullptr;
    }
    const std::uint64_t identity = resolve(name);
    if (identity == 0) {
        errno = ENOENT;
        return nullptr;
    }
    if (nodes[identity].kind != Kind::regular) {
        errno = 0;
        return nullptr;
    }
    // The stream carries the name as given, not the target of a link, so faults for its reads and
    // writes must be injected on that same name.
    return open_stream(identity, name, mode);
}

// The words for what a name leads to, by Kind (a link is followed first).
const char* const KIND_WORDS[] = {"a file", "a folder", "a FIFO", "a device", "a socket"};
// Kind::link must stay the last kind: it has no word here, and the words before it must stand in
// the order of Kind, which indexes them.
static_assert(std::size(KIND_WORDS) == static_cast<std::size_t>(Kind::link));

const char* const CALL_WORDS[] = {"open",   "create", "read",        "write",  "close",
                                  "seek",   "sync",   "identify",    "length", "set_time",
                                  "rename", "remove", "sync_folder", "lock",   "probe_folder"};
// Checks that there is a word for each call and that probe_folder comes last. It does not check
// the order in between, so a new call needs its word at the matching place.
static_assert(std::size(CALL_WORDS) == std::size(ALL_CALLS) &&
              static_cast<std::size_t>(Call::probe_folder) + 1 == std::size(ALL_CALLS));

} // namespace

namespace state {

// The one gate for logged calls. A service goes on when this returns go_on, gives up with errno
// set on fail, and only write_stream treats drop differently from go_on. The call is logged before
// any fault is looked for, so calls that fail are counted too.
Outcome meet(Call call, const std::string& name, const std::string& other_name)
{
    counted.push_back({call, number_of_name(name), number_of_name(other_name)});
    // Every injection on this call counts it; the first that falls due fires.
    auto due = injections.end();
    for (auto injection = injections.begin(); injection != injections.end(); ++injection) {
        const bool on_this_call = injection->call == call &&
                                  (injection->name.empty() || injection->name == name || injection->name == other_name);
        // The countdown stands before the test of due, so that an injection still counts a call on
        // which an earlier one fires. With two injections on one call at 1 and 2, the first call
        // fires the first and lowers the second to 1, and the next call fires the second.
        if (on_this_call && --injection->left == 0 && due == injections.end()) {
            due = injection;
        }
    }
    if (due == injections.end()) {
        return Outcome::go_on;
    }
    // Copied because erase ends the life of what due points to.
    const Injection fired = *due;
    injections.erase(due);
    switch (fired.fault) {
    case Fault::fail:
        errno = fired.error;
        return Outcome::fail;
    case Fault::drop:
        return Outcome::drop;
    case Fault::interrupt:
        // Only marks the interrupt; the call itself then goes on normally. The run learns of it
        // when it asks interrupt_arrived.
        interrupt_marked = true;
        break;
    }
    return Outcome::go_on;
}

void write_listing(std::FILE* stream)
{
    for (const auto& [name, identity] : entries) {
        const Node& node = nodes[identity];
        // Links are told apart before KIND_WORDS is indexed, as the table has no word for them. A
        // file without a name is not listed, even if a stream is open on it.
        const std::string line = node.kind == Kind::regular ? file_line(name, node.bytes)
                                 : node.kind == Kind::link
                                     ? "memory: " + name + " leads to " + node.target + "\n"
                                     : "memory: " + name + " is " + KIND_WORDS[static_cast<int>(node.kind)] + "\n";
        static_cast<void>(std::fputs(line.c_str(), stream));
    }
    for (const Call call : ALL_CALLS) {
        static_cast<void>(std::fputs(calls_line(call, calls(call)).c_str(), stream));
    }
}

} // namespace state

// Empties the folder, the log, the faults and the screen. next_identity and changes run on, so an
// identity from before is not given out again. open_streams is left alone, so streams still open
// stay counted by streams_open.
void reset()
{
    nodes.clear();
    entries.clear();
    injections.clear();
    counted.clear();
    // Must go together with counted, whose entries hold positions in this list.
    call_names.clear();
    state::interrupt_marked = false;
    state::interrupts_deferred = false;
    state::screen_text.clear();
    state::screen_columns = 0;
}

// Puts a new file at name, even where one stood: the identity changes, and streams or hard links
// on the old file keep the old bytes. set_bytes changes a file in place instead.
void put_file(const std::string& name, const std::string& bytes)
{
    const std::uint64_t identity = new_node(Kind::regular);
    nodes[identity].bytes = bytes;
    name_node(name, identity);
}

void put_entry(const std::string& name, Kind kind)
{
    name_node(name, new_node(kind));
}

void put_link(const std::string& name, const std::string& target)
{
    const std::uint64_t identity = new_node(Kind::link);
    // Kept as text and looked up at each resolve, so the target may be missing now and appear
    // later.
    nodes[identity].target = target;
    name_node(name, identity);
}

void put_hard_link(const std::string& name, const std::string& existing)
{
    // entry_at, not resolve: a hard link to a symbolic link names the link itself. Where existing
    // is missing, nothing happens.
    const std::uint64_t identity = entry_at(existing);
    if (identity != 0) {
        name_node(name, identity);
    }
}

// Changes the file behind name, through links, and keeps its identity, so hard links and open
// streams see the new bytes. No write is logged and no fault fires.
void set_bytes(const std::string& name, const std::string& bytes)
{
    const std::uint64_t identity = resolve(name);
    if (identity != 0) {
        nodes[identity].bytes = bytes;
        nodes[identity].modification_time = changes++;
    }
}

// Removes a name without logging a call or firing a fault, unlike remove_file.
void take_away(const std::string& name)
{
    unname(name);
}

bool exists(const std::string& name)
{
    // A link counts as existing even when it leads nowhere.
    return entry_at(name) != 0;
}

std::string bytes_of(const std::string& name)
{
    const std::uint64_t identity = resolve(name);
    // The empty string stands for an empty file as well as for no file or one that is not regular;
    // exists tells whether the name is there.
    return identity != 0 && nodes[identity].kind == Kind::regular ? nodes[identity].bytes : std::string();
}

std::uint64_t identity_of(const std::string& name)
{
    return resolve(name);
}

std::int64_t modification_time_of(const std::string& name)
{
    const std::uint64_t identity = resolve(name);
    // Times start at 1, so -1 cannot be mistaken for one drawn from changes.
    return identity != 0 ? nodes[identity].modification_time : -1;
}

std::vector<std::string> names()
{
    std::vector<std::string> listed;
    for (const auto& [name, identity] : entries) {
        static_cast<void>(identity);
        listed.push_back(name);
    }
    return listed;
}

void hold_lock(const std::string& name)
{
    const std::uint64_t identity = resolve(name);
    if (identity != 0) {
        // Stays set until reset clears the files.
        nodes[identity].locked_by_other_run = true;
    }
}

void inject(Call call, int occurrence, Fault fault, int error, const std::string& name)
{
    // The occurrence is counted from now, not from the start of the run: 1 fires at the next
    // matching call, and 3 lets two pass. An empty name matches any, and error matters only to
    // Fault::fail.
    injections.push_back({call, occurrence, fault, error, name});
}

void fail(Call call, int occurrence, int error, const std::string& name)
{
    inject(call, occurrence, Fault::fail, error, name);
}

int streams_open()
{
    int count = 0;
    for (const OpenStream& open : open_streams) {
        count += open.in_use ? 1 : 0;
    }
    return count;
}

int calls(Call call, const std::string& name)
{
    // A name not seen before is added to the list here, which does no harm to the count: its new
    // number matches no logged call, so the result is 0.
    const int on = number_of_name(name);
    int count = 0;
    for (const Counted& made : counted) {
        count += made.is(call, on) ? 1 : 0;
    }
    return count;
}

const char* word_for(Call call)
{
    return CALL_WORDS[static_cast<std::size_t>(call)];
}

std::string calls_line(Call call, int count)
{
    return std::string("memory: calls of ") + word_for(call) + ": " + std::to_string(count) + "\n";
}

// Gives the place in the log of all calls, so comparing two results tells which call came first.
// -1 means that it was never made.
int first_call(Call call, const std::string& name)
{
    const int on = number_of_name(name);
    for (std::size_t index = 0; index < counted.size(); ++index) {
        if (counted[index].is(call, on)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

std::string file_line(const std::string& name, const std::string& bytes)
{
    // FNV-1a, 64 bits: enough to tell two synthetic leagues apart.
    std::uint64_t digest = 14695981039346656037ULL;
    for (const char byte : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would flip the
        // upper bits of the digest where char is signed.
        digest = (digest ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    }
    // Exactly enough for the longest line: 7 characters for the first words, up to 20 digits, 19
    // for the middle words, 16 for the digest, the newline and the terminator make 64.
    char line[64];
    std::snprintf(line, sizeof line, " holds %zu bytes with digest %016llx\n", bytes.size(),
                  static_cast<unsigned long long>(digest));
    return "memory: " + name + line;
}

} // namespace memory_platform

using memory_platform::Call;
using memory_platform::Kind;
namespace state = memory_platform::state;

bool identify_file(std::FILE* stream, FileIdentity& identity)
{
    // Looked up before the call is met, because the log needs the stream's name. An unknown stream
    // is logged without a name and then refused with EBADF.
    const memory_platform::OpenStream* open = memory_platform::stream_of(stream);
    if (state::meet(Call::identify, open != nullptr ? open->name : "") == state::Outcome::fail) {
        return false;
    }
    if (open == nullptr) {
        errno = EBADF;
        return false;
    }
    // The first value is the same for all files, so the node's number alone tells them apart.
    // Streams opened through two hard links get equal identities.
    identity = {1, open->identity};
    return true;
}

bool is_link_to_own_backup(const char* league, const char* backup)
{
    using memory_platform::entry_at;
    using memory_platform::nodes;
    const std::uint64_t league_entry = entry_at(league);
    const std::uint64_t backup_entry = entry_at(backup);
    // If the league is link 2 leading to backup 1, resolve(league) is 1, the backup's entry, while
    // the league's own entry is 2. The last test rules out two hard links to one file, where
    // resolve gives the backup's entry too but no symbolic link is involved.
    return league_entry != 0 && backup_entry != 0 && nodes[backup_entry].kind == Kind::regular &&
           memory_platform::resolve(league) == backup_entry && league_entry != backup_entry;
}

std::FILE* open_file(const char* name, const char* mode)
{
    return memory_platform::open_regular(name, mode);
}

std::FILE* open_file_for_read_back(const char* name, std::int64_t)
{
    // The folder keeps no cache apart from its files: any span reads what they hold.
    return memory_platform::open_regular(name, "rb");
}

LeagueOpening open_league_for_reading(const char* name, std::FILE** stream, LeagueLock lock)
{
    *stream = nullptr;
    if (state::meet(Call::open, name) == state::Outcome::fail) {
        return LeagueOpening::failed;
    }
    const std::uint64_t identity = memory_platform::resolve(name);
    if (identity == 0) {
        errno = ENOENT;
        return LeagueOpening::failed;
    }
    const memory_platform::Node& node = memory_platform::nodes[identity];
    if (node.kind != Kind::regular) {
        return LeagueOpening::not_a_regular_file;
    }
    // Met only when a lock is asked for and the file is regular, so an opening refused earlier
    // logs no lock.
    if (lock == LeagueLock::take && state::meet(Call::lock, name) == state::Outcome::fail) {
        return LeagueOpening::failed;
    }
    // Tested before the stream is made, so a league in use leaves *stream null and nothing to
    // close.
    if (lock == LeagueLock::take && node.locked_by_other_run) {
        return LeagueOpening::in_use;
    }
    *stream = memory_platform::open_stream(identity, name, "rb");
    return *stream != nullptr ? LeagueOpening::opened : LeagueOpening::failed;
}

const char* kind_of_file_at(const char* name)
{
    const std::uint64_t entry = memory_platform::entry_at(name);
    if (entry == 0) {
        return nullptr;
    }
    // The entry is there, so a 0 from resolve means a broken link or a ring of links, not a free
    // name. Neither lookup is logged as a call.
    const std::uint64_t identity = memory_platform::resolve(name);
    if (identity == 0) {
        return "a symbolic link that leads nowhere";
    }
    return memory_platform::KIND_WORDS[static_cast<int>(memory_platform::nodes[identity].kind)];
}

std::FILE* open_lone_regular_file(const char* name)
{
    if (state::meet(Call::open, name) == state::Outcome::fail) {
        return nullptr;
    }
    // entry_at does not follow links, so a symbolic link is refused by its kind below.
    const std::uint64_t identity = memory_platform::entry_at(name);
    // Cleared after the call is met, so an injected error keeps its errno, while a missing name,
    // another kind or a second hard link returns nullptr with errno 0.
    errno = 0;
    if (identity == 0) {
        return nullptr;
    }
    const memory_platform::Node& node = memory_platform::nodes[identity];
    if (node.kind != Kind::regular || node.names != 1) {
        return nullptr;
    }
    return memory_platform::open_stream(identity, name, "rb");
}

LeagueOpening lock_new_file(const char* name, std::FILE* stream)
{
    if (state::meet(Call::lock, name) == state::Outcome::fail) {
        return LeagueOpening::failed;
    }
    const memory_platform::OpenStream* open = memory_platform::stream_of(stream);
    if (open == nullptr) {
        errno = EBADF;
        return LeagueOpening::failed;
    }
    // Looks at the file behind the stream; name serves only the log. No lock of this run is
    // recorded.
    return memory_platform::nodes[open->identity].locked_by_other_run ? LeagueOpening::in_use : LeagueOpening::opened;
}

bool folder_takes_new_files(const char* path)
{
    // The folder takes new files unless a failure is injected here.
    return state::meet(Call::probe_folder, path) != state::Outcome::fail;
}

bool file_exists(const char* name)
{
    return memory_platform::exists(name);
}

bool remove_file(const char* name)
{
    if (state::meet(Call::remove, name) == state::Outcome::fail) {
        return false;
    }
    if (!memory_platform::exists(name)) {
        errno = ENOENT;
        return false;
    }
    // Takes the name itself, so removing a link leaves its target alone, and a file with another
    // hard link lives on under that.
    memory_platform::unname(name);
    return true;
}

std::FILE* create_new_file(const char* name, std::FILE* like, bool& made)
{
    // Cleared first so that each early return reports that no file was made.
    made = false;
    if (state::meet(Call::create, name) == state::Outcome::fail) {
        return nullptr;
    }
    if (memory_platform::exists(name)) {
        errno = EEXIST;
        return nullptr;
    }
    // like must be a stream open on this folder, but nothing is copied from it.
    if (memory_platform::stream_of(like) == nullptr) {
        errno = EBADF;
        return nullptr;
    }
    const std::uint64_t identity = memory_platform::new_node(Kind::regular);
    memory_platform::name_node(name, identity);
    // Set before the stream is opened: if that fails, the result is nullptr with made true, and
    // the caller knows that an empty file now stands at name.
    made = true;
    return memory_platform::open_stream(identity, name, "wb");
}

SystemCopy copy_by_system(std::FILE*, std::FILE*)
{
    // The folder offers no copy of its own: the core copies the blocks.
    return SystemCopy::not_offered;
}

bool copy_modification_time(std::FILE* source, std::FILE* target)
{
    const memory_platform::OpenStream* from = memory_platform::stream_of(source);
    const memory_platform::OpenStream* to = memory_platform::stream_of(target);
    if (state::meet(Call::set_time, to != nullptr ? to->name : "") == state::Outcome::fail) {
        return false;
    }
    if (from == nullptr || to == nullptr) {
        errno = EBADF;
        return false;
    }
    // A later write that reaches write_stream draws a new number and replaces this time, so bytes
    // still in the target's buffer must be flushed before this call.
    memory_platform::nodes[to->identity].modification_time = memory_platform::nodes[from->identity].modification_time;
    return true;
}

bool seek_to(std::FILE* stream, std::int64_t position)
{
    const memory_platform::OpenStream* open = memory_platform::stream_of(stream);
    if (state::meet(Call::seek, open != nullptr ? open->name : "") == state::Outcome::fail) {
        return false;
    }
    // fseeko may first write out buffered bytes through write_stream, so a write fault can also
    // make the seek fail.
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::int64_t length_of(std::FILE* stream)
{
    const memory_platform::OpenStream* open = memory_platform::stream_of(stream);
    if (state::meet(Call::length, open != nullptr ? open->name : "") == state::Outcome::fail) {
        return -1;
    }
    if (open == nullptr) {
        errno = EBADF;
        return -1;
    }
    // Counts only what has reached write_stream: after 10 bytes written to a new file but still
    // buffered, this gives 0 until a flush.
    return static_cast<std::int64_t>(memory_platform::nodes[open->identity].bytes.size());
}

bool sync_file(std::FILE* stream)
{
    const memory_platform::OpenStream* open = memory_platform::stream_of(stream);
    // Flushed first, so that the log shows the writes before the sync. If the flush fails, no sync
    // is logged.
    if (std::fflush(stream) != 0) {
        return false;
    }
    return state::meet(Call::sync, open != nullptr ? open->name : "") != state::Outcome::fail;
}

bool replace_file(const char* from, const char* to, Replacement& replacement)
{
    replacement = {};
    if (state::meet(Call::rename, from, to) == state::Outcome::fail) {
        return false;
    }
    const std::uint64_t moved = memory_platform::entry_at(from);
    const std::uint64_t replaced = memory_platform::entry_at(to);
    if (moved == 0) {
        errno = ENOENT;
        return false;
    }
    // A folder at the target is refused before anything changes, so both names stay as they were.
    if (replaced != 0 && memory_platform::nodes[replaced].kind == Kind::folder) {
        errno = EISDIR;
        return false;
    }
    // The old name goes first. With from equal to to, the file loses its name and gets it back; in
    // the other order it would end without one. The moved file keeps its identity, time and lock.
    memory_platform::unname(from);
    memory_platform::name_node(to, moved);
    return true;
}

bool move_to_free_name(const char* from, const char* to)
{
    if (state::meet(Call::rename, from, to) == state::Outcome::fail) {
        return false;
    }
    const std::uint64_t moved = memory_platform::entry_at(from);
    if (moved == 0) {
        errno = ENOENT;
        return false;
    }
    // Where replace_file would take the place of the file there, this refuses it and leaves both
    // names untouched. A link that leads nowhere also makes the name taken.
    if (memory_platform::exists(to)) {
        errno = EEXIST;
        return false;
    }
    memory_platform::unname(from);
    memory_platform::name_node(to, moved);
    return true;
}

bool name_set_aside_file(char*, std::size_t, const char*, int)
{
    // A rename replaces a name in one step here: nothing is ever set aside.
    return false;
}

bool sync_folder_of(const char* path)
{
    return state::meet(Call::sync_folder, path) != state::Outcome::fail;
}

const char* describe_error(int error)
{
    // The text belongs to the C library and a later strerror may overwrite it, so it should be
    // used or copied before the next call.
    return std::strerror(error);
}

void explain_unwritable_file(Message&, const char*)
{
    // The system's error says all there is.
}

void format_copy_command(Message& command, const char* from, const char* to)
{
    append_all(command, "cp '", from, "' '", to, "'");
}

void format_restore_command(Message& command, const char* option, const char* argument)
{
    append_all(command, "krestix ", option, " '", argument, "'");
}
