#ifndef CARTSMITH_MENU_FONT_H
#define CARTSMITH_MENU_FONT_H

/* Glyphs for the characters 0x20..0x7F; 0x7F is the box shown for bytes the font lacks. */
#define FONT_FIRST_CHAR 0x20
#define FONT_BOX_CHAR 0x7F
#define FONT_GLYPH_COUNT 96

extern const unsigned char font_glyphs[FONT_GLYPH_COUNT][8];

#endif
