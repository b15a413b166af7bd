// The browser's pictures as text art, one string per row ('#' = set pixel):
// the seven 20x13 list icons and the scroll bar's four 16x16 arrows. Pure
// data without X; picture_bits turns one into X bitmap data (one byte per 8
// pixels, least significant bit leftmost) for XCreateBitmapFromData.
#pragma once

#include <vector>

constexpr int ICON_WIDTH = 20;
constexpr int ICON_HEIGHT = 13;
constexpr int ARROW_SIZE = 16;

enum IconCode { ICON_DIRECTORY, ICON_CHAR_DEVICE, ICON_FIFO, ICON_SOCKET, ICON_FILE,
                ICON_BLOCK, ICON_LINK, ICON_COUNT };

extern const char* const icon_art[ICON_COUNT][ICON_HEIGHT];

enum ArrowCode { ARROW_UP, ARROW_DOWN, ARROW_UP_PRESSED, ARROW_DOWN_PRESSED, ARROW_COUNT };
extern const char* const arrow_art[ARROW_COUNT][ARROW_SIZE];

// The icon for an entry's type character: 'f', 'c', 'd', 'b', 'l', 's', else
// the page.
IconCode icon_for_type(char type);

// X bitmap bytes of a picture `width` pixels wide and `height` rows high.
std::vector<unsigned char> picture_bits(const char* const* rows, int width, int height);
