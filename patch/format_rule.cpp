#include "patch/format_rule.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/output.h"
#include "message/message.h"
#include "patch/copy_buffers.h"
#include "patch/logo_table.h"
#include "platform/files.h"

namespace {

// What a kind of file is, after its name.
enum class Category : std::uint8_t { archive, image, document, program };
constexpr const char* CATEGORY_WORDS[] = {" archive", " image", " document", " program"};
static_assert(sizeof CATEGORY_WORDS / sizeof CATEGORY_WORDS[0] == static_cast<std::size_t>(Category::program) + 1,
              "words for each category");

// The bytes a kind of file starts with (its signature), offset bytes into the
// file, length of them. A byte whose bit is set in any may hold any value, as
// a version does. The name comes with its article, the category after it.
struct Signature {
    const char* name;
    std::uint16_t offset;
    std::uint8_t length;
    std::uint8_t any;
    Category category;
    char bytes[7];
};

// The common kinds that a league is mistaken for, each by a signature long and
// rare enough that a league of arbitrary bytes is never taken for one: four
// bytes or more where a format has them, and for the three shorter ones bytes
// that text never starts with, or the mark that every such program starts with.
constexpr auto SIGNATURES = std::to_array<Signature>({
    {"a zip",                0,   4, 0,      Category::archive,  "PK\x03\x04"              },
    {"a gzip",               0,   3, 0,      Category::archive,  "\x1F\x8B\x08"            },
    {"a bzip2",              0,   6, 1 << 3, Category::archive,  "BZh?1A"                  },
    {"an xz",                0,   6, 0,      Category::archive,  "\xFD\x37zXZ\x00"         },
    {"a Zstandard",          0,   4, 0,      Category::archive,  "\x28\xB5\x2F\xFD"        },
    {"a 7z",                 0,   6, 0,      Category::archive,  "7z\xBC\xAF\x27\x1C"      },
    {"a RAR",                0,   6, 0,      Category::archive,  "Rar!\x1A\x07"            },
    {"a tar",                257, 5, 0,      Category::archive,  "ustar"                   },
    {"a PNG",                0,   6, 0,      Category::image,    "\x89PNG\r\n"             },
    {"a JPEG",               0,   3, 0,      Category::image,    "\xFF\xD8\xFF"            },
    {"a GIF",                0,   6, 1 << 4, Category::image,    "GIF8?a"                  },
    {"a PDF",                0,   5, 0,      Category::document, "%PDF-"                   },
    {"an OLE compound",      0,   6, 0,      Category::document, "\xD0\xCF\x11\xE0\xA1\xB1"},
    {"an ELF",               0,   4, 0,      Category::program,  "\x7F\x45LF"              },
    {"an MS-DOS or Windows", 0,   2, 0,      Category::program,  "MZ"                      },
});

// The bytes that hold every signature.
constexpr std::size_t signature_span()
{
    std::size_t span = 0;
    for (const Signature& signature : SIGNATURES) {
        const std::size_t end = std::size_t{signature.offset} + signature.length;
        span = end > span ? end : span;
    }
    return span;
}
constexpr std::size_t SIGNATURE_SPAN = signature_span();

// Whether each signature is as long as it says, holds no wildcard past its
// end, and lies clear of the offsets krestix writes, so that a file is of the
// same kind before and after a run: refused for what it held, never for
// krestix's own logo numbers.
constexpr bool signatures_are_sound()
{
    for (const Signature& signature : SIGNATURES) {
        if (signature.length < 2 || signature.length > sizeof signature.bytes ||
            (signature.any >> signature.length) != 0) {
            return false;
        }
        for (const LogoAssignment& entry : LOGO_TABLE) {
            if (entry.offset >= signature.offset && entry.offset < signature.offset + signature.length) {
                return false;
            }
        }
    }
    return true;
}
static_assert(signatures_are_sound(), "every signature is whole and clear of the table's offsets");
static_assert(SIGNATURE_SPAN <= COPY_BLOCK_SIZE, "the start of a file is read in one block");

// Whether the first count bytes of a file, in start, hold signature.
bool holds_signature(const char* start, std::size_t count, const Signature& signature)
{
    if (std::size_t{signature.offset} + signature.length > count) {
        return false;
    }
    for (std::size_t index = 0; index < signature.length; ++index) {
        if ((signature.any >> index & 1U) == 0 && start[signature.offset + index] != signature.bytes[index]) {
            return false;
        }
    }
    return true;
}

} // namespace

FileFormat judge_file_format(std::FILE* stream, const char* name)
{
    if (!seek_to(stream, 0)) {
        return FileFormat::unreadable;
    }
    const std::size_t count = std::fread(copy_block, 1, SIGNATURE_SPAN, stream);
    if (std::ferror(stream) != 0 || !seek_to(stream, 0)) {
        return FileFormat::unreadable;
    }
    for (const Signature& signature : SIGNATURES) {
        if (holds_signature(copy_block, count, signature)) {
            queue_note(message_of("krestix: ", name, " is ", signature.name,
                                  CATEGORY_WORDS[static_cast<std::size_t>(signature.category)],
                                  " by its first bytes, not a league; krestix writes nothing into it\n"));
            return FileFormat::other_kind;
        }
    }
    return FileFormat::league;
}
