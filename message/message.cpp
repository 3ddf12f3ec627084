#include "message/message.h"

#include <cstdarg>
#include <cstring>

namespace {

// Appends up to count characters of text, up to its null, in one pass, which
// a slow PC goes through quickly. Where the room runs out, the message is
// marked as cut short and takes no more.
void append_run(Message& message, const char* text, std::size_t count)
{
    std::size_t length = message.length;
    for (; count > 0 && *text != '\0'; --count, ++text) {
        if (message.cut_short || length + 1 >= MESSAGE_CAPACITY) {
            message.cut_short = true;
            break;
        }
        message.text[length++] = *text;
    }
    message.text[length] = '\0';
    message.length = length;
}

} // namespace

void append(Message& message, const char* text)
{
    append_run(message, text, static_cast<std::size_t>(-1));
}

void append_at_most(Message& message, const char* text, std::size_t count)
{
    append_run(message, text, count);
}

void append_repeated(Message& message, char character, std::size_t count)
{
    const char text[] = {character, '\0'};
    for (; count > 0 && !message.cut_short; --count) {
        append_run(message, text, 1);
    }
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
