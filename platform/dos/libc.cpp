// The part of the C library that krestix calls, on DOS's own functions:
// streams on file handles (interrupt 21h functions 3Fh, 40h, 3Eh), the
// string and memory functions, formatted text into buffers, a description
// for each error DOS reports, and the end of the program (function 4Ch).
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"

int errno = 0;

void (*before_exit)() = nullptr;

namespace std {

// A stream on a DOS file handle. Every stream is unbuffered: each call hands
// its bytes to DOS at once. A text stream writes each "\n" as CR LF, and on
// the console breaks its lines at blanks (console: 0 until the handle has
// been asked, then 1 for a file or another device, 2 for the console).
struct FILE {
    uint16_t handle;
    bool open;
    bool text;
    bool at_end;
    bool failed;
    uint8_t console;
};

} // namespace std

namespace {

// Standard output and the error stream first, then the streams that the
// program opens: the league, its backup, the new file, the league's update.
std::FILE streams[8] = {
    {1, true, true, false, false, 0},
    {2, true, true, false, false, 0},
};

// The most bytes one DOS read or write moves.
constexpr std::size_t MOST_IN_ONE_CALL = 0xFFF0;

// Writes count bytes (at least one) from buffer to stream's handle. Returns
// false, with stream marked failed and errno set, when DOS refuses the write
// or writes fewer bytes, which is how DOS reports a full disk.
bool write_to_handle(std::FILE* stream, const char* buffer, std::size_t count)
{
    DosRegisters registers{0x4000, stream->handle, static_cast<std::uint16_t>(count), offset_of(buffer), 0, 0};
    if (!dos_call(registers)) {
        stream->failed = true;
        return false;
    }
    if (registers.ax != count) {
        errno = ENOSPC;
        stream->failed = true;
        return false;
    }
    return true;
}

// The length of the word at text, of count bytes: up to its first blank or
// line end.
std::size_t word_length(const char* text, std::size_t count)
{
    std::size_t length = 0;
    while (length < count && text[length] != ' ' && text[length] != '\n') {
        ++length;
    }
    return length;
}

// A text on its way to a stream's handle, in pieces of up to 128 bytes.
struct TextOut {
    std::FILE* stream;
    char piece[128];
    std::size_t used;
    bool written;
};

// Adds character to out, a "\n" as CR LF, and hands the piece to DOS when it
// has no room for two more.
void put(TextOut& out, char character)
{
    if (character == '\n') {
        out.piece[out.used++] = '\r';
    }
    out.piece[out.used++] = character;
    if (out.used >= sizeof out.piece - 1) {
        out.written = out.written && write_to_handle(out.stream, out.piece, out.used);
        out.used = 0;
    }
}

// Writes count bytes from buffer to a text stream that is not the console:
// the runs between line ends straight from buffer, each "\n" as CR LF, so
// that a slow PC spends no time on each byte on the way to a file or NUL.
// Returns false at the first write that fails.
bool write_lines(std::FILE* stream, const char* buffer, std::size_t count)
{
    static constexpr char LINE_END[] = "\r\n";
    std::size_t start = 0;
    for (std::size_t index = 0; index <= count; ++index) {
        if (index == count || buffer[index] == '\n') {
            if ((index > start && !write_to_handle(stream, buffer + start, index - start)) ||
                (index < count && !write_to_handle(stream, LINE_END, 2))) {
                return false;
            }
            start = index + 1;
        }
    }
    return true;
}

// Writes count bytes from buffer to the text stream, each "\n" as CR LF. On
// the console every line is broken at blanks at the screen's width (the BIOS
// column count), so that a word never runs from one row into the next: a
// blank before a word that would pass the row's end becomes a line end, as
// does the start of a text whose first word would, and a word longer than a
// row starts on a row of its own. A row filled to its last column has its
// line end already (the BIOS has moved the cursor on), so a blank or a "\n"
// right after it is not written. A file or another device gets the text as
// it stands. Returns false at the first write that fails.
bool write_text(std::FILE* stream, const char* buffer, std::size_t count)
{
    if (stream->console == 0) {
        stream->console = is_console_output(stream->handle) ? 2 : 1;
    }
    if (stream->console == 1) {
        return write_lines(stream, buffer, count);
    }
    const std::size_t columns = bios_screen_columns();
    // The cursor's column (10h/03h, in DL), where the text starts.
    DosRegisters cursor{0x0300, 0, 0, 0, 0, 0};
    if (columns != 0) {
        bios_video_call(cursor);
    }
    std::size_t column = cursor.dx & 0xFF;
    bool row_filled = false;
    TextOut out{stream, {}, 0, true};
    for (std::size_t index = 0; index < count; ++index) {
        const char character = buffer[index];
        const bool blank = character == ' ';
        bool line_end_first = false;
        bool shown = true;
        if (columns != 0 && row_filled && (blank || character == '\n')) {
            shown = false;
        } else if (columns != 0 && (blank || index == 0)) {
            const std::size_t from = blank ? index + 1 : index;
            const std::size_t word = word_length(buffer + from, count - from);
            line_end_first = word > 0 && column > 0 && column + (from - index) + word > columns;
            shown = !(line_end_first && blank);
        }
        if (line_end_first) {
            put(out, '\n');
            column = 0;
        }
        row_filled = false;
        if (shown) {
            put(out, character);
            column = character == '\n' ? 0 : column + 1;
            row_filled = column == columns;
            column = row_filled ? 0 : column;
        }
    }
    return out.written && (out.used == 0 || write_to_handle(stream, out.piece, out.used));
}

// Writes count bytes from buffer to stream, in DOS's text form on a text
// stream. Returns false at the first write that fails.
bool write_bytes(std::FILE* stream, const char* buffer, std::size_t count)
{
    if (!stream->open) {
        errno = EBADF;
        stream->failed = true;
        return false;
    }
    if (stream->text) {
        return write_text(stream, buffer, count);
    }
    for (std::size_t done = 0; done < count;) {
        const std::size_t part = count - done < MOST_IN_ONE_CALL ? count - done : MOST_IN_ONE_CALL;
        if (!write_to_handle(stream, buffer + done, part)) {
            return false;
        }
        done += part;
    }
    return true;
}

// Appends character to buffer of size bytes at used, if it fits; used counts
// every character, so that the full length is known when the text is cut.
void append_character(char* buffer, std::size_t size, std::size_t& used, char character)
{
    if (used + 1 < size) {
        buffer[used] = character;
    }
    ++used;
}

// Appends the decimal digits of value, with a minus sign when negative is set.
void append_number(char* buffer, std::size_t size, std::size_t& used, std::uint32_t value, bool negative)
{
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) {
        append_character(buffer, size, used, '-');
    }
    while (count > 0) {
        append_character(buffer, size, used, digits[--count]);
    }
}

} // namespace

namespace std {

FILE* const standard_output_stream = &streams[0];
FILE* const standard_error_stream = &streams[1];

size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    const size_t wanted = size * count;
    size_t done = 0;
    while (done < wanted && stream->open) {
        const size_t part = wanted - done < MOST_IN_ONE_CALL ? wanted - done : MOST_IN_ONE_CALL;
        DosRegisters registers{
            0x3F00, stream->handle, static_cast<uint16_t>(part), offset_of(static_cast<char*>(buffer) + done), 0, 0};
        if (!dos_call(registers)) {
            stream->failed = true;
            break;
        }
        if (registers.ax == 0) {
            stream->at_end = true;
            break;
        }
        done += registers.ax;
    }
    if (!stream->open) {
        errno = EBADF;
        stream->failed = true;
    }
    return size == 0 ? 0 : done / size;
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream)
{
    if (size == 0 || count == 0) {
        return 0;
    }
    return write_bytes(stream, static_cast<const char*>(buffer), size * count) ? count : 0;
}

int fputc(int character, FILE* stream)
{
    const char byte = static_cast<char>(character);
    return write_bytes(stream, &byte, 1) ? static_cast<unsigned char>(byte) : EOF;
}

int fputs(const char* text, FILE* stream)
{
    const size_t length = strlen(text);
    return length == 0 || write_bytes(stream, text, length) ? 0 : EOF;
}

int fflush(FILE* stream)
{
    // Nothing is ever held back, so there is nothing to hand on.
    static_cast<void>(stream);
    return 0;
}

int fclose(FILE* stream)
{
    if (!stream->open) {
        errno = EBADF;
        return EOF;
    }
    stream->open = false;
    DosRegisters registers{0x3E00, stream->handle, 0, 0, 0, 0};
    return dos_call(registers) ? 0 : EOF;
}

int setvbuf(FILE* stream, char* buffer, int mode, size_t size)
{
    // Every stream is unbuffered already, whatever mode asks for.
    static_cast<void>(stream);
    static_cast<void>(buffer);
    static_cast<void>(mode);
    static_cast<void>(size);
    return 0;
}

int feof(FILE* stream)
{
    return stream->at_end ? 1 : 0;
}

int ferror(FILE* stream)
{
    return stream->failed ? 1 : 0;
}

void clearerr(FILE* stream)
{
    stream->at_end = false;
    stream->failed = false;
}

int snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    size_t used = 0;
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') {
            append_character(buffer, size, used, *at);
            continue;
        }
        ++at;
        size_t precision = static_cast<size_t>(-1);
        if (*at == '.') {
            ++at;
            if (*at == '*') {
                const int given = va_arg(arguments, int);
                precision = given < 0 ? 0 : static_cast<size_t>(given);
                ++at;
            } else {
                precision = 0;
                for (; *at >= '0' && *at <= '9'; ++at) {
                    precision = precision * 10 + static_cast<size_t>(*at - '0');
                }
            }
        }
        switch (*at) {
        case 's': {
            const char* text = va_arg(arguments, const char*);
            for (size_t index = 0; index < precision && text[index] != '\0'; ++index) {
                append_character(buffer, size, used, text[index]);
            }
            break;
        }
        case 'd': {
            const int value = va_arg(arguments, int);
            const bool negative = value < 0;
            const auto magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            append_number(buffer, size, used, magnitude, negative);
            break;
        }
        case 'u':
            append_number(buffer, size, used, va_arg(arguments, unsigned int), false);
            break;
        case 'c':
            append_character(buffer, size, used, static_cast<char>(va_arg(arguments, int)));
            break;
        default:
            append_character(buffer, size, used, '%');
            break;
        }
    }
    va_end(arguments);
    if (size > 0) {
        buffer[used < size ? used : size - 1] = '\0';
    }
    return static_cast<int>(used);
}

size_t strlen(const char* text)
{
    // The processor's own scan (repne scasb), far quicker on a slow PC than a
    // loop over each byte; ES is DS in a .COM.
    const char* end = text;
    size_t left = static_cast<size_t>(-1);
    asm("repne scasb" : "+D"(end), "+c"(left) : "a"(0), "m"(*(const char(*)[])text) : "cc");
    return static_cast<size_t>(end - text) - 1;
}

int strcmp(const char* first, const char* second)
{
    for (;; ++first, ++second) {
        const auto a = static_cast<unsigned char>(*first);
        const auto b = static_cast<unsigned char>(*second);
        if (a != b || a == '\0') {
            return a - b;
        }
    }
}

const char* strrchr(const char* text, int character)
{
    const char* last = nullptr;
    for (;; ++text) {
        if (*text == static_cast<char>(character)) {
            last = text;
        }
        if (*text == '\0') {
            return last;
        }
    }
}

char* strerror(int error)
{
    struct Description {
        int error;
        const char* text;
    };
    static constexpr Description DESCRIPTIONS[] = {
        {EINVFUNC,               "Function not supported by this DOS"        },
        {ENOENT,                 "File not found"                            },
        {ENOPATH,                "Path not found"                            },
        {EMFILE,                 "Too many open files"                       },
        {EACCES,                 "Access denied"                             },
        {EBADF,                  "Invalid handle"                            },
        {ENOMEM,                 "Not enough memory"                         },
        {ENODRIVE,               "Invalid drive"                             },
        {EWRITEPROTECTED,        "Disk is write-protected"                   },
        {ENOTREADY,              "Drive not ready"                           },
        {EWRITEFAULT,            "Write fault"                               },
        {EREADFAULT,             "Read fault"                                },
        {EIO,                    "General failure"                           },
        {ESHARE,                 "Sharing violation"                         },
        {ELOCK,                  "Lock violation"                            },
        {ENOSPC,                 "Disk full"                                 },
        {EEXIST,                 "File exists"                               },
        {ENODIRENT,              "Cannot make directory entry"               },
        {EFAILED,                "Disk or device error"                      },
        {EINVAL,                 "Not a DOS 8.3 file name"                   },
        {ERANGE,                 "Position out of range"                     },
        {ENOENT_MAYBE_READ_ONLY, "File not found; the drive may be read-only"},
        {EACCES_MAYBE_READ_ONLY, "Access denied; the drive may be read-only" },
        {EROFS,                  "Read-only drive"                           },
    };
    // The known texts as they stand, which the caller must not change, as
    // with any strerror; "DOS error " and a number for the rest.
    static char description[24];
    for (const Description& known : DESCRIPTIONS) {
        if (known.error == error) {
            return const_cast<char*>(known.text);
        }
    }
    snprintf(description, sizeof description, "DOS error %d", error);
    return description;
}

void exit(int status)
{
    if (before_exit != nullptr) {
        before_exit();
    }
    DosRegisters registers{static_cast<uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0, 0, 0};
    static_cast<void>(dos_call(registers));
    __builtin_unreachable();
}

} // namespace std

std::FILE* stream_on_handle(std::uint16_t handle)
{
    for (std::FILE& stream : streams) {
        if (!stream.open) {
            stream = std::FILE{handle, true, false, false, false, 0};
            return &stream;
        }
    }
    errno = EMFILE;
    return nullptr;
}

std::uint16_t handle_of(std::FILE* stream)
{
    return stream->handle;
}

extern "C" {

void* memcpy(void* target, const void* source, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    for (std::size_t index = 0; index < count; ++index) {
        to[index] = from[index];
    }
    return target;
}

void* memmove(void* target, const void* source, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        return memcpy(target, source, count);
    }
    while (count > 0) {
        --count;
        to[count] = from[count];
    }
    return target;
}

void* memset(void* target, int value, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(target);
    for (std::size_t index = 0; index < count; ++index) {
        to[index] = static_cast<unsigned char>(value);
    }
    return target;
}

// The whole double words are compared by the processor's string instruction
// (repe cmpsd), at four bytes a step; the bytes of the double word that
// differed, and the last bytes, one by one.
int memcmp(const void* first, const void* second, std::size_t count)
{
    const auto* a = static_cast<const unsigned char*>(first);
    const auto* b = static_cast<const unsigned char*>(second);
    std::size_t words = count / 4;
    std::size_t bytes = count % 4;
    if (words != 0) {
        bool differs = false;
        asm("repe cmpsl" : "+S"(a), "+D"(b), "+c"(words), "=@ccnz"(differs) : : "memory");
        if (differs) {
            a -= 4;
            b -= 4;
            bytes = 4;
        }
    }
    for (; bytes > 0; --bytes, ++a, ++b) {
        if (*a != *b) {
            return *a - *b;
        }
    }
    return 0;
}
}
