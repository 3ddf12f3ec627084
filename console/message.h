// The one way a message is built: text, numbers and names appended into a
// buffer of fixed size, with no allocation, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest message krestix says: three names of NAME_BUFFER_SIZE
// bytes with the words around them.
inline constexpr std::size_t MESSAGE_CAPACITY = 512;

// A message being built. text always ends with a null; cut_short says that an
// append did not fit and the text stops where the room ran out.
struct Message {
    // Only the first byte is cleared: the rest is written as it is appended,
    // which keeps a message's start cheap on DOS, where code room is short.
    Message()
    {
        text[0] = '\0';
    }
    char text[MESSAGE_CAPACITY];
    std::size_t length = 0;
    bool cut_short = false;
};

void append(Message& message, const char* text);

// Appends character count times.
void append_repeated(Message& message, char character, std::size_t count);

// Appends value in decimal, padded on the left with blanks to width characters.
void append_number(Message& message, std::int64_t value, std::size_t width = 0);

// The parts that append_all takes: a text, or a whole number in decimal,
// unpadded. A char is neither, so that a character is never printed as its
// code.
inline void append_part(Message& message, const char* text)
{
    append(message, text);
}
void append_part(Message& message, char character) = delete;
inline void append_part(Message& message, int value)
{
    append_number(message, value);
}
inline void append_part(Message& message, unsigned value)
{
    append_number(message, value);
}
inline void append_part(Message& message, long value)
{
    append_number(message, value);
}
inline void append_part(Message& message, unsigned long value)
{
    append_number(message, static_cast<std::int64_t>(value));
}
inline void append_part(Message& message, long long value)
{
    append_number(message, value);
}
inline void append_part(Message& message, unsigned long long value)
{
    append_number(message, static_cast<std::int64_t>(value));
}

// Appends each part, in order.
template <typename... Parts> void append_all(Message& message, const Parts&... parts)
{
    (append_part(message, parts), ...);
}

// A message made of parts, as append_all appends them.
template <typename... Parts> Message message_of(const Parts&... parts)
{
    Message message;
    append_all(message, parts...);
    return message;
}
