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
    char text[MESSAGE_CAPACITY] = {};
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

// A text joined when krestix is built, from texts and figures fixed then, so
// that a text takes a figure from its constant at no cost in the running
// program.
template <std::size_t Capacity> struct ConstantText {
    char text[Capacity];
};

// The number of decimal digits of value.
constexpr std::size_t decimal_digits(std::uint64_t value)
{
    std::size_t count = 1;
    for (; value >= 10; value /= 10) {
        ++count;
    }
    return count;
}

// The decimal digits of Value.
template <std::uint64_t Value> constexpr ConstantText<decimal_digits(Value) + 1> decimal_text()
{
    ConstantText<decimal_digits(Value) + 1> digits{};
    std::uint64_t rest = Value;
    for (std::size_t count = decimal_digits(Value); count > 0; --count, rest /= 10) {
        digits.text[count - 1] = static_cast<char>('0' + rest % 10);
    }
    return digits;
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

// Appends the count texts at texts, in order; a nullptr stands for no text.
void append_texts(Message& message, const char* const* texts, std::size_t count);

// The message of the count texts at texts, in order.
Message message_of_texts(const char* const* texts, std::size_t count);

// Whether a part of the type Part is a text.
template <typename Part> inline constexpr bool IS_TEXT = false;
template <> inline constexpr bool IS_TEXT<const char*> = true;
template <> inline constexpr bool IS_TEXT<char*> = true;
template <std::size_t Size> inline constexpr bool IS_TEXT<char[Size]> = true;
template <std::size_t Size> inline constexpr bool IS_TEXT<const char[Size]> = true;

// Whether parts are texts alone, at least one.
template <typename... Parts> inline constexpr bool ARE_TEXTS = sizeof...(Parts) > 0 && (IS_TEXT<Parts> && ...);

// The message of up to five, or up to nine, texts, in order; a nullptr stands
// for no text. A message of texts alone goes to one of the two, its texts
// handed over one by one as arguments, which makes the smallest code for each
// place that builds a message (on DOS above all).
Message message_of_five(const char* first, const char* second, const char* third, const char* fourth,
                        const char* fifth);
Message message_of_nine(const char* first, const char* second, const char* third, const char* fourth, const char* fifth,
                        const char* sixth, const char* seventh, const char* eighth, const char* ninth);

// The message of texts, as message_of_five or message_of_nine makes it, with
// nullptr after the texts up to their count; a longer one from a list.
template <typename... Texts> Message message_of_padded(Texts... texts)
{
    constexpr std::size_t count = sizeof...(Texts);
    if constexpr (count == 5) {
        return message_of_five(texts...);
    } else if constexpr (count == 9) {
        return message_of_nine(texts...);
    } else if constexpr (count < 9) {
        return message_of_padded(texts..., static_cast<const char*>(nullptr));
    } else {
        const char* const listed[] = {texts...};
        return message_of_texts(listed, count);
    }
}

// Appends each part, in order.
template <typename... Parts> void append_all(Message& message, const Parts&... parts)
{
    if constexpr (ARE_TEXTS<Parts...>) {
        const char* const listed[] = {parts...};
        append_texts(message, listed, sizeof...(Parts));
    } else {
        (append_part(message, parts), ...);
    }
}

// A message made of parts, as append_all appends them.
template <typename... Parts> Message message_of(const Parts&... parts)
{
    if constexpr (ARE_TEXTS<Parts...>) {
        return message_of_padded(static_cast<const char*>(parts)...);
    } else {
        Message message;
        append_all(message, parts...);
        return message;
    }
}
