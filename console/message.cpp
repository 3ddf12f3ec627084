#include "console/message.h"

namespace {

// Divides magnitude by 10 and returns the remainder, in 32-bit steps, so that
// no platform needs a C library routine for a 64-bit division.
unsigned divide_by_ten(std::uint64_t& magnitude)
{
    const auto high = static_cast<std::uint32_t>(magnitude >> 32);
    const auto low = static_cast<std::uint32_t>(magnitude);
    const std::uint32_t middle = (high % 10) << 16 | low >> 16;
    const std::uint32_t bottom = (middle % 10) << 16 | (low & 0xFFFF);
    magnitude = static_cast<std::uint64_t>(high / 10) << 32 | (middle / 10) << 16 | bottom / 10;
    return bottom % 10;
}

// Appends character unless the room is full, which it marks as cut short.
void append_character(Message& message, char character)
{
    if (message.length + 1 >= MESSAGE_CAPACITY) {
        message.cut_short = true;
        return;
    }
    message.text[message.length++] = character;
    message.text[message.length] = '\0';
}

} // namespace

void append(Message& message, const char* text)
{
    while (*text != '\0' && !message.cut_short) {
        append_character(message, *text++);
    }
}

void append_texts(Message& message, const char* const* texts, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index) {
        if (texts[index] != nullptr) {
            append(message, texts[index]);
        }
    }
}

Message message_of_texts(const char* const* texts, std::size_t count)
{
    Message message;
    append_texts(message, texts, count);
    return message;
}

Message message_of_five(const char* first, const char* second, const char* third, const char* fourth, const char* fifth)
{
    return message_of_nine(first, second, third, fourth, fifth, nullptr, nullptr, nullptr, nullptr);
}

Message message_of_nine(const char* first, const char* second, const char* third, const char* fourth, const char* fifth,
                        const char* sixth, const char* seventh, const char* eighth, const char* ninth)
{
    const char* const texts[] = {first, second, third, fourth, fifth, sixth, seventh, eighth, ninth};
    return message_of_texts(texts, sizeof texts / sizeof texts[0]);
}

void append_repeated(Message& message, char character, std::size_t count)
{
    for (; count > 0 && !message.cut_short; --count) {
        append_character(message, character);
    }
}

void append_number(Message& message, std::int64_t value, std::size_t width)
{
    char digits[24];
    std::size_t count = 0;
    const bool negative = value < 0;
    auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + divide_by_ten(magnitude));
    } while (magnitude != 0);
    if (negative) {
        digits[count++] = '-';
    }
    if (count < width) {
        append_repeated(message, ' ', width - count);
    }
    while (count > 0) {
        append_character(message, digits[--count]);
    }
}
