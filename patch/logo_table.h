// The logo assignments that krestix writes into a league: the one thing it
// knows of the league file's layout, fixed at build time and checked here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// One byte of the league file to overwrite, with the label shown while it is written.
struct LogoAssignment {
    std::int32_t offset;
    std::uint8_t logo_number;
    const char* label;
};

inline constexpr std::size_t LABEL_WIDTH = 15;
inline constexpr std::uint8_t PROGRESS_ROW = 5;

// The league's own logo first, then the 28 teams in the league file's order.
inline constexpr auto LOGO_TABLE = std::to_array<LogoAssignment>({
    {13,    1,   "NFL Logo       "},
    {315,   236, "Bills          "},
    {815,   84,  "Colts          "},
    {1315,  188, "Dolphins       "},
    {1815,  44,  "Patriots       "},
    {2315,  148, "Jets           "},
    {2856,  252, "Bengals        "},
    {3356,  100, "Browns         "},
    {3856,  196, "Oilers         "},
    {4356,  60,  "Steelers       "},
    {4898,  148, "Broncos        "},
    {5398,  12,  "Chiefs         "},
    {5898,  124, "Raiders        "},
    {6398,  212, "Chargers       "},
    {6898,  76,  "Seahawks       "},
    {7480,  164, "Cowboys        "},
    {7980,  4,   "Giants         "},
    {8480,  108, "Eagles         "},
    {8980,  244, "Cardinals      "},
    {9480,  92,  "Redskins       "},
    {10022, 172, "Bears          "},
    {10522, 52,  "Lions          "},
    {11022, 156, "Packers        "},
    {11522, 228, "Vikings        "},
    {12022, 68,  "Buccaneers     "},
    {12563, 220, "Rams           "},
    {13063, 52,  "Falcons        "},
    {13563, 140, "Saints         "},
    {14063, 28,  "49ers          "},
});

namespace logo_table_checks {

// True when every label fills exactly one progress field, so each one
// overwrites the previous label in place.
constexpr bool labels_are_full_width()
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        if (std::string_view(entry.label).size() != LABEL_WIDTH) {
            return false;
        }
    }
    return true;
}

// True when the teams stand in runs of 5, 4, 5, 5, 5 and 4 entries 500 bytes
// apart, with the steps 541, 542, 582, 542 and 541 between the runs.
constexpr bool team_offsets_follow_the_runs()
{
    constexpr std::array<std::size_t, 6> run_lengths{5, 4, 5, 5, 5, 4};
    constexpr std::array<std::int32_t, 5> steps_between_runs{541, 542, 582, 542, 541};
    std::size_t entry = 1;
    for (std::size_t run = 0; run < run_lengths.size(); ++run) {
        for (std::size_t member = 1; member < run_lengths[run]; ++member, ++entry) {
            if (LOGO_TABLE[entry + 1].offset - LOGO_TABLE[entry].offset != 500) {
                return false;
            }
        }
        if (run + 1 < run_lengths.size()) {
            if (LOGO_TABLE[entry + 1].offset - LOGO_TABLE[entry].offset != steps_between_runs[run]) {
                return false;
            }
            ++entry;
        }
    }
    return entry == LOGO_TABLE.size() - 1;
}

// True when every team logo is a multiple of 4 from 4 to 252.
constexpr bool team_logos_are_multiples_of_four()
{
    for (std::size_t entry = 1; entry < LOGO_TABLE.size(); ++entry) {
        const std::uint8_t logo = LOGO_TABLE[entry].logo_number;
        if (logo < 4 || logo > 252 || logo % 4 != 0) {
            return false;
        }
    }
    return true;
}

// True when no offset lies past the last entry's, which is the highest byte written.
constexpr bool last_offset_is_highest()
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        if (entry.offset > LOGO_TABLE.back().offset) {
            return false;
        }
    }
    return true;
}

static_assert(LOGO_TABLE.size() == 29, "one league logo and 28 team logos");
static_assert(LOGO_TABLE[0].offset == 13 && LOGO_TABLE[0].logo_number == 1, "the league's own logo comes first");
static_assert(labels_are_full_width(), "every label is exactly 15 characters");
static_assert(team_offsets_follow_the_runs(), "team offsets step as the league file lays out its teams");
static_assert(LOGO_TABLE.back().offset == 14063 && last_offset_is_highest(), "the highest offset is 14063");
static_assert(team_logos_are_multiples_of_four(), "team logos are multiples of 4 from 4 to 252");

} // namespace logo_table_checks

// The bytes from the start of the league up to the last one the table writes:
// a league is at least this long, and one read of this many bytes sees every
// byte the table writes.
inline constexpr std::size_t TABLE_SPAN = static_cast<std::size_t>(LOGO_TABLE.back().offset) + 1;
static_assert(TABLE_SPAN == 14064);
