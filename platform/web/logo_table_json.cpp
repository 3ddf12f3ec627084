// Writes the logo table to standard output as JSON, for the page's build and
// its tests: an array of { "offset", "logo", "label" } records in the table's
// order. Built for WASI and run under Node by write_logo_table.mjs, so that
// the page's table is the program's own, taken from the compiled table.
#include "patch/logo_table.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// True when every label is printable ASCII without a quote or a backslash, so
// that it stands between JSON's quotes as it is.
constexpr bool labels_need_no_escapes()
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        for (const char character : std::string_view(entry.label)) {
            if (character < ' ' || character > '~' || character == '"' || character == '\\') {
                return false;
            }
        }
    }
    return true;
}

static_assert(labels_need_no_escapes(), "every label goes into JSON as it is");

} // namespace

int main()
{
    bool written = std::fputs("[\n", stdout) >= 0;
    for (std::size_t entry = 0; entry < LOGO_TABLE.size(); ++entry) {
        const LogoAssignment& assignment = LOGO_TABLE[entry];
        const char* separator = entry + 1 < LOGO_TABLE.size() ? "," : "";
        written = written && std::printf("  {\"offset\": %ld, \"logo\": %u, \"label\": \"%s\"}%s\n",
                                         static_cast<long>(assignment.offset), unsigned{assignment.logo_number},
                                         assignment.label, separator) >= 0;
    }
    written = written && std::fputs("]\n", stdout) >= 0;
    // The close is checked too: it is what writes the buffered table out.
    return std::fclose(stdout) == 0 && written ? EXIT_SUCCESS : EXIT_FAILURE;
}
