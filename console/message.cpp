/*
 * Builds text in a fixed buffer: the appends all lead to append_character, which stores a
 * character with a new null behind it until the first one without room sets cut_short and ends
 * their loops.
 */
#include "console/message.h"

#include <cstdarg>
#include <cstring>

namespace {

// Appends character unless the room is full, which it marks as cut short.
void append_character(Message& message, char character)
{
    // One byte stays kept for the null: at a capacity of 1024 the last character goes to index
    // 1022, and the next sets cut_short.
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

void append_number(Message& message, std::int64_t value, std::size_t width)
{
    const DecimalText number = decimal_text(value);
    const std::size_t count = std::strlen(number.digits);
    // Guards the unsigned subtraction: -42 in width 6 gets 3 blanks, and a number wider than width
    // is written whole.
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
    // The null pointer that ends the list is tested before va_arg reads on.
    for (; text != nullptr; text = va_arg(texts, const char*)) {
        append(message, text);
    }
    va_end(texts);
    return message;
}
