// The one way a message is built: text, numbers and names appended into a
// buffer of fixed size, with no allocation, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest message krestix says: the copy command that restores
// a league, with both names quoted for a POSIX shell, where each quote in a
// name takes four bytes (two names of NAME_BUFFER_SIZE bytes, some 640 bytes
// quoted), with the words around it. A platform whose commands quote nothing
// may ask for less (KRESTIX_MESSAGE_CAPACITY, from its platform.cmake), as DOS
// does, whose stack is short.
#ifndef KRESTIX_MESSAGE_CAPACITY
#define KRESTIX_MESSAGE_CAPACITY 1024
#endif
inline constexpr std::size_t MESSAGE_CAPACITY = KRESTIX_MESSAGE_CAPACITY;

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

// Appends text, or its first count characters where it is longer.
void append_at_most(Message& message, const char* text, std::size_t count);

// Appends character count times.
void append_repeated(Message& message, char character, std::size_t count);

// Appends value in decimal, padded on the left with blanks to width characters.
void append_number(Message& message, std::int64_t value, std::size_t width = 0);

// A text joined when krestix is built, from texts and figures fixed then, so
// that a text takes a figure from its constant at no cost in the running
// program.
template <std::size_t Capacity> struct ConstantText {
    char text[Capacity];
};

// A whole number written in decimal, sign first, as a part of a message.
struct DecimalText {
    char digits[24];
};

// Divides magnitude by 10 and returns the remainder, in 32-bit steps, so that
// no platform needs a C library routine for a 64-bit division.
constexpr unsigned divide_by_ten(std::uint64_t& magnitude)
{
    const auto high = static_cast<std::uint32_t>(magnitude >> 32);
    const auto low = static_cast<std::uint32_t>(magnitude);
    const std::uint32_t middle = (high % 10) << 16 | low >> 16;
    const std::uint32_t bottom = (middle % 10) << 16 | (low & 0xFFFF);
    magnitude = static_cast<std::uint64_t>(high / 10) << 32 | (middle / 10) << 16 | bottom / 10;
    return bottom % 10;
}

// value in decimal; when krestix is built, too, for a text joined then.
constexpr DecimalText decimal_text(std::int64_t value)
{
    char reversed[sizeof(DecimalText::digits)] = {};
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

// The parts, each up to its null, joined into one constant text.
template <std::size_t... Sizes> constexpr ConstantText<(Sizes + ...)> join_constant(const char (&... parts)[Sizes])
{
    ConstantText<(Sizes + ...)> joined{};
    const char* const listed[] = {parts...};
    std::size_t length = 0;
    for (const char* part : listed) {
        for (; *part != '\0'; ++part) {
            joined.text[length++] = *part;
        }
    }
    return joined;
}

// The parts that append_all takes: a text, or a whole number in decimal,
// unpadded. A char is neither, so that a character is never printed as its
// code.
inline const char* as_part(const char* text)
{
    return text;
}
const char* as_part(char character) = delete;
inline DecimalText as_part(int value)
{
    return decimal_text(value);
}
inline DecimalText as_part(unsigned value)
{
    return decimal_text(value);
}
inline DecimalText as_part(long value)
{
    return decimal_text(value);
}
inline DecimalText as_part(unsigned long value)
{
    return decimal_text(static_cast<std::int64_t>(value));
}
inline DecimalText as_part(long long value)
{
    return decimal_text(value);
}
inline DecimalText as_part(unsigned long long value)
{
    return decimal_text(static_cast<std::int64_t>(value));
}

// The text of a part.
inline const char* text_of_part(const char* text)
{
    return text;
}
inline const char* text_of_part(const DecimalText& number)
{
    return number.digits;
}

// Append each text up to the first null pointer, and the message made of them
// so: what append_all and message_of call, one call for all the parts, so
// that a message costs its parts' pointers and no more code.
void append_texts(Message& message, const char* text, ...);
Message message_of_texts(const char* text, ...);

// Appends each part, in order.
template <typename... Parts> [[gnu::always_inline]] inline void append_all(Message& message, const Parts&... parts)
{
    append_texts(message, text_of_part(as_part(parts))..., static_cast<const char*>(nullptr));
}

// A message made of parts, as append_all appends them.
template <typename... Parts> [[gnu::always_inline]] inline Message message_of(const Parts&... parts)
{
    return message_of_texts(text_of_part(as_part(parts))..., static_cast<const char*>(nullptr));
}
