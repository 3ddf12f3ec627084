// The notes kept for the error stream until the run's last text is out:
// however many a run keeps, each one is written whole or left out whole.
#include <gtest/gtest.h>

#include <string>

#include "console/output.h"

namespace {

TEST(Notes, ANoteThatFindsNoRoomIsLeftOutWholeAndTheLastLineSaysSo)
{
    const std::string note = "krestix: " + std::string(300, 'n') + "\n";
    const std::string short_note = "krestix: short\n";
    testing::internal::CaptureStderr();
    for (int count = 0; count < 20; ++count) {
        queue_note(note.c_str());
    }
    queue_note(short_note.c_str());
    write_queued_notes();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string left_out = "krestix: more notes found no room\n";
    ASSERT_GE(err.size(), left_out.size());
    EXPECT_EQ(err.substr(err.size() - left_out.size()), left_out);
    std::string written = err.substr(0, err.size() - left_out.size());
    // The short note fits where the long ones no longer do.
    ASSERT_GE(written.size(), short_note.size());
    EXPECT_EQ(written.substr(written.size() - short_note.size()), short_note);
    written.resize(written.size() - short_note.size());
    EXPECT_GT(written.size(), 0U);
    EXPECT_LT(written.size(), 20 * note.size());
    for (std::size_t start = 0; start < written.size(); start += note.size()) {
        EXPECT_EQ(written.substr(start, note.size()), note) << "a note cut short at byte " << start;
    }

    testing::internal::CaptureStderr();
    queue_note(short_note.c_str());
    write_queued_notes();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), short_note) << "the notes start afresh after they are written";
}

} // namespace
