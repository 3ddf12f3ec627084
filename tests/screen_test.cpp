// The screen as a user sees it: krestix runs inside a real terminal emulator
// (a detached tmux session of a chosen size) and the cells are read back.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

// The cells of a terminal after a run. Rows are as tmux prints them, without
// trailing blanks; backgrounds holds each cell's background colour parameter
// (49 for the default) on the rows of the attribute capture.
struct Screen {
    std::vector<std::string> rows;
    std::vector<std::vector<int>> backgrounds;
    std::vector<std::vector<int>> foregrounds;
    int cursor_row = -1;
    int cursor_column = -1;
    int history_lines = -1;
};

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char character : text) {
        if (character == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += character;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Reads the colours of every cell of one line of `capture-pane -e` output,
// which sets them with SGR sequences before the cells they apply to.
void read_colours(const std::string& line, std::vector<int>& foreground, std::vector<int>& background)
{
    int current_foreground = 39;
    int current_background = 49;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] != '\x1b') {
            foreground.push_back(current_foreground);
            background.push_back(current_background);
            ++at;
            continue;
        }
        const std::size_t end = line.find('m', at);
        std::vector<int> parameters;
        std::string number;
        for (std::size_t digit = at + 2; digit <= end; ++digit) {
            if (digit == end || line[digit] == ';') {
                parameters.push_back(number.empty() ? 0 : std::stoi(number));
                number.clear();
            } else {
                number += line[digit];
            }
        }
        for (std::size_t index = 0; index < parameters.size(); ++index) {
            const int parameter = parameters[index];
            if (parameter == 0) {
                current_foreground = 39;
                current_background = 49;
            } else if (parameter == 38 || parameter == 48) {
                index += parameters.at(index + 1) == 5 ? 2u : 4u;
            } else if ((parameter >= 30 && parameter <= 37) || parameter == 39) {
                current_foreground = parameter;
            } else if ((parameter >= 40 && parameter <= 47) || parameter == 49) {
                current_background = parameter;
            }
        }
        at = end + 1;
    }
}

class ScreenTest : public KrestixTest {
  protected:
    void SetUp() override
    {
        KrestixTest::SetUp();
        if (under_fakeroot()) {
            GTEST_SKIP() << "under fakeroot tmux's server refuses its own clients, so no screen can be read back";
        }
    }

    // Runs script with sh in a terminal of columns by rows, waits for it to
    // touch the file "finished", and reads the screen back.
    Screen run_on_terminal(int columns, int rows, const std::string& script)
    {
        write_file(path("tmux.conf"), "set -g status off\nset -g history-limit 1000\n");
        write_file(path("script"), script + "\n: > finished\nexec sleep 600\n");
        const std::string socket = path("tmux.socket").string();
        const std::vector<std::string> tmux{"tmux", "-S", socket, "-f", path("tmux.conf").string()};

        std::vector<std::string> stop = tmux;
        stop.push_back("kill-server");
        std::vector<std::string> start = tmux;
        start.insert(start.end(), {"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                                   "sh " + path("script").string()});
        const RunResult started = run_in(folder_, start);
        if (started.exit_status != 0) {
            // No screen to wait for; a server that started goes too.
            run_in(folder_, stop);
            ADD_FAILURE() << "tmux made no terminal: " << started.err;
            return {};
        }

        for (int wait = 0; wait < 2400 && !std::filesystem::exists(path("finished")); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(std::filesystem::exists(path("finished"))) << "the script did not finish";

        Screen screen;
        std::vector<std::string> capture = tmux;
        capture.insert(capture.end(), {"capture-pane", "-p"});
        screen.rows = split_lines(run_in(folder_, capture).out);
        capture.push_back("-e");
        for (const std::string& line : split_lines(run_in(folder_, capture).out)) {
            screen.foregrounds.emplace_back();
            screen.backgrounds.emplace_back();
            read_colours(line, screen.foregrounds.back(), screen.backgrounds.back());
        }
        std::vector<std::string> display = tmux;
        display.insert(display.end(), {"display-message", "-p", "#{cursor_y} #{cursor_x} #{history_size}"});
        const std::string position = run_in(folder_, display).out;
        std::sscanf(position.c_str(), "%d %d %d", &screen.cursor_row, &screen.cursor_column, &screen.history_lines);

        run_in(folder_, stop);
        return screen;
    }

    // A league for a successful run, and the command that runs krestix on it.
    std::string prepare_league()
    {
        write_file(path("L.LGE"), synthetic_league(16384));
        return std::string("'") + krestix_binary() + "' L";
    }

    // Writes a file of shell-free bytes that fills every cell of a terminal of
    // columns by rows with a letter for its row and a digit for its column, by
    // absolute positioning, so nothing scrolls; returns the expected rows.
    std::vector<std::string> prepare_fill(int columns, int rows)
    {
        std::string bytes;
        std::vector<std::string> expected;
        for (int row = 0; row < rows; ++row) {
            std::string line;
            for (int column = 0; column < columns; ++column) {
                line += column % 10 == 0 ? static_cast<char>('A' + row % 26) : static_cast<char>('0' + column % 10);
            }
            bytes += "\x1b[" + std::to_string(row + 1) + ";1H" + line;
            expected.push_back(line);
        }
        write_file(path("fill"), bytes);
        return expected;
    }
};

// The screen of a successful run on rows 0 to 6; every other row of the
// cleared area is blank.
const std::vector<std::string> SUCCESS_ROWS{
    "", "Making backup of .LGE file......done!", "Copy successful", "", "", "49ers", "Logo operation Complete!",
};

TEST_F(ScreenTest, SuccessfulRunOn80By25ShowsTheRunSequenceScreen)
{
    const std::string krestix = prepare_league();

    const Screen screen = run_on_terminal(80, 25, krestix);

    ASSERT_EQ(screen.rows.size(), 25u);
    for (std::size_t row = 0; row < screen.rows.size(); ++row) {
        EXPECT_EQ(screen.rows[row], row < SUCCESS_ROWS.size() ? SUCCESS_ROWS[row] : "") << "row " << row;
    }
    EXPECT_EQ(screen.cursor_row, 6);
    EXPECT_EQ(screen.cursor_column, 24);
    EXPECT_EQ(screen.history_lines, 0);
}

// Under Wine the program writes to a Windows console, which Wine draws on the
// terminal from a buffer of its own that starts blank in its own colours; what
// the terminal held before, and its colours, never reach that buffer. These
// cases are checked for Windows on real console buffers instead.
// row padded with blanks to width, as cells.
std::string padded(const std::string& row, std::size_t width)
{
    return row + std::string(width - row.size(), ' ');
}

TEST_F(ScreenTest, LargerTerminalKeepsEverythingOutsideTheTopLeft25By80)
{
    if (testing_windows()) {
        GTEST_SKIP() << "the terminal's own cells and colours: Wine draws a console buffer of its own, and "
                        "console_windows_test checks Windows' screen";
    }
    const std::string krestix = prepare_league();
    const std::vector<std::string> fill = prepare_fill(100, 40);

    const Screen screen = run_on_terminal(100, 40, "cat fill\n" + krestix);

    ASSERT_EQ(screen.rows.size(), 40u);
    for (std::size_t row = 0; row < 40; ++row) {
        if (row < 25) {
            const std::string cleared = row < SUCCESS_ROWS.size() ? SUCCESS_ROWS[row] : "";
            EXPECT_EQ(screen.rows[row], padded(cleared, 80) + fill[row].substr(80)) << "row " << row;
        } else {
            EXPECT_EQ(screen.rows[row], fill[row]) << "row " << row;
        }
    }
    EXPECT_EQ(screen.history_lines, 0);
}

TEST_F(ScreenTest, SmallerTerminalIsClearedWithoutScrolling)
{
    if (testing_windows()) {
        GTEST_SKIP() << "the terminal's own cells and colours: Wine draws a console buffer of its own, and "
                        "console_windows_test checks Windows' screen";
    }
    const std::string krestix = prepare_league();
    prepare_fill(80, 24);

    const Screen screen = run_on_terminal(80, 24, "cat fill\n" + krestix);

    ASSERT_EQ(screen.rows.size(), 24u);
    for (std::size_t row = 0; row < screen.rows.size(); ++row) {
        EXPECT_EQ(screen.rows[row], row < SUCCESS_ROWS.size() ? SUCCESS_ROWS[row] : "") << "row " << row;
    }
    EXPECT_EQ(screen.history_lines, 0);
}

TEST_F(ScreenTest, ClearedAreaTakesTheColoursTheTerminalIsDrawingWith)
{
    if (testing_windows()) {
        GTEST_SKIP() << "the terminal's own cells and colours: Wine draws a console buffer of its own, and "
                        "console_windows_test checks Windows' screen";
    }
    // White on blue before the run; afterwards a default-coloured mark in
    // column 80 of every row makes the capture show the colours of the blanks
    // in front of it.
    const std::string krestix = prepare_league();
    std::string marks = "\x1b[0m";
    for (int row = 1; row <= 30; ++row) {
        marks += "\x1b[" + std::to_string(row) + ";81H|";
    }
    write_file(path("marks"), marks);

    const Screen screen = run_on_terminal(90, 30, "printf '\\033[37;44m'\n" + krestix + "\ncat marks");

    ASSERT_EQ(screen.backgrounds.size(), 30u);
    for (std::size_t row = 0; row < 30; ++row) {
        ASSERT_EQ(screen.backgrounds[row].size(), 81u) << "row " << row;
        for (std::size_t column = 0; column < 80; ++column) {
            EXPECT_EQ(screen.backgrounds[row][column], row < 25 ? 44 : 49) << "row " << row << " column " << column;
        }
    }
    for (std::size_t row : {1u, 2u, 5u, 6u}) {
        for (std::size_t column = 0; column < SUCCESS_ROWS[row].size(); ++column) {
            EXPECT_EQ(screen.foregrounds[row][column], 37) << "row " << row << " column " << column;
        }
    }
}

// The usage screen of a wrong command line and of a request for help.
// "/?" asks for help on Windows alone.
const auto USAGE_CALLS = ::testing::Values("", " --help", " '/?'");

class UsageScreen : public ScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UsageScreen, StandsBelowAClearedScreen)
{
    if (testing_windows()) {
        write_file(path("fill"), "");
    } else if (std::string(GetParam()) == " '/?'") {
        GTEST_SKIP() << "/? asks for help on Windows alone; elsewhere it is a league's name";
    } else {
        prepare_fill(80, 25);
    }

    const Screen screen = run_on_terminal(80, 25, std::string("cat fill\n'") + krestix_binary() + "'" + GetParam());

    std::vector<std::string> expected(25, "");
    expected[1] = "                          KRESTIX 1.0";
    expected[4] = "                 Writes a fixed set of logo numbers into a league file.";
    expected[8] = "Program Syntax is as followed:";
    expected[10] = "krestix <leaguename>";
    expected[12] = "Where <leaguename> is the path and prefix of your league.";
    expected[14] = "IE: krestix \\LEAGUES\\GLIX\\GLIXLGE";
    // Help names each command after the usage screen; a wrong command line
    // gets the usage screen alone.
    const bool help = std::string(GetParam()) != "";
    if (help) {
        expected[16] = "krestix --check <leaguename>          shows the logo bytes and the backup";
        expected[17] = "krestix --restore <leaguename>        puts the league back from its backup";
        expected[18] = "krestix --restore-logos <leaguename>  puts back the logo bytes, keeps the rest";
        expected[19] = "krestix --version                     shows the version";
        expected[20] = "krestix --help                        shows this screen (-h too)";
    }
    EXPECT_EQ(screen.rows, expected);
    EXPECT_EQ(screen.cursor_row, help ? 21 : 16);
    EXPECT_EQ(screen.cursor_column, 0);
}

// Names the usage calls by what they ask.
std::string usage_call_name(const ::testing::TestParamInfo<const char*>& case_info)
{
    const std::vector<std::string> names{"without_arguments", "asked_for_help", "asked_the_windows_way"};
    return names.at(case_info.index);
}

INSTANTIATE_TEST_SUITE_P(Calls, UsageScreen, USAGE_CALLS, usage_call_name);

} // namespace
} // namespace krestix_test
