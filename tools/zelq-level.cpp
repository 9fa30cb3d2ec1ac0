// zelq-level: encrypts level files for serving (the bodies the game downloads and caches) and
// decrypts such bodies to check them, with the game's own level key and level checks.
#include "../source/LevelKey.h"

#include <io/AppDataOutputStream>
#include <io/FileInputStream>
#include <lang/Array>
#include <lang/Throwable>
#include <lua/LuaSandbox>
#include <lua/LuaState>
#include <lua/LuaTable>
#include <net/LevelCipher>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lua.h"

namespace
{

// Printed only for --help or -h. Wrong arguments get a one-line hint instead and exit status 2.
const char* const USAGE =
    "Usage:\n"
    "  zelq-level encrypt LEVEL.lua OUT\n"
    "  zelq-level decrypt BODY [OUT]\n"
    "  zelq-level check LEVEL.lua...\n"
    "  zelq-level --help\n"
    "\n"
    "encrypt  Checks that LEVEL.lua loads as a level (Lua text that runs in the level's\n"
    "         own table, within the game's limits), then writes it to OUT encrypted as the\n"
    "         game expects a served level: AES-256 in CBC mode with a zero IV, the game's\n"
    "         level key, padded to whole 16-byte blocks with n bytes of value n. Serve OUT\n"
    "         as the file the level's download URL names.\n"
    "decrypt  Decrypts a served or cached level BODY (a cached one is the file downloads/<date>.lua\n"
    "         of the game's writable data directory), checks it as encrypt does, and\n"
    "         writes the level text to OUT, or to standard output without OUT.\n"
    "check    Checks each LEVEL.lua as encrypt does, writing nothing, and warns about\n"
    "         top-level keys the game never reads (a misspelt \"world\").\n"
    "\n"
    "Files are written to a temporary name and renamed into place when complete.\n"
    "Exit status: 0 success, 1 a file that is not a valid level (the message says why),\n"
    "2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// A file that is not what the command needs; exit status 1.
struct Failure
{
    // This is the whole text printed after "zelq-level: ". main and check catch Failure and turn
    // it into exit status 1.
    std::string message;
};

// It throws rather than exits, so that check can report one bad file and go on to the next.
[[noreturn]] void fail(const std::string& message)
{
    throw Failure{message};
}

// Reads the whole file in one read, sized by what the stream reports as available. A read that
// returns fewer bytes is a Failure.
lang::Array<char> readFile(const char* path)
{
    io::FileInputStream in(path);
    lang::Array<char> bytes(in.available());
    // An empty file skips the read and yields an empty array, which checkLevel then runs as an
    // empty chunk.
    if (bytes.size() > 0 && in.read(bytes.begin(), bytes.size()) != bytes.size())
        fail(std::string("cannot read all of ") + path);
    return bytes;
}

void writeFile(const char* path, const void* data, int size)
{
    // commit comes only after the whole write, so a write that throws never reaches it.
    io::AtomicFileOutputStream out(path);
    out.write(data, size);
    out.commit();
}

// The top-level keys of a level the game uses: those a saved level holds.
const char* const LEVEL_KEYS[] = {"world",          "theme",  "birdCameraData",  "weather",
                                  "castleCameraData", "physicsToWorld", "joints", "counts",
                                  "doNotWaitForMovingObjects", "themeSprites"};

// The game's check of a level: it runs as a chunk in a fresh table of its own. Returns the
// number of warnings printed: top-level keys the game never reads (a misspelt "world").
int checkLevel(const char* text, int size, const char* path)
{
    // Each level gets a fresh state, so that nothing a checked level sets is seen by the next file
    // in check.
    lua::LuaState state;
    lua::LuaTable level(&state);
    // The chunk is named after the file, so that a syntax error says where it is.
    lua::LuaSandbox::run(&state, text, size, path, level, lang::Format("Level {0}", path));
    std::vector<std::string> unknown;
    lua_State* lua = state.lua();
    // Pushes the level table through its registry reference. lua_next below walks it with the
    // table at index -2 and the current key on top.
    lua_rawgeti(lua, LUA_REGISTRYINDEX, level.getRef());
    // A nil key makes lua_next start at the first entry.
    lua_pushnil(lua);
    while (lua_next(lua, -2))
    {
        // Drops the value and keeps the key on top, which lua_next needs for the next step.
        lua_pop(lua, 1);
        // Only string keys are read. Numeric array entries are skipped, and lua_tostring on a
        // number key would convert it in place and upset lua_next.
        if (lua_type(lua, -1) != LUA_TSTRING)
            continue;
        const std::string key = lua_tostring(lua, -1);
        bool known = false;
        for (const char* k : LEVEL_KEYS)
            known = known || key == k;
        if (!known)
            unknown.push_back(key);
    }
    // Pops the level table, leaving the stack as it was before the walk.
    lua_pop(lua, 1);
    // lua_next visits keys in no set order, so sorting keeps the warnings the same from run to
    // run.
    std::sort(unknown.begin(), unknown.end());
    for (const std::string& key : unknown)
        std::fprintf(stderr, "zelq-level: warning: %s: the game never reads the key %s\n", path, key.c_str());
    return int(unknown.size());
}

// Every file is checked even after one fails. For example, with three files of which the second
// has a syntax error, the first and third print "ok" and the status is still 1.
int check(int count, char** files)
{
    int status = 0;
    for (int i = 0; i < count; ++i)
    {
        try
        {
            const lang::Array<char> text = readFile(files[i]);
            const int warnings = checkLevel(text.begin(), text.size(), files[i]);
            std::printf("%s: ok%s\n", files[i], warnings ? " (with warnings)" : "");
        }
        catch (const Failure& f)
        {
            std::fprintf(stderr, "zelq-level: %s\n", f.message.c_str());
            status = 1;
        }
        catch (const lang::Throwable& t)
        {
            std::fprintf(stderr, "zelq-level: %s\n", t.getMessage().c_str());
            status = 1;
        }
    }
    return status;
}

int encrypt(const char* in, const char* out)
{
    const lang::Array<char> text = readFile(in);
    // A level that fails to load throws before the key is built, so OUT is never written. Warnings
    // about unknown keys are printed but do not stop the encryption.
    checkLevel(text.begin(), text.size(), in);
    lang::Array<uint8_t> key;
    buildLevelKey(key);
    lang::Array<uint8_t> body;
    net::LevelCipher::encrypt(key.begin(), text.begin(), text.size(), body);
    writeFile(out, body.begin(), body.size());
    return 0;
}

int decrypt(const char* in, const char* out)
{
    const lang::Array<char> body = readFile(in);
    lang::Array<uint8_t> key;
    buildLevelKey(key);
    lang::Array<uint8_t> text;
    // The message picks its reason from the size. A body of 0 or 33 bytes cannot be whole AES
    // blocks, while a 32-byte body that fails must have padding that does not check out.
    if (!net::LevelCipher::decrypt(key.begin(), body.begin(), body.size(), text))
        fail(std::string(in) + " is not an encrypted level: " +
             (body.size() == 0 || body.size() % 16 != 0 ? "its size is not a positive multiple of 16 bytes"
                                                         : "it has no padding (another key, or damaged)"));
    // The level is checked before anything is written, so a bad level leaves both OUT and standard
    // output untouched.
    checkLevel(reinterpret_cast<const char*>(text.begin()), text.size(), in);
    if (out)
        writeFile(out, text.begin(), text.size());
    else if (text.size() > 0 && std::fwrite(text.begin(), 1, size_t(text.size()), stdout) != size_t(text.size()))
        fail("cannot write to standard output");
    // Flushing here lets a failed write to standard output show in the exit status as 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // With no arguments the command is empty, matches nothing below, and ends as wrong usage with
    // status 2.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h")
    {
        std::fputs(USAGE, stdout);
        return 0;
    }
    try
    {
        // encrypt needs exactly two files, decrypt one or two, and check one or more.
        if (command == "encrypt" && argc == 4)
            return encrypt(argv[2], argv[3]);
        if (command == "decrypt" && (argc == 3 || argc == 4))
            return decrypt(argv[2], argc == 4 ? argv[3] : nullptr);
        if (command == "check" && argc >= 3)
            return check(argc - 2, argv + 2);
        std::fprintf(stderr, "zelq-level: wrong arguments (see --help)\n");
        return 2;
    }
    catch (const Failure& f)
    {
        std::fprintf(stderr, "zelq-level: %s\n", f.message.c_str());
    }
    catch (const lang::Throwable& t)
    {
        std::fprintf(stderr, "zelq-level: %s\n", t.getMessage().c_str());
    }
    // Reached only after a Failure or Throwable escaped a command. check catches its own per-file
    // errors and returns its status instead.
    return 1;
}
