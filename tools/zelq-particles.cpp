// zelq-particles: plays a particle effect file in a window, or checks it. The effect plays at
// the centre of the view and starts again when it has ended.
#include "../source/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <framework/App>
#include <framework/AppConfig>
#include <hgr/Camera>
#include <hgr/DefaultResourceManager>
#include <hgr/ParticleSystem>
#include <hgr/PipeSetup>
#include <io/FileInputStream>
#include <io/IOException>
#include <img/ImageReader>
#include <game/SpriteSheet>
#include <io/PropertyParser>
#include <lua/LuaStackRestore>
#include <lua/LuaState>
#include <lua/LuaTable>
#include <lang/Throwable>

#include <X11/Xlib.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The text --help prints to standard output. The exit statuses it names are the values main
// returns: 2 from parseOptions for bad usage, and 1 from checkGame, check or play.
const char* const USAGE =
    "Usage: zelq-particles [OPTION]... FILE\n"
    "       zelq-particles --game DATA_DIR [EFFECT]\n"
    "Plays the particle effect FILE (a property file) at the centre of a window, starting it\n"
    "again whenever it has ended.\n"
    "\n"
    "  --game DATA_DIR      check the game's own effects instead (particleTable.particles of\n"
    "                       DATA_DIR/scripts/particles.lua, a format unlike FILE's): numbers\n"
    "                       are numbers, ranges are ranges, the sheet is a .sheet file of\n"
    "                       DATA_DIR and holds the sprites; with EFFECT, only that one\n"
    "  --check              only read and validate FILE as the game loads it (its texture\n"
    "                       too): each problem is printed as FILE:LINE: message, and keys\n"
    "                       no effect reads as warnings (no display needed)\n"
    "  --textures DIR       look for the effect's texture in DIR (default: FILE's folder)\n"
    "  --shaders DIR        look for the effect's shader in DIR (default: FILE's folder)\n"
    "  --window WxH         window size in pixels (default 640x480)\n"
    "  --distance D         camera distance from the effect (default 30)\n"
    "  --frames N           quit after N frames\n"
    "  --fixed-dt SECONDS   advance every frame by this time instead of the clock\n"
    "  --screenshot FILE    write the last frame to FILE as PNG when quitting\n"
    "  --help               show this text\n"
    "\n"
    "The camera looks along +Z with +Y up. Random values come from a fixed seed, so runs\n"
    "with --fixed-dt draw the same frames.\n"
    "Exit status: 0 success, 1 a file that cannot be played (the message says why),\n"
    "2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// Options is filled once by parseOptions into the global s_options, and main chooses the mode from
// it. A non-empty game selects checkGame, check selects check, and otherwise play runs.
struct Options
{
    /** --game DATA_DIR: the game's own effects (scripts/particles.lua) are checked. */
    std::string game;
    // This is the effect file. With --game it is instead the name of the one effect to check, and
    // empty means every effect.
    lang::String file;
    // Empty means validate looks in the effect file's own folder (directoryOf).
    lang::String textures;
    lang::String shaders;
    bool check = false;
    // The camera is placed at -distance on Z. parseNumber lets only positive finite values
    // through.
    float distance = 30.f;
    // Filled by ProgramOptions::parse from the window options that parseOptions collects. It is
    // also changed afterwards: the default window size, and appDataDirectory in play.
    ProgramOptions program;
};

// The whole text must be one positive finite number. "30" gives 30. "30x" fails because end stops
// at 'x'. "" fails, and so do "0" and "-5". "inf" fails isfinite, and "1e999" fails on the ERANGE
// that strtod sets. On failure *out is left as it was.
bool parseNumber(const char* text, float* out)
{
    char* end = nullptr;
    // strtod only sets errno on a range error, so a leftover value from earlier could make a good
    // number fail.
    errno = 0;
    const double v = std::strtod(text, &end);
    if (!*text || errno || *end || !std::isfinite(v) || v <= 0.0)
        return false;
    *out = float(v);
    return true;
}

// Returns 0 when the command line is good, else prints why and returns 2.
int parseOptions(int argc, char** argv, Options* o)
{
    // Starting with argv[0] makes shell look like a normal argv to ProgramOptions::parse. Options
    // passed through to the window are appended to it in name/value pairs.
    std::vector<char*> shell{argv[0]}; // the options the window takes, in its own syntax
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the next argument by advancing i, so the loop does not see it again as an
        // argument. When there is none, it prints the error and returns nullptr, and the caller
        // returns 2.
        const auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "zelq-particles: %s needs a value (see --help)\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        // This only sets a flag and parsing goes on. An unknown option or a second file after
        // --help still returns 2 before help is honoured.
        if (arg == "--help" || arg == "-h")
        {
            o->program.help = true;
        }
        else if (arg == "--check")
        {
            o->check = true;
        }
        else if (arg == "--game")
        {
            const char* v = value("--game");
            if (!v)
                return 2;
            o->game = v;
        }
        else if (arg == "--textures" || arg == "--shaders" || arg == "--distance")
        {
            const char* v = value(arg.c_str());
            if (!v)
                return 2;
            if (arg == "--textures")
            {
                o->textures = v;
            }
            else if (arg == "--shaders")
            {
                o->shaders = v;
            }
            else if (!parseNumber(v, &o->distance))
            {
                std::fprintf(stderr, "zelq-particles: --distance needs a positive number, not '%s'\n", v);
                return 2;
            }
        }
        else if (arg == "--window" || arg == "--frames" || arg == "--fixed-dt" || arg == "--screenshot")
        {
            const char* v = value(arg.c_str());
            if (!v)
                return 2;
            shell.push_back(argv[i - 1]);
            shell.push_back(argv[i]);
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            std::fprintf(stderr, "zelq-particles: unknown option '%s' (see --help)\n", arg.c_str());
            return 2;
        }
        else if (o->file.empty())
        {
            o->file = arg.c_str();
        }
        else
        {
            std::fprintf(stderr, "zelq-particles: one effect file at a time (see --help)\n");
            return 2;
        }
    }
    // Returning before ProgramOptions::parse means that with --help, bad --window or --frames
    // values are not reported.
    if (o->program.help)
        return 0;
    lang::String error;
    if (!ProgramOptions::parse(int(shell.size()), shell.data(), &o->program, &error))
    {
        // The window's messages name the game; these options are ours.
        std::string text = error.c_str();
        if (text.compare(0, 9, "skyfowl: ") == 0)
            text = "zelq-particles: " + text.substr(9);
        std::fprintf(stderr, "%s\n", text.c_str());
        return 2;
    }
    // --game needs an existing folder. It returns before the check that a file was given and
    // before the window-size default, because game mode opens no window.
    if (!o->game.empty())
    {
        struct stat st;
        if (stat(o->game.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        {
            std::fprintf(stderr, "zelq-particles: --game: %s is not a folder (see --help)\n", o->game.c_str());
            return 2;
        }
        return 0; // FILE, when given, is the one effect to check
    }
    if (o->file.empty())
    {
        std::fprintf(stderr, "zelq-particles: no effect file given (see --help)\n");
        return 2;
    }
    // Without --window the player still needs a size, so it falls back to the 640x480 the usage
    // text promises.
    if (!o->program.windowed())
    {
        o->program.windowWidth = 640;
        o->program.windowHeight = 480;
    }
    return 0;
}

// The line of the last "key =" line of text (keys compared in lower case), or 0.
int lineOfKey(const std::string& text, const lang::String& key)
{
    int line = 0;
    int found = 0;
    size_t pos = 0;
    // The test is <= so that the text after the last newline, even when empty, counts as a line.
    // An empty text is therefore one line.
    while (pos <= text.size())
    {
        ++line;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(pos, end - pos);
        const size_t comment = l.find("--");
        if (comment != std::string::npos)
            l.erase(comment);
        size_t a = l.find_first_not_of(" \t\r");
        if (a != std::string::npos)
        {
            size_t b = a;
            while (b < l.size() && l[b] != '=' && l[b] != ' ' && l[b] != '\t')
                ++b;
            if (lang::String(l.substr(a, b - a).c_str()).toLowerCase() == key)
                found = line;
        }
        // At the final line end equals text.size(), so pos becomes size + 1 and the loop stops.
        pos = end + 1;
    }
    return found;
}

// A message as one line: a property set's whole text, quoted in it, is replaced by the file.
std::string oneLine(const lang::String& message, const lang::String& setText, const lang::String& file)
{
    std::string m = message.c_str();
    const std::string quoted = "\"" + std::string(setText.c_str()) + "\"";
    size_t at;
    if (!setText.empty() && (at = m.find(quoted)) != std::string::npos)
        m.replace(at, quoted.size(), file.c_str());
    const size_t nl = m.find('\n');
    if (nl != std::string::npos)
        m.erase(nl);
    while (!m.empty() && (m.back() == ':' || m.back() == ' '))
        m.pop_back();
    return m;
}

// The trailing slash is kept, so "fx/smoke.prt" gives "fx/". A bare "smoke.prt" gives an empty
// string, which joined treats as no folder.
lang::String directoryOf(const lang::String& file)
{
    const int slash = file.lastIndexOf('/');
    return slash >= 0 ? file.substring(0, slash + 1) : lang::String();
}

// An empty folder or an absolute name returns the name as it is. A slash is added only when dir
// lacks one: ("fx/", "a.png") and ("fx", "a.png") both give "fx/a.png".
lang::String joined(const lang::String& dir, const lang::String& name)
{
    if (dir.empty() || name.startsWith("/"))
        return name;
    return dir.endsWith("/") ? dir + name : dir + "/" + name;
}

// Only regular files count: missing paths and folders are false.
bool isFile(const lang::String& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The key names effects read, as written in files ("particleLifeTime"): those of a written
// description.
std::vector<std::string> knownKeys()
{
    // A default Description's toText is taken to write every key it reads as "key = value". Lines
    // without '=' and lines starting with "--" are skipped, and the key ends at the first space,
    // tab or '='.
    lang::Ptr<hgr::ParticleSystem::Description> d = new hgr::ParticleSystem::Description;
    std::vector<std::string> keys;
    std::istringstream text(d->toText().c_str());
    for (std::string line; std::getline(text, line);)
    {
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : line.substr(0, line.find_first_of(" \t="));
        if (!key.empty() && key.compare(0, 2, "--") != 0)
            keys.push_back(key);
    }
    return keys;
}

// The number of single-character edits between a and b, ignoring letter case.
size_t editDistance(const std::string& a, const std::string& b)
{
    // This is the Levenshtein distance kept in a single row. Before row j is overwritten it holds
    // the previous row's value (above), and diagonal holds the previous row's value at j - 1.
    // Example: "lifeTim" and "lifetime" give 1, because case is ignored and one 'e' is missing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // The three choices are deleting from a (above + 1), inserting into a (left + 1), and
            // replacing or keeping a character (diagonal).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The key of line number `line` as spelt there.
std::string keyAsWritten(const std::string& text, int line)
{
    std::istringstream in(text);
    std::string l;
    for (int n = 0; n < line && std::getline(in, l); ++n)
    {
    }
    const size_t a = l.find_first_not_of(" \t\r");
    // With no space, tab or '=' after the key, find_first_of gives npos and substr takes the rest
    // of the line.
    return a == std::string::npos ? "" : l.substr(a, l.find_first_of(" \t=", a) - a);
}

// problems decides the exit status. warnings only adds "(with warnings)" to the ok line.
struct Report
{
    int problems = 0;
    int warnings = 0;
};

// Reads and validates the effect as loading does (its texture's size and pixels too, without a
// display), and warns about keys no effect reads. Each finding is printed to `out` as
// FILE:LINE: message.
Report validate(const Options& o, FILE* out)
{
    // The order is: read the file, parse it, let the description read and validate itself, then
    // check the texture and shader files, print every problem, and finally warn about unread keys.
    // A failed read or parse reports one problem and skips everything else.
    Report report;
    std::string text;
    try
    {
        io::FileInputStream in(o.file);
        char buf[4096];
        // Reads 4096-byte chunks until read returns 0 or less.
        for (int n; (n = in.read(buf, sizeof(buf))) > 0;)
            text.append(buf, size_t(n));
    }
    catch (const lang::Throwable& e)
    {
        std::fprintf(out, "%s: %s\n", o.file.c_str(), e.getMessage().c_str());
        report.problems = 1;
        return report;
    }

    io::PropertyParser properties;
    try
    {
        properties.parse(lang::String(text.data(), int(text.size())), o.file);
    }
    catch (const io::IOException& e)
    {
        // The message names the line itself.
        std::fprintf(out, "%s: %s\n", o.file.c_str(), oneLine(e.getMessage(), "", o.file).c_str());
        report.problems = 1;
        return report;
    }
    // read and then validate append to the same list, so reading problems are printed before
    // validation problems.
    lang::Ptr<hgr::ParticleSystem::Description> d = new hgr::ParticleSystem::Description;
    lang::Array<hgr::ParticleSystem::Problem> problems;
    d->read(properties, &problems);
    d->validate(o.file, &problems);

    const lang::String textureDir = o.textures.empty() ? directoryOf(o.file) : o.textures;
    const lang::String shaderDir = o.shaders.empty() ? directoryOf(o.file) : o.shaders;
    const lang::String texture = joined(textureDir, d->textureName);
    if (!d->textureName.empty() && !isFile(texture))
    {
        // The problem keys are written in lower case so that lineOfKey can match them to the line
        // that set them.
        problems.add({"texturename", "No texture file " + texture});
    }
    else if (!d->textureName.empty())
    {
        int width = 0, height = 0;
        try
        {
            io::FileInputStream in(texture);
            img::ImageReader picture(&in, img::ImageReader::getFileType(texture));
            width = picture.width();
            height = picture.height();
        }
        catch (const lang::Throwable& e)
        {
            problems.add({"texturename", texture + " is not a picture the game reads: " + e.getMessage()});
        }
        // The frames are measured against the picture only when the picture could be read (width >
        // 0) and no earlier problem already concerns textureframes.
        bool framesBad = false;
        for (const hgr::ParticleSystem::Problem& p : problems)
            framesBad = framesBad || p.key == "textureframes";
        try
        {
            if (width > 0 && !framesBad)
                d->validateFrames(o.file, width, height);
        }
        catch (const lang::Throwable& e)
        {
            problems.add({"textureframes", e.getMessage()});
        }
    }
    // The shader name is given without an extension; the file looked for is that name plus ".fx"
    // in shaderDir.
    if (!d->shaderName.empty() && !isFile(joined(shaderDir, d->shaderName) + ".fx"))
        problems.add({"shadername", "No effect file " + joined(shaderDir, d->shaderName) + ".fx"});

    for (const hgr::ParticleSystem::Problem& p : problems)
    {
        // A problem without a key, or one whose key is on no line, is printed without a line
        // number.
        const int line = p.key.empty() ? 0 : lineOfKey(text, p.key);
        // properties.text() is the property text that parser messages quote; oneLine swaps it for
        // the file name.
        const std::string message = oneLine(p.message, properties.text(), o.file);
        if (line > 0)
            std::fprintf(out, "%s:%d: %s\n", o.file.c_str(), line, message.c_str());
        else
            std::fprintf(out, "%s: %s\n", o.file.c_str(), message.c_str());
    }
    // The count includes the texture, frame and shader problems added here, not only those from
    // the description.
    report.problems = problems.size();

    // Keys no effect reads: most likely misspelt, so the key that was meant goes unset.
    const std::vector<std::string> known = knownKeys();
    // Each parsed key is compared with the known names after lower-casing them. A key that matches
    // none is warned about, together with its line and its spelling in the file.
    for (int i = 0; i < properties.size(); ++i)
    {
        const lang::String& key = properties.property(i).first;
        bool read = false;
        for (const std::string& k : known)
            read = read || lang::String(k.c_str()).toLowerCase() == key;
        if (read)
            continue;
        const int line = lineOfKey(text, key);
        std::string closest;
        // With best starting at 4, only known keys at most 3 edits away are suggested. On a tie
        // the earlier one in knownKeys order wins.
        size_t best = 4; // more edits than this is no spelling mistake
        for (const std::string& k : known)
        {
            const size_t distance = editDistance(key.c_str(), k);
            if (distance < best)
            {
                best = distance;
                closest = k;
            }
        }
        // When lineOfKey finds no line, line is 0 and keyAsWritten gives an empty key name.
        std::fprintf(out, "%s:%d: warning: no effect reads the key %s%s\n", o.file.c_str(), line,
                     keyAsWritten(text, line).c_str(), closest.empty() ? "" : (" (did you mean " + closest + "?)").c_str());
        ++report.warnings;
    }
    return report;
}

// ---- the game's own effects: particleTable.particles of scripts/particles.lua ----

const char* const GAME_EFFECTS = "scripts/particles.lua";
// The numbers every effect gives, as the game reads them.
const char* const EFFECT_NUMBERS[] = {"gravityX",      "gravityY",      "minVelX",       "maxVelX",
                                      "minVelY",       "maxVelY",       "minAngleVel",   "maxAngleVel",
                                      "minScaleBegin", "maxScaleBegin", "minScaleEnd",   "maxScaleEnd",
                                      "lifeTime"};
// What else an effect may hold.
const char* const EFFECT_OTHERS[] = {"sheet", "sprites", "randomizeBirthPosition", "angleMinEmitter",
                                     "angleMaxEmitter", "animation"};

/** Every *.sheet below dir by its base name (the key the game registers it under). */
void findSheets(const std::string& dir, std::vector<std::pair<std::string, std::string>>& found)
{
    namespace fs = std::filesystem;
    // The error_code forms of the constructor and increment report failure instead of throwing. An
    // unreadable folder ends the walk with whatever was found so far.
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    {
        // The base name is the stem, so "fx/smoke.sheet" is found as "smoke". Two files with the
        // same stem are both kept.
        if (it->path().extension() == ".sheet")
            found.emplace_back(it->path().stem().string(), it->path().string());
    }
    // Sorting by (name, path) makes checkGame try same-named sheets in path order.
    std::sort(found.begin(), found.end());
}

// Only keys at most two edits away are suggested, ignoring case. On a tie the first one wins, and
// EFFECT_NUMBERS is searched before EFFECT_OTHERS.
std::string closestKey(const std::string& key)
{
    std::string closest;
    size_t best = 3; // further than two edits is no suggestion
    for (const char* const* list : {EFFECT_NUMBERS, EFFECT_OTHERS})
    {
        // list is a decayed pointer, so sizeof(list) would not give the element count. The pointer
        // is compared to pick the matching array's count instead.
        const size_t count = list == EFFECT_NUMBERS ? sizeof(EFFECT_NUMBERS) / sizeof(*EFFECT_NUMBERS)
                                                    : sizeof(EFFECT_OTHERS) / sizeof(*EFFECT_OTHERS);
        for (size_t i = 0; i < count; ++i)
        {
            const size_t d = editDistance(key, list[i]);
            if (d < best)
            {
                best = d;
                closest = list[i];
            }
        }
    }
    return closest;
}

/**
 * Checks the effects of DATA_DIR/scripts/particles.lua as the game reads them: numbers that
 * are numbers, ranges that are ranges, a sheet the data holds and sprites it has. Problems and
 * warnings go to standard output as "scripts/particles.lua: particles.NAME.KEY: ...".
 */
int checkGame(const std::string& dataDir, const std::string& only)
{
    // The script runs in a fresh Lua state, and what it defines is collected into table. A missing
    // file, a syntax error or a runtime error stops the check with exit status 1.
    const std::string file = dataDir + "/" + GAME_EFFECTS;
    lang::Ptr<lua::LuaState> state = new lua::LuaState();
    lua::LuaTable table(state);
    try
    {
        io::FileInputStream in(file.c_str());
        // By Lua's convention a chunk name starting with '@' is a file name, so error messages
        // read "scripts/particles.lua:LINE: ...".
        state->doStream(in, in.available(), lang::String("@") + GAME_EFFECTS, &table);
    }
    catch (const lang::Throwable& e)
    {
        std::printf("%s\n", oneLine(e.getMessage(), "", file.c_str()).c_str());
        return 1;
    }
    if (!table.isTable("particles"))
    {
        std::printf("%s: defines no table particles (particles = {name = {...}, ...})\n", GAME_EFFECTS);
        return 1;
    }
    // The sheet files are found once. sheets caches the sheets already loaded by name, so effects
    // that share a sheet load it only once.
    std::vector<std::pair<std::string, std::string>> sheetFiles;
    findSheets(dataDir, sheetFiles);
    std::vector<std::pair<std::string, lang::Ptr<game::SpriteSheet>>> sheets;

    const lua::LuaTable effects = table.getTable("particles");
    std::vector<std::string> names;
    {
        // lua_next pops the key and pushes the next key and value. Popping only the value leaves
        // the key for the following call. LuaStackRestore puts the stack back to its height when
        // the block ends. Entries without string keys are ignored.
        lua_State* lua = state->lua();
        lua::LuaStackRestore restore(lua);
        state->pushTable(effects);
        lua_pushnil(lua);
        while (lua_next(lua, -2))
        {
            if (lua_type(lua, -2) == LUA_TSTRING)
                names.push_back(lua_tostring(lua, -2));
            lua_pop(lua, 1);
        }
    }
    // Lua's traversal order is not defined; sorting makes the output order the same on every run.
    std::sort(names.begin(), names.end());
    // Naming an effect that does not exist fails before any effect is checked.
    if (!only.empty() && std::find(names.begin(), names.end(), only) == names.end())
    {
        std::printf("%s: no effect \"%s\" in particles\n", GAME_EFFECTS, only.c_str());
        return 1;
    }

    int problems = 0;
    int warnings = 0;
    int checked = 0;
    for (const std::string& name : names)
    {
        if (!only.empty() && name != only)
            continue;
        ++checked;
        // Prints one problem and counts it. An empty key leaves out the ".KEY" part, naming only
        // the effect.
        const auto problem = [&](const std::string& key, const std::string& what) {
            std::printf("%s: particles.%s%s: %s\n", GAME_EFFECTS, name.c_str(), key.empty() ? "" : ("." + key).c_str(),
                        what.c_str());
            ++problems;
        };
        // A non-table entry gets this one problem and no further checks.
        if (!effects.isTable(name.c_str()))
        {
            problem("", "an effect is a table of its settings");
            continue;
        }
        const lua::LuaTable e = effects.getTable(name.c_str());
        // A key that is absent is reported as missing; any other non-number is reported as the
        // wrong type.
        for (const char* key : EFFECT_NUMBERS)
        {
            if (!e.isNumber(key))
                problem(key, e.isNil(key) ? "missing: a number" : "must be a number");
        }
        for (const char* range : {"VelX", "VelY", "AngleVel", "ScaleBegin", "ScaleEnd"})
        {
            const std::string lo = std::string("min") + range, hi = std::string("max") + range;
            // Compared only when both ends are numbers. Example: minVelX = 5 and maxVelX = 2 gives
            // "particles.NAME.minVelX: is more than maxVelX".
            if (e.isNumber(lo.c_str()) && e.isNumber(hi.c_str()) && e.getNumber(lo.c_str()) > e.getNumber(hi.c_str()))
                problem(lo, "is more than " + hi);
        }
        // Writing !(x > 0) rather than x <= 0 also catches NaN.
        if (e.isNumber("lifeTime") && !(e.getNumber("lifeTime") > 0))
            problem("lifeTime", "must be more than 0 seconds");
        for (const char* key : {"minScaleBegin", "maxScaleBegin", "minScaleEnd", "maxScaleEnd"})
        {
            if (e.isNumber(key) && e.getNumber(key) < 0)
                problem(key, "a scale must not be negative");
        }

        // sheet stays null when the name is missing or no file loads. The sprite names are then
        // not checked against it.
        lang::Ptr<game::SpriteSheet> sheet;
        if (!e.isString("sheet"))
        {
            problem("sheet", "must be the name of a sprite sheet");
        }
        else
        {
            const std::string sheetName = e.getString("sheet").c_str();
            for (const auto& loaded : sheets)
                if (loaded.first == sheetName)
                    sheet = loaded.second;
            // Tries each file with the matching stem until one loads. Each one that throws counts
            // as a problem, and the next is tried.
            for (const auto& f : sheetFiles)
            {
                if (sheet || f.first != sheetName)
                    continue;
                try
                {
                    sheet = new game::SpriteSheet(nullptr, f.second.c_str());
                    sheets.emplace_back(sheetName, sheet);
                }
                catch (const lang::Throwable& error)
                {
                    problem("sheet", f.second + ": " + error.getMessage().c_str());
                }
            }
            // This is reported in addition to any load failures above, when no file with that name
            // loaded.
            if (!sheet)
                problem("sheet", "no sprite sheet \"" + sheetName + "\" (a file " + sheetName + ".sheet) in " + dataDir);
        }
        // The sprites table must have a string at index 1.
        if (!e.isTable("sprites") || !e.getTable("sprites").isString(1))
        {
            problem("sprites", "must be a list of sprite names");
        }
        else
        {
            const lua::LuaTable sprites = e.getTable("sprites");
            // Checks indices 1, 2, 3 and so on, stopping at the first entry that is not a string.
            // Entries after it go unchecked.
            for (int i = 1; sprites.isString(i); ++i)
            {
                const lang::String sprite = sprites.getString(i);
                if (sheet && !sheet->getSprite(sprite))
                    problem("sprites[" + std::to_string(i) + "]",
                            "no sprite \"" + std::string(sprite.c_str()) + "\" in the sheet " + e.getString("sheet").c_str());
            }
        }
        // Keys no effect reads: a misspelling the game would pass over in silence.
        lua_State* lua = state->lua();
        // Restores the stack at the end of each effect's loop pass, so traversals do not pile up
        // on the stack.
        lua::LuaStackRestore restore(lua);
        state->pushTable(e);
        lua_pushnil(lua);
        while (lua_next(lua, -2))
        {
            if (lua_type(lua, -2) == LUA_TSTRING)
            {
                const std::string key = lua_tostring(lua, -2);
                bool known = false;
                // The match here is exact and case-sensitive. closestKey ignores case, so
                // "lifetime" is warned about with "did you mean lifeTime?".
                for (const char* k : EFFECT_NUMBERS)
                    known = known || key == k;
                for (const char* k : EFFECT_OTHERS)
                    known = known || key == k;
                if (!known)
                {
                    const std::string closest = closestKey(key);
                    std::printf("%s: particles.%s.%s: warning: no effect reads this key%s\n", GAME_EFFECTS,
                                name.c_str(), key.c_str(), closest.empty() ? "" : (" (did you mean " + closest + "?)").c_str());
                    ++warnings;
                }
            }
            lua_pop(lua, 1);
        }
    }
    // The summary is printed only when nothing failed. checked includes effects that were skipped
    // because they are not tables.
    if (!problems)
        std::printf("%s: %d effect%s ok%s\n", GAME_EFFECTS, checked, checked == 1 ? "" : "s",
                    warnings ? " (with warnings)" : "");
    // Warnings never change the exit status.
    return problems ? 1 : 0;
}

int check(const Options& o)
{
    // Findings go to standard output. Only problems, not warnings, make the status 1.
    const Report report = validate(o, stdout);
    if (!report.problems)
        std::printf("%s: ok%s\n", o.file.c_str(), report.warnings ? " (with warnings)" : "");
    return report.problems ? 1 : 0;
}

// Global so that the PreviewApp constructor, which MainWindow reaches through the createPreview
// hook, can read the options without taking them as arguments.
Options s_options;

// The effect seen by a camera, updated and drawn every frame.
class PreviewApp : public framework::App
{
public:
    // Builds a small scene. The effect and the camera are both children of one root node. The
    // camera sits at (0, 0, -distance) and looks along +Z toward the effect at the centre. The
    // aspect ratio comes from the context, so 640x480 gives 1.333.
    PreviewApp(framework::OSInterface& os, gr::Context* context) : framework::App(&os)
    {
        hgr::ResourceManager* resources = hgr::ResourceManager::getCurrent(context);
        m_scene = new hgr::Node;
        m_scene->setName("preview");
        m_effect = resources->getParticleSystem(s_options.file, s_options.textures, s_options.shaders);
        m_effect->setParent(m_scene);
        m_camera = new hgr::Camera;
        m_camera->setName("camera");
        m_camera->setParent(m_scene);
        m_camera->setPosition(math::float3(0, 0, -s_options.distance));
        m_camera->setAspect(float(context->width()) / float(context->height()));
        m_pass = new hgr::PipeSetup(context);
    }

    // The effect is advanced before drawing, so every frame shows its current state. It is
    // restarted as soon as it reports finished, which makes it loop. The frame is cleared,
    // rendered through the camera, and then presented.
    void update(gr::Context* context, float dt) override
    {
        m_effect->update(dt);
        if (m_effect->finished())
            m_effect->restart();
        context->clear(0xFF000000, true, true, true);
        m_pass->render(m_camera);
        context->present();
    }

private:
    // These references keep the scene, effect, camera and render pass alive for as long as the app
    // lives.
    lang::Ptr<hgr::Node> m_scene;
    lang::Ptr<hgr::ParticleSystem> m_effect;
    lang::Ptr<hgr::Camera> m_camera;
    lang::Ptr<hgr::PipeSetup> m_pass;
};

// Forces a window instead of full screen.
void configurePreview(framework::AppConfig& config, framework::OSInterface&)
{
    config.serviceName = "com.velmora.zelqparticles";
    config.fullscreen = false;
}

// MainWindow calls this hook, through AppHooks, with the context to draw into.
framework::App* createPreview(framework::OSInterface& os, gr::Context* context)
{
    return new PreviewApp(os, context);
}

// Validates first, so that an effect which would fail to load is reported as FILE:LINE on standard
// error before any window exists. Then it makes sure an X display can be reached, and runs the
// window until it closes.
int play(int argc, char** argv)
{
    // What loading would refuse is reported as --check reports it: file and line.
    if (validate(s_options, stderr).problems)
        return 1;
    // An unset DISPLAY and an empty one are both refused.
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "zelq-particles: no X display: DISPLAY is not set (--check needs none)\n");
        return 1;
    }
    // Qt's platform plugin aborts without a display: make sure there is one first, and keep
    // the connection until Qt has its own (a bare X server resets when its last client leaves).
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::fprintf(stderr, "zelq-particles: cannot open the X display '%s'\n", std::getenv("DISPLAY"));
        return 1;
    }
    // Set before QApplication is built, so that Qt and EGL pick the X11 platform.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("EGL_PLATFORM", "x11", 1);
    // With qtArgc at 1, Qt sees only the program name and cannot consume or reject our options.
    // QApplication refers to qtArgc, which stays in scope for as long as app does.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    XCloseDisplay(display);

    // Nothing is saved: the temporary folder stands in for the writable data directory.
    s_options.program.appDataDirectory = QDir::tempPath().toUtf8().constData();
    int result = 0;
    try
    {
        MainWindow window(argc, argv, AppHooks{&configurePreview, &createPreview}, s_options.program);
        window.setWindowTitle(QString::fromUtf8(s_options.file.c_str()));
        window.show();
        result = app.exec();
        // A failure the window recorded makes the status 1 even when the event loop returned 0.
        if (window.failed())
            result = 1;
        // The screenshot is written after the event loop ends, so it shows the last frame drawn.
        if (!s_options.program.screenshot.empty() && !window.saveScreenshot(s_options.program.screenshot))
        {
            std::fprintf(stderr, "zelq-particles: cannot write the screenshot %s\n",
                         s_options.program.screenshot.c_str());
            result = 1;
        }
    }
    catch (const lang::Throwable& e)
    {
        // Errors thrown while building or running the window are reported as one line, and the
        // status is 1.
        std::fprintf(stderr, "zelq-particles: %s\n", oneLine(e.getMessage(), "", s_options.file).c_str());
        return 1;
    }
    return result;
}

} // namespace

// The order is: parse the options, then handle --help, then seed, then run one of the three modes.
// A usage error returns its status at once.
int main(int argc, char** argv)
{
    const int usage = parseOptions(argc, argv, &s_options);
    if (usage)
        return usage;
    if (s_options.program.help)
    {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // Random values from a fixed seed: the same run draws the same frames.
    std::srand(1);
    if (!s_options.game.empty())
        return checkGame(s_options.game, s_options.file.c_str());
    return s_options.check ? check(s_options) : play(argc, argv);
}
