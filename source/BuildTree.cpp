/*
 * Resolves both the configured build directory and the running executable to real paths, then
 * checks whether the executable lies inside the build directory.
 */
#include "BuildTree.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

std::string realPath(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

} // namespace

bool runsFromBuildTree()
{
    const std::string build = realPath(ZELQ_BUILD_DIR);
    const std::string program = realPath("/proc/self/exe");
    // Comparing against build + "/" keeps "/b/build2/x" from matching "/b/build". A build
    // directory that cannot be resolved means false.
    return !build.empty() && program.compare(0, build.size() + 1, build + "/") == 0;
}
