// Times krestix's patch pass alone on one league: the open for update, the 29
// entries, the sync and the close, through the program's own code. One pass per process,
// as in a real run. Prints the elapsed microseconds.
//
//   bench_patch_pass PREFIX     patches PREFIX.LGE (standard output: the labels)
#include <chrono>
#include <cstdio>
#include <cstring>

#include "patch/patch_writer.h"
#include "patch/run.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) > 75) {
        std::fprintf(stderr, "usage: bench_patch_pass PREFIX\n");
        return 2;
    }
    std::snprintf(league_name, sizeof league_name, "%s.LGE", argv[1]);
    std::snprintf(backup_name, sizeof backup_name, "%s.BAK", argv[1]);
    const auto start = std::chrono::steady_clock::now();
    if (!open_league_for_update()) {
        std::perror(league_name);
        return 1;
    }
    patch_logo_table();
    close_league_durably();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return 0;
}
