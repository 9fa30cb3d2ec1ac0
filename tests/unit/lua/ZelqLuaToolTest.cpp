// The developer tool build/zelq-lua, run as game makers run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Exit code of the tool, -1 when it could not be started, and everything it wrote, stdout and
// stderr together.
struct ToolRun
{
    int status;
    std::string output;
};

struct ZelqLuaTool : ::testing::Test
{
    std::string dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/zelq-lua-tool-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string script(const char* name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    static ToolRun runTool(const std::string& arguments)
    {
        // The redirect joins stderr into the captured output; arguments go into the shell line as
        // given, so callers quote paths.
        const std::string command = std::string(ZELQ_BINARY_DIR) + "/zelq-lua " + arguments + " 2>&1";
        ToolRun result{-1, ""};
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return result;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            result.output.append(buffer, n);
        // The exit status is only read once the pipe is closed and the child has finished.
        result.status = WEXITSTATUS(pclose(pipe));
        return result;
    }
};

TEST_F(ZelqLuaTool, RunsAScriptWithItsArguments)
{
    // Expects two varargs, arg[1] as "a", arg[0] set, 1/3 printed with six digits, no debug
    // library, and the arguments again.
    const std::string path = script("ok.lua", "print(select('#', ...), arg[1], arg[0] ~= nil, 1/3, debug, ...)\n");
    const ToolRun run = runTool("'" + path + "' a b");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("2\ta\ttrue\t0.333333\tnil\ta\tb\n", run.output);
}

TEST_F(ZelqLuaTool, PrintsTheGamesErrorTextAndFails)
{
    const std::string path = script("bad.lua", "print('before')\nlocal function f()\n  error('boom')\nend\nf()\n");
    const ToolRun run = runTool("'" + path + "'");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("before\nEXCEPTION: boom\nCall stack:\n" + path + "(3)\n" + path + "(5)\n(end)\n\n", run.output);

    const ToolRun syntax = runTool("'" + script("syntax.lua", "x = = 1") + "'");
    EXPECT_EQ(1, syntax.status);
    EXPECT_EQ(0u, syntax.output.find("EXCEPTION: Error while compiling Lua: [string \"")) << syntax.output;

    const ToolRun missing = runTool("'" + dir + "/missing.lua'");
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ(0u, missing.output.find("EXCEPTION: Failed to open " + dir + "/missing.lua")) << missing.output;

    // With no script argument the exit code is 2.
    EXPECT_EQ(2, runTool("").status);
}

} // namespace
