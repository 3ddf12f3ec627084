#include "console/message.h"

#include <cstdarg>
#include <cstring>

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

void append_at_most(Message& message, const char* text, std::size_t count)
{
    for (; count > 0 && *text != '\0' && !message.cut_short; --count) {
        append_character(message, *text++);
    }
}

void append_repeated(Message& message, char character, std::size_t count)
{
    for (; count > 0 && !message.cut_short; --count) {
        append_character(message, character);
    }
}

DecimalText decimal_text(std::int64_t value)
{
    char reversed[sizeof(DecimalText::digits)];
    std::size_t count = 0;
    const bool negative = value < 0;
    auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        reversed[count++] = static_cast<char>('0' + divide_by_ten(magnitude));
    } while (magnitude != 0);
    if (negative) {
        reversed[count++] = '-';
    }
    DecimalText number{};
    for (std::size_t at = 0; count > 0; ++at) {
        number.digits[at] = reversed[--count];
    }
    return number;
}

void append_number(Message& message, std::int64_t value, std::size_t width)
{
    const DecimalText number = decimal_text(value);
    const std::size_t count = std::strlen(number.digits);
    if (count < width) {
        append_repeated(message, ' ', width - count);
    }
    append(message, number.digits);
}

void append_texts(Message& message, const char* text, ...)
{
    std::va_list texts;
    va_start(texts, text);
    for (; text != nullptr; text = va_arg(texts, const char*)) {
        append(message, text);
    }
    va_end(texts);
}

Message message_of_texts(const char* text, ...)
{
    Message message;
    std::va_list texts;
    va_start(texts, text);
    for (; text != nullptr; text = va_arg(texts, const char*)) {
        append(message, text);
    }
    va_end(texts);
    return message;
}
