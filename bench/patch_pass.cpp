// Times krestix's patch pass alone on one league: the open for update, the 29
// entries, the sync, the close and the read-back, through the program's own code. One pass per process,
// as in a real run. Prints the elapsed microseconds.
//
//   bench_patch_pass PREFIX     patches PREFIX.LGE (standard output: the labels)
#include <chrono>
#include <cstdio>
#include <cstring>

#include "patch/naming_rule.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "platform/files.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_patch_pass PREFIX\n");
        return 2;
    }
    if (!name_league_files(argv[1], NameSource::argument)) {
        return 2;
    }
    // The league is recorded as the backup records it, outside the time taken.
    std::FILE* league = open_file(league_name, "rb");
    if (league == nullptr || !record_league_to_patch(league) || std::fclose(league) != 0) {
        std::perror(league_name);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (open_recorded_league_for_update() != UpdateOpening::opened) {
        std::perror(league_name);
        return 1;
    }
    patch_logo_table();
    close_and_verify_league_or_stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return 0;
}
