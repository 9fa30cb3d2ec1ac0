#ifndef ERRORSCREEN_H
#define ERRORSCREEN_H

#include <lang/String>

#include <vector>

/**
 * The host's own screen for an error that ended the game: a title line, then the error's text
 * (the message, the script file and line, the call stack), drawn with a small font built into
 * the program, so it needs nothing of the game's data.
 *
 *   std::vector<unsigned char> rgba;
 *   ErrorScreen::render("Start-up failed", message, 800, 480, rgba);   // then drawn over the surface
 */
class ErrorScreen
{
public:
    /** Character cell of the built-in font, in pixels (before scaling). */
    enum
    {
        CELL_WIDTH = 8,
        CELL_HEIGHT = 16
    };

    /** Renders the screen as RGBA pixels, top row first: long lines wrap, what does not fit
        the height is cut with a last line saying so. */
    static void render(const lang::String& title, const lang::String& text, int width, int height,
                       std::vector<unsigned char>& rgba);

    /** The message with each "errno N" told in words as well: "with errno 2 (No such file or
        directory)". */
    static lang::String explained(const lang::String& message);
};

#endif
