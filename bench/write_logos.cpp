// The 29 writes that the benchmark's other side makes after its copy: the
// logo bytes written into a league as a plain program would, one positioned
// write each, with no sync and no read-back, so that the copy and these
// writes together do what a krestix run does, less what makes it safe.
//
//   bench_write_logos FILE     writes the 29 logo bytes into FILE
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "patch/logo_table.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_write_logos FILE\n");
        return 2;
    }
    const int league = open(argv[1], O_WRONLY | O_CLOEXEC);
    if (league < 0) {
        std::perror(argv[1]);
        return 1;
    }
    for (const LogoAssignment& entry : LOGO_TABLE) {
        if (pwrite(league, &entry.logo_number, 1, entry.offset) != 1) {
            std::perror(argv[1]);
            return 1;
        }
    }
    if (close(league) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
