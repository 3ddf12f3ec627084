// The message type on its own: what every text of krestix is built with.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "message/message.h"

namespace {

TEST(Message, JoinsTextsAndNumbersInOrder)
{
    // The name fills 11 of the 16 chars and the rest are zero, so the expected text holds only if
    // a char array is read up to its first NUL, not to its full size.
    const char name[16] = "GLIXLGE.LGE";
    const Message message = message_of("krestix: ", name, " holds ", 29, " of ", std::size_t{29}, " bytes");
    EXPECT_EQ(std::string(message.text), "krestix: GLIXLGE.LGE holds 29 of 29 bytes");
    EXPECT_EQ(message.length, std::string(message.text).size());
    EXPECT_FALSE(message.cut_short);
}

TEST(Message, WritesNumbersOfEveryWidthInDecimal)
{
    // The width is a minimum: a shorter number is padded with spaces on the left, its sign counted
    // (-42 in 5 takes two spaces), and a longer one is written whole. The smallest value has no
    // positive counterpart in 64 bits, and the last would come out as 17 if cut to 32 bits.
    const struct {
        std::int64_t value;
        std::size_t width;
        const char* text;
    } cases[] = {
        {0,                                        0, "0"                   },
        {7,                                        3, "  7"                 },
        {-42,                                      5, "  -42"               },
        {12345,                                    2, "12345"               },
        {std::numeric_limits<std::int64_t>::max(), 0, "9223372036854775807" },
        {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
        {std::int64_t{4294967296} * 3 + 17,        0, "12884901905"         },
    };
    for (const auto& number : cases) {
        Message message;
        append_number(message, number.value, number.width);
        EXPECT_STREQ(message.text, number.text) << number.value;
    }
}

TEST(Message, TakesAtMostTheCharactersAsked)
{
    Message message;
    // The limit of 10 ends just after the name, dropping its padding; the dash, shorter than its
    // limit, is not padded, so the length is 10 + 1 + 0.
    append_at_most(message, "Buccaneers     ", 10);
    append_at_most(message, "-", 10);
    append_at_most(message, "ignored", 0);
    EXPECT_STREQ(message.text, "Buccaneers-");
    EXPECT_EQ(message.length, 11U);
}

TEST(Message, StopsAtItsCapacityAndSaysSo)
{
    Message message;
    // Leaves room for one character before the closing NUL: the y fits, the z does not.
    append_repeated(message, 'x', MESSAGE_CAPACITY - 2);
    EXPECT_FALSE(message.cut_short);
    append(message, "yz");
    EXPECT_TRUE(message.cut_short);
    EXPECT_EQ(message.length, MESSAGE_CAPACITY - 1);
    EXPECT_EQ(message.text[MESSAGE_CAPACITY - 2], 'y');
    EXPECT_EQ(message.text[MESSAGE_CAPACITY - 1], '\0');
    append(message, "more");
    append_number(message, 5);
    EXPECT_EQ(message.length, MESSAGE_CAPACITY - 1) << "nothing is appended once the message is cut short";
}

} // namespace
