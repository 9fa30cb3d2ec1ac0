// zelq-lua FILE.lua [args]: runs a script in the game's Lua state (same libraries, same
// float numbers, same error texts with call stacks), so game makers can check scripts.
// The arguments are in the global table "arg" (arg[0] is the script) and in "...".
// An error prints "EXCEPTION: " with the message, as the game does, and exits with 1.
#include <lua/LuaState>
#include <lua/LuaTable>
#include <io/FileInputStream>
#include <lang/Throwable>

#include <cstdio>
#include <cstring>
#include <exception>

namespace
{

const char* const USAGE =
    "Usage: zelq-lua FILE.lua [ARG]...\n"
    "Runs FILE.lua in the game's Lua: the same libraries (no debug), 32-bit float numbers\n"
    "printed as \"%.6g\", the same error texts with call stacks. The arguments are in the\n"
    "global table \"arg\" (arg[0] is the script) and in \"...\".\n"
    "Exit status: 0 success, 1 the script failed (\"EXCEPTION: \" and the message, as the\n"
    "game prints it), 2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2)
    {
        std::fprintf(stderr, "zelq-lua: no script given (see --help)\n");
        return 2;
    }
    try
    {
        lua::LuaState state;
        lua::LuaTable arg(&state);
        for (int i = 0; i < argc; ++i)
            arg.setString(i - 1, argv[i]);
        state.getGlobals().setTable("arg", arg);

        const lang::String path(argv[1]);
        io::FileInputStream in(path);
        state.loadChunk(in, in.available(), path);
        for (int i = 2; i < argc; ++i)
            state.pushString(argv[i]);
        state.call(argc - 2, 0);
        std::fflush(stdout);
        return 0;
    }
    catch (const lang::Throwable& e)
    {
        std::fflush(stdout);
        e.print();
    }
    catch (const std::exception& e)
    {
        std::fflush(stdout);
        std::printf("EXCEPTION: %s\n", e.what());
    }
    return 1;
}
