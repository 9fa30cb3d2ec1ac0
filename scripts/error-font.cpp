// Makes source/ErrorFont.inc, the host's own small font for its error screen, from DejaVu Sans
// Mono (fonts-dejavu-core; Bitstream Vera terms, as the game's bitmap fonts). Run again only to
// change the font:
//   g++ -O2 scripts/error-font.cpp $(pkg-config --cflags --libs freetype2) -o /tmp/error-font
//   /tmp/error-font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf > source/ErrorFont.inc
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

int main(int argc, char** argv)
{
    const int WIDTH = 8, HEIGHT = 16, BASELINE = 12, PIXELS = 13;
    FT_Library library;
    FT_Face face;
    if (argc != 2 || FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, PIXELS))
    {
        std::fprintf(stderr, "usage: error-font FONT.ttf > ErrorFont.inc\n");
        return 1;
    }
    std::printf("// Made by scripts/error-font.cpp from DejaVu Sans Mono: characters 32 to 126, %dx%d\n"
                "// pixels each, one hex digit of coverage (0 to f) per pixel, rows top down.\n",
                WIDTH, HEIGHT);
    for (int c = 32; c < 127; ++c)
    {
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
            return 1;
        const FT_GlyphSlot g = face->glyph;
        char cell[HEIGHT][WIDTH];
        for (auto& row : cell)
            for (char& p : row)
                p = 0;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x)
            {
                const int cx = g->bitmap_left + int(x);
                const int cy = BASELINE - g->bitmap_top + int(y);
                if (cx >= 0 && cx < WIDTH && cy >= 0 && cy < HEIGHT)
                    cell[cy][cx] = char(g->bitmap.buffer[y * unsigned(g->bitmap.pitch) + x] >> 4);
            }
        std::printf("\"");
        for (auto& row : cell)
            for (char p : row)
                std::printf("%x", p);
        std::printf("\", // %c\n", c == '\\' ? '/' : c);
    }
    return 0;
}
