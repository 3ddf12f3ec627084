// Screen control: clearing the text screen in its current colours and placing
// the cursor.
#pragma once

#include <cstdint>

// The text screen's geometry, fixed for the whole run.
struct ScreenSettings {
    std::uint8_t rows;
    std::uint8_t columns;
};

inline constexpr ScreenSettings SCREEN_SETTINGS{25, 80};

// Blanks the screen in the attribute that stands under the cursor and puts the
// cursor at the top left.
void clear_screen();

// Places the cursor at row and column, counted from 0.
void set_cursor(std::uint8_t row, std::uint8_t column);
