#include "StarterGame.h"
#include "BuildTree.h"
#include "ProgramOptions.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

/** The starter game: the source tree's for a program run from its build tree, else the one
    installed beside the program's folder (/opt/velmora/skyfowl/starter). */
fs::path starterFolder()
{
    if (runsFromBuildTree())
        return fs::path(ZELQ_STARTER_DIR);
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path().parent_path() / "starter";
}

/** The reference as a reader finds it: the sources' for a program of the build tree. */
std::string apiReference()
{
    return runsFromBuildTree() ? std::string(ZELQ_API_REFERENCE) : std::string(SKYFOWL_API_REFERENCE);
}

} // namespace

int writeStarterGame(const lang::String& folderName)
{
    const fs::path folder(folderName.c_str());
    const fs::path starter = starterFolder();
    std::error_code error;
    if (starter.empty() || !fs::is_regular_file(starter / "scripts/gamelogic.lua", error))
    {
        std::fprintf(stderr, "skyfowl: --new: the starter game is missing (%s)\n", starter.c_str());
        return 1;
    }
    // Nothing of the player's is ever overwritten: only a new or empty folder is written to.
    if (fs::exists(folder, error) && (!fs::is_directory(folder, error) || !fs::is_empty(folder, error)))
    {
        std::fprintf(stderr, "skyfowl: --new: %s is not an empty folder: name a new or empty one\n",
                     folder.c_str());
        return 2;
    }
    fs::create_directories(folder, error);
    if (!error)
        fs::copy(starter, folder, fs::copy_options::recursive, error);
    if (error)
    {
        std::fprintf(stderr, "skyfowl: --new: cannot write %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    std::printf("A new game in %s. Run it:\n"
                "  skyfowl %s\n"
                "Change scripts/gamelogic.lua, and the pictures, texts and sound in assets/; then\n"
                "  bash %s/make-assets.sh\n"
                "remakes the game's files from them. Every function the scripts can call: %s\n",
                folder.c_str(), folder.c_str(), folder.c_str(), apiReference().c_str());
    return 0;
}
