// Makes a synthetic league file for trying krestix out, and lists the bytes in
// which two files differ, so a newcomer can see what a run changed.
//
//   demo_league make FILE SIZE   writes SIZE bytes: byte i holds (3 * i) mod 256
//   demo_league diff OLD NEW     prints each offset where OLD and NEW differ
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes size synthetic bytes to path. The pattern takes every byte value, line
// ends and 0xFF included, and none of the logo numbers at their offsets, so
// that every one of the 29 bytes shows as changed. Returns 0, or 1 on failure.
int make_league(const char* path, const char* size_text)
{
    char* end = nullptr;
    const unsigned long size = std::strtoul(size_text, &end, 10);
    if (end == size_text || *end != '\0') {
        std::fprintf(stderr, "demo_league: not a size: %s\n", size_text);
        return 1;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return 1;
    }
    bool written = true;
    for (unsigned long index = 0; index < size && written; ++index) {
        written = std::fputc(static_cast<int>((3 * index) % 256), file) != EOF;
    }
    if (std::fclose(file) != 0 || !written) {
        std::perror(path);
        return 1;
    }
    return 0;
}

// Prints every offset at which old_path and new_path differ, with both byte
// values, in columns whose numbers stand right-aligned under right-aligned
// headings, then the count. Returns 0, or 1 when a file cannot be read or
// the listing cannot be written.
int list_differences(const char* old_path, const char* new_path)
{
    std::FILE* old_file = std::fopen(old_path, "rb");
    if (old_file == nullptr) {
        std::perror(old_path);
        return 1;
    }
    std::FILE* new_file = std::fopen(new_path, "rb");
    if (new_file == nullptr) {
        std::perror(new_path);
        static_cast<void>(std::fclose(old_file));
        return 1;
    }
    std::printf("%12s  %12s  %6s  %5s\n", "offset (dec)", "offset (hex)", "before", "after");
    long offset = 0;
    int differences = 0;
    for (;; ++offset) {
        const int before = std::fgetc(old_file);
        const int after = std::fgetc(new_file);
        if (before == EOF || after == EOF) {
            if (before != after) {
                std::printf("the files differ in length from offset %ld on\n", offset);
            }
            break;
        }
        if (before != after) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(offset));
            std::printf("%12ld  %12s  %6d  %5d\n", offset, hex, before, after);
            ++differences;
        }
    }
    const bool read_failed = std::ferror(old_file) != 0 || std::ferror(new_file) != 0;
    static_cast<void>(std::fclose(old_file));
    static_cast<void>(std::fclose(new_file));
    std::printf("%d bytes differ\n", differences);
    return read_failed || std::fflush(stdout) != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        return make_league(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "diff") == 0) {
        return list_differences(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: demo_league make FILE SIZE | demo_league diff OLD NEW\n");
    return 2;
}
