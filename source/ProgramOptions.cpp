/*
 * Turns the command line into a ProgramOptions. parse walks argv once, taking each value from
 * "--name=value" or from the next argument, and checks each value with the small parsers here. It
 * then refuses option combinations that cannot run together. The result is built in a local copy
 * and written to *options only on success, so a failed parse leaves the caller's options as they
 * were.
 */
#include "ProgramOptions.h"
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Largest width or height accepted by --window; each side must lie in 1..16384.
const int MAX_WINDOW_SIZE = 16384;

// Accepts only plain decimal digits within [minValue, maxValue]. The first-character check refuses
// the sign and leading space that strtol would skip, errno catches overflow, and *end catches
// trailing text. "800" gives 800, while "+800", "8o0" and "0" (minimum 1) fail and leave *out
// untouched.
bool parseInt(const char* text, long minValue, long maxValue, int* out)
{
    if (!text || !*text || *text == '+' || *text == '-' || *text == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < minValue || v > maxValue)
        return false;
    *out = int(v);
    return true;
}

// Splits at the first 'x': "800x480" parses "800" and "480". "x480" has an empty width and
// "800x480x2" leaves "480x2" as the height, so both fail.
bool parseWindowSize(const char* text, int* width, int* height)
{
    const char* x = text ? std::strchr(text, 'x') : nullptr;
    if (!x)
        return false;
    const lang::String w(text, int(x - text));
    return parseInt(w.c_str(), 1, MAX_WINDOW_SIZE, width) && parseInt(x + 1, 1, MAX_WINDOW_SIZE, height);
}

// Accepts any finite number in (0, 3600] seconds: "0.016" and "1e-2" pass, while "0", "nan", "inf"
// and "5s" fail.
bool parseSeconds(const char* text, float* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno || *end || !std::isfinite(v) || v <= 0.0 || v > 3600.0)
        return false;
    *out = float(v);
    return true;
}

} // namespace

bool ProgramOptions::parse(int argc, char** argv, ProgramOptions* options, lang::String* error)
{
    ProgramOptions o;
    // Whether anything but --new and --help was given.
    bool others = false;
    // Starts at 1 to skip the program name. A repeated value option replaces the earlier one, so
    // "--data a --data b" keeps b.
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i] ? argv[i] : "";
        if (std::strcmp(arg, "--") == 0)
            break;
        // Anything not starting with '-', and a lone "-", is the game path; a second such word is
        // an error rather than a replacement.
        if (arg[0] != '-' || arg[1] == 0)
        {
            // The game to run, as other Lua engines take it: its data folder or bundle index.
            if (!o.gamePath.empty())
            {
                *error = "skyfowl: one game at a time: '" + o.gamePath + "' and '" + lang::String(arg) + "' (see --help)";
                return false;
            }
            o.gamePath = arg;
            others = true;
            continue;
        }

        // "--name value" or "--name=value"
        lang::String name(arg);
        const char* value = nullptr;
        const char* eq = std::strchr(arg, '=');
        // Only long options split at '=', so "-h=x" stays one unknown name, and "--data=" gives an
        // empty value that the path check below refuses.
        if (eq && arg[1] == '-')
        {
            name = lang::String(arg, int(eq - arg));
            value = eq + 1;
        }
        const bool takesValue = name == "--data" || name == "--appdata" || name == "--window" ||
                                name == "--frames" || name == "--fixed-dt" || name == "--screenshot" ||
                                name == "--new" || name == "--record" || name == "--replay";
        // Checked before the value rules, so "--help=x" still sets help and drops its value.
        if (name == "--help" || name == "-h")
        {
            o.help = true;
            continue;
        }
        // "--watch=1" has a value, so it falls through to the unknown-option error, since --watch
        // is not in takesValue.
        if (name == "--watch" && !value)
        {
            o.watch = true;
            others = true;
            continue;
        }
        if (!takesValue)
        {
            *error = "skyfowl: unknown option '" + lang::String(arg) + "' (see --help)";
            return false;
        }
        if (!value)
        {
            // The value is the next argument whatever it looks like, so "--data --frames" takes
            // "--frames" as the folder.
            if (i + 1 >= argc || !argv[i + 1])
            {
                *error = "skyfowl: " + name + " needs a value (see --help)";
                return false;
            }
            value = argv[++i];
        }

        // Handled before others is set, so --new alone or with --help passes the combination check
        // after the loop.
        if (name == "--new")
        {
            if (!*value)
            {
                *error = "skyfowl: --new needs a folder";
                return false;
            }
            o.newGame = value;
            continue;
        }
        others = true;
        // The conditional below picks which string member receives the value, as one assignment
        // for all five path options.
        if (name == "--data" || name == "--appdata" || name == "--screenshot" || name == "--record" ||
            name == "--replay")
        {
            if (!*value)
            {
                *error = "skyfowl: " + name + " needs a path";
                return false;
            }
            (name == "--data"         ? o.dataDirectory
             : name == "--appdata"    ? o.appDataDirectory
             : name == "--screenshot" ? o.screenshot
             : name == "--record"     ? o.record
                                      : o.replay) = value;
        }
        else if (name == "--window")
        {
            if (!parseWindowSize(value, &o.windowWidth, &o.windowHeight))
            {
                *error = "skyfowl: --window needs WIDTHxHEIGHT in pixels, such as 800x480, not '" + lang::String(value) + "'";
                return false;
            }
        }
        else if (name == "--frames")
        {
            // --frames takes 1..INT_MAX; the last branch after this one is reached only by
            // --fixed-dt, the one name left in takesValue.
            if (!parseInt(value, 1, INT_MAX, &o.frames))
            {
                *error = "skyfowl: --frames needs a positive whole number, not '" + lang::String(value) + "'";
                return false;
            }
        }
        else if (!parseSeconds(value, &o.fixedDt))
        {
            *error = "skyfowl: --fixed-dt needs a positive number of seconds, not '" + lang::String(value) + "'";
            return false;
        }
    }
    // These checks run after the loop, so the order of the options does not matter; --new with a
    // game path or with any option other than --help fails.
    if (!o.newGame.empty() && others)
    {
        *error = "skyfowl: --new DIR only writes the game; run it afterwards with: skyfowl DIR";
        return false;
    }
    if (!o.gamePath.empty() && !o.dataDirectory.empty())
    {
        *error = "skyfowl: both --data and a game path '" + o.gamePath + "' given: name the game once";
        return false;
    }
    if (o.watch && (!o.record.empty() || !o.replay.empty()))
    {
        *error = "skyfowl: --watch restarts the game, which a recording cannot follow: use it without --record and --replay";
        return false;
    }
    // Needs a non-empty record, so two absent files never match; "--record a.rec --replay a.rec"
    // fails.
    if (!o.record.empty() && o.record == o.replay)
    {
        *error = "skyfowl: --record and --replay name the same file '" + o.record + "'";
        return false;
    }
    *options = o;
    return true;
}

const char* ProgramOptions::usage()
{
    // SKYFOWL_API_REFERENCE is a string literal, so it joins the adjacent literals into one static
    // string that stays valid for the whole run.
    return "Usage: skyfowl [OPTION]... [GAME]\n"
           "Runs the game in a full-screen window. GAME is a game's data folder (with\n"
           "scripts/gamelogic.lua) or its bundle index (bundleIndex.idx), as --data.\n"
           "\n"
           "  --data DIR            read the game data from DIR (default: the installed data,\n"
           "                        or this source tree's data/ when it is not installed)\n"
           "  --appdata DIR         keep settings and high scores in DIR (default: derived\n"
           "                        from the application's service name)\n"
           "  --window WxH          run in a window of W x H pixels instead of full screen\n"
           "  --frames N            quit after N frames\n"
           "  --fixed-dt SECONDS    use this frame time instead of the clock (capped at 0.1)\n"
           "  --screenshot FILE     write the last shown frame to FILE as PNG when quitting\n"
           "  --record FILE         write every input the game receives, and each frame's\n"
           "                        time, to FILE (see README: Recorded input)\n"
           "  --replay FILE         feed the game FILE's recorded input and frame times\n"
           "                        instead of the real ones, in a window of the recorded\n"
           "                        size, and quit after its last frame\n"
           "  --watch               start the game again when a file of its data folder is\n"
           "                        saved (F5 does it at any time)\n"
           "  --new DIR             write a small starter game into DIR (a new or empty\n"
           "                        folder) and stop; run it with: skyfowl DIR\n"
           "  --help                show this text\n"
           "\n"
           "Keys: Escape is Back, Menu or F10 is Menu, + and - change the volume.\n"
           "The mouse acts as the touch screen. A script error shows its message and call\n"
           "stack in the window (and on standard error) until Escape or closing; warnings\n"
           "for names that name nothing (a sprite, a sound, a font) go to standard error.\n"
           "\n"
           "Every function the game's scripts can call, and every function and table of\n"
           "theirs the program uses: " SKYFOWL_API_REFERENCE "\n"
           "(docs/api.md in the source tree).\n";
}
