#include "patch/patch_writer.h"

#include <cerrno>
#include <cstdio>

#include "console/output.h"
#include "console/screen.h"
#include "patch/backup_verdict.h"
#include "patch/copy_buffers.h"
#include "patch/logo_table.h"
#include "patch/process.h"
#include "platform/files.h"

namespace {

// Prints first_message and the restore message after it, and ends the run
// with EXIT_RESTORE_NEEDED: bytes written before this point stay in the league.
[[noreturn]] void stop_with_restore(const Message& first_message)
{
    print_text(first_message);
    print_text(message_of("\nPlease restore the corrupted league: \n", league_name, " to ", backup_name));
    end_run_with_restore_commands();
}

// Ends the run with the restore message after the words for the step that
// failed at offset ("using fseek", "writing").
[[noreturn]] void stop_at_address(const char* step, std::int32_t offset)
{
    stop_with_restore(message_of("\nError ", step, " at address _", offset, "_."));
}

// Positions league_stream at offset, and ends the run with the positioning
// message when it fails.
void seek_league(std::int32_t offset)
{
    if (!seek_to(league_stream, offset)) {
        stop_at_address("using fseek", offset);
    }
}

// Ends the run after the byte at offset failed to reach the league file, with
// the restore message, since earlier bytes may already be in place.
[[noreturn]] void stop_after_write_failure(std::int32_t offset)
{
    stop_at_address("writing", offset);
}

// Keeps a note that says why the league could not be read back, and ends the
// run as a failure of the first byte written.
[[noreturn]] void stop_after_unverified_read_back(const char* why)
{
    queue_note(message_of("krestix: cannot read ", league_name, " back after writing it: ", why, "\n"));
    stop_after_write_failure(LOGO_TABLE.front().offset);
}

// Checks bytes and length, read back from the league, against the table and
// the recorded length, and ends the run at the first entry whose byte is not
// its logo number.
void verify_logo_bytes_or_stop(const LogoBytes& bytes, std::int64_t length)
{
    if (length != league_length) {
        queue_note(message_of("krestix: ", league_name, " reads back ", length, " bytes long after writing it, not ",
                              league_length, "\n"));
        stop_after_write_failure(LOGO_TABLE.front().offset);
    }
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        const LogoAssignment& entry = LOGO_TABLE[index];
        const unsigned held = bytes.value[index];
        if (!bytes.present[index] || held != entry.logo_number) {
            queue_note(message_of("krestix: ", league_name, " was reported written, but its byte at offset ",
                                  entry.offset, " reads back as ", held, ", not the logo number ", entry.logo_number,
                                  "\n"));
            stop_after_write_failure(entry.offset);
        }
    }
}

// What identifying an open file as the recorded league found.
enum class Recorded { same, other, unknown };

// Whether the file open as stream is the one the backup read; unknown, with
// errno set, when it cannot be identified.
Recorded compare_with_recorded_league(std::FILE* stream)
{
    FileIdentity identity{};
    if (!identify_file(stream, identity)) {
        return Recorded::unknown;
    }
    return identity == league_identity ? Recorded::same : Recorded::other;
}

// Shows an entry's label at the progress row, over the one before it.
void show_label(const char* label)
{
    set_cursor(PROGRESS_ROW, 0);
    print_text(label);
}

// Writes one logo byte at offset and shows its label at the progress row; when
// the league cannot be positioned, is too short for the entry or refuses the
// byte, it prints why with the restore message and ends the run.
void patch_logo(std::int32_t offset, std::uint8_t logo_number, const char* label)
{
    seek_league(offset);
    if (offset >= league_length) {
        stop_with_restore(message_of("\nEnd Of File Reached before completion of writing."));
    }
    if (std::fputc(logo_number, league_stream) == EOF) {
        stop_after_write_failure(offset);
    }
    show_label(label);
}

} // namespace

bool read_logo_bytes(std::FILE* stream, LogoBytes& bytes)
{
    static_assert(sizeof bytes.value == LOGO_TABLE.size());
    if (std::setvbuf(stream, nullptr, _IONBF, 0) != 0) {
        return false;
    }
    std::size_t entry = 0;
    for (std::size_t start = 0; start < TABLE_SPAN; start += COPY_BLOCK_SIZE) {
        const std::size_t wanted = TABLE_SPAN - start < COPY_BLOCK_SIZE ? TABLE_SPAN - start : COPY_BLOCK_SIZE;
        const std::size_t read = std::fread(copy_block, 1, wanted, stream);
        if (std::ferror(stream) != 0) {
            return false;
        }
        for (; entry < LOGO_TABLE.size() && static_cast<std::size_t>(LOGO_TABLE[entry].offset) < start + wanted;
             ++entry) {
            const auto at = static_cast<std::size_t>(LOGO_TABLE[entry].offset) - start;
            bytes.present[entry] = at < read;
            bytes.value[entry] = at < read ? static_cast<std::uint8_t>(copy_block[at]) : 0;
        }
        if (read < wanted) {
            break;
        }
    }
    for (; entry < LOGO_TABLE.size(); ++entry) {
        bytes.present[entry] = false;
        bytes.value[entry] = 0;
    }
    return true;
}

bool record_league_to_patch(std::FILE* league)
{
    league_length = length_of(league);
    return league_length >= 0 && identify_file(league, league_identity);
}

UpdateOpening open_recorded_league_for_update()
{
    errno = 0;
    league_stream = open_file(league_name, "r+b");
    if (league_stream == nullptr) {
        // The name leads to something that is not a regular file, so not to
        // the league that was backed up.
        return errno == 0 ? UpdateOpening::replaced : UpdateOpening::failed;
    }
    const Recorded recorded = std::setvbuf(league_stream, nullptr, _IONBF, 0) == 0
                                  ? compare_with_recorded_league(league_stream)
                                  : Recorded::unknown;
    if (recorded != Recorded::same) {
        const int error = errno;
        static_cast<void>(std::fclose(league_stream));
        league_stream = nullptr;
        errno = error;
        return recorded == Recorded::other ? UpdateOpening::replaced : UpdateOpening::failed;
    }
    return UpdateOpening::opened;
}

ReadBack sync_close_and_read_back(LogoBytes& bytes, std::int64_t& length)
{
    const bool synced = sync_file(league_stream);
    const bool closed = std::fclose(league_stream) == 0;
    league_stream = nullptr;
    if (!synced || !closed) {
        return ReadBack::not_durable;
    }
    errno = 0;
    std::FILE* check = open_file_for_read_back(league_name, static_cast<std::int64_t>(TABLE_SPAN));
    if (check == nullptr) {
        return errno == 0 ? ReadBack::replaced : ReadBack::unreadable;
    }
    const Recorded recorded = compare_with_recorded_league(check);
    length = recorded == Recorded::same ? length_of(check) : -1;
    const bool read = recorded == Recorded::same && length >= 0 && read_logo_bytes(check, bytes);
    const int error = errno != 0 ? errno : EIO;
    if (std::fclose(check) != 0 && read) {
        return ReadBack::unreadable;
    }
    if (recorded == Recorded::other) {
        return ReadBack::replaced;
    }
    errno = error;
    return read ? ReadBack::read : ReadBack::unreadable;
}

void queue_replaced_after_writing_note(const char* doing)
{
    queue_note(message_of("krestix: ", league_name, " was replaced during ", doing,
                          ", after krestix wrote to it; the file now at ", league_name,
                          " was not written by krestix, and ", backup_name, " holds the league as it was\n"));
}

void close_and_verify_league_or_stop()
{
    LogoBytes bytes{};
    std::int64_t length = -1;
    switch (sync_close_and_read_back(bytes, length)) {
    case ReadBack::read:
        verify_logo_bytes_or_stop(bytes, length);
        return;
    case ReadBack::not_durable:
        stop_after_write_failure(LOGO_TABLE.front().offset);
    case ReadBack::replaced:
        queue_replaced_after_writing_note("the run");
        end_run(EXIT_UNTOUCHED);
    case ReadBack::unreadable:
        stop_after_unverified_read_back(describe_error(errno));
    }
}

void patch_logo_table()
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        patch_logo(entry.offset, entry.logo_number, entry.label);
    }
}

bool league_stream_holds_every_logo_number()
{
    LogoBytes bytes{};
    return read_logo_bytes(league_stream, bytes) && holds_every_logo_number(bytes);
}

void show_logo_labels()
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        show_label(entry.label);
    }
}
