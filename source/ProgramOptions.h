#ifndef PROGRAMOPTIONS_H
#define PROGRAMOPTIONS_H

#include <lang/String>

/** Where the installed package keeps the script API reference (docs/api.md of the sources). */
#define SKYFOWL_API_REFERENCE "/usr/share/doc/skyfowl/api.md"

/**
 * The desktop options of the program. Every argument is still recorded as given (the game sees
 * them through its OS interface); these are what the program itself acts on.
 */
struct ProgramOptions
{
    /** --data DIR: the read-only game data (empty: the configured directory). */
    lang::String dataDirectory;
    /** --appdata DIR: the writable directory (empty: the one derived from the service name). */
    lang::String appDataDirectory;
    /** --window WxH: a window of that size instead of full screen (0: full screen). */
    int windowWidth = 0;
    int windowHeight = 0;
    /** --frames N: quit after N frames (0: run until the game or the user quits). */
    int frames = 0;
    /** --fixed-dt SECONDS: the frame time to use instead of the clock (negative: the clock). */
    float fixedDt = -1.f;
    /** --screenshot FILE.png: write the last presented frame when quitting. */
    lang::String screenshot;
    /** --record FILE: write every input the game receives, and each frame's time, to FILE. */
    lang::String record;
    /** --replay FILE: feed the game a recording instead of the window's input (in a window of
        the recorded size), and quit after its last frame. */
    lang::String replay;
    /** The one word that is not an option: a data folder or a bundle index to run (empty: none). */
    lang::String gamePath;
    /** --new DIR: write a starter game into DIR instead of running one (empty: run). */
    lang::String newGame;
    /** --watch: a saved change in the data folder starts the game again with it. */
    bool watch = false;
    /** --help */
    bool help = false;

    bool windowed() const { return windowWidth > 0; }

    /**
     * Reads the options of argv[1..argc-1]. One word that is not an option is the game to run
     * (gamePath); "--" ends the options. Returns false with a one-line *error for an
     * unknown option or a missing or bad value.
     */
    static bool parse(int argc, char** argv, ProgramOptions* options, lang::String* error);

    /** The --help text. */
    static const char* usage();
};

#endif
