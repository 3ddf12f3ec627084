#include "unit.h"

#include <cstring>
#include <sstream>

#include "console/output.h"
#include "patch/process.h"
#include "platform/files.h"

namespace krestix_unit {

std::string league()
{
    return krestix_test::synthetic_league(LEAGUE_SIZE);
}

std::string patched_league()
{
    return krestix_test::with_logos(league());
}

std::string with_byte(std::string bytes, std::size_t offset, unsigned char value)
{
    bytes.at(offset) = static_cast<char>(value);
    return bytes;
}

unsigned byte_at(const std::string& bytes, std::size_t offset)
{
    return static_cast<unsigned char>(bytes.at(offset));
}

std::size_t offset_of(std::size_t index)
{
    return static_cast<std::size_t>(krestix_test::EXPECTED_TABLE.at(index).offset);
}

unsigned logo_of(std::size_t index)
{
    return krestix_test::EXPECTED_TABLE.at(index).logo;
}

namespace {

class HoldsTexts : public ::testing::MatcherInterface<const std::string&> {
  public:
    explicit HoldsTexts(std::vector<std::string> texts) : texts_(std::move(texts)) {}

    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener* listener) const override
    {
        for (const std::string& wanted : texts_) {
            if (text.find(wanted) == std::string::npos) {
                *listener << "which lacks [" << wanted << "]";
                return false;
            }
        }
        return true;
    }

    void DescribeTo(std::ostream* stream) const override
    {
        *stream << "holds";
        for (const std::string& wanted : texts_) {
            *stream << " [" << wanted << "]";
        }
    }

  private:
    std::vector<std::string> texts_;
};

} // namespace

::testing::Matcher<const std::string&> holds(std::vector<std::string> texts)
{
    return ::testing::MakeMatcher(new HoldsTexts(std::move(texts)));
}

void InMemory::SetUp()
{
    // The console as at a run's start: the last line ended, no note kept.
    print_text("\n");
    static_cast<void>(take_notes());
    memory_platform::reset();
    league_name[0] = '\0';
    backup_name[0] = '\0';
    league_argument = nullptr;
    league_stream = nullptr;
    league_identity = {};
    league_length = -1;
}

void InMemory::TearDown()
{
    if (league_stream != nullptr) {
        static_cast<void>(std::fclose(league_stream));
        league_stream = nullptr;
    }
}

void InMemory::name_files(const std::string& prefix)
{
    ASSERT_LT(prefix.size() + 5, sizeof league_name);
    std::strcpy(league_name, (prefix + ".LGE").c_str());
    std::strcpy(backup_name, (prefix + ".BAK").c_str());
}

std::string InMemory::take_notes()
{
    ::testing::internal::CaptureStderr();
    write_queued_notes();
    return ::testing::internal::GetCapturedStderr();
}

std::FILE* InMemory::open_for_reading(const std::string& name)
{
    std::FILE* stream = nullptr;
    EXPECT_EQ(open_league_for_reading(name.c_str(), &stream, LeagueLock::none), LeagueOpening::opened) << name;
    if (stream != nullptr) {
        EXPECT_EQ(std::setvbuf(stream, nullptr, _IONBF, 0), 0);
    }
    return stream;
}

} // namespace krestix_unit
