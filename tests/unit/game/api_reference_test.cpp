// docs/api.md against the game: every function the host registers for scripts (the game's
// globals, "res" and "particles") has its entry, and every entry names a registered function.
#include "game_support.h"

#include <lua/LuaState>

#include <regex>
#include <set>

using gametest::GameFixture;

namespace
{

const char* const REFERENCE = ZELQ_SOURCE_DIR "/docs/api.md";
const char* const FUNCTIONS_HEADING = "# Functions the host provides";

struct Reference
{
    std::multiset<std::string> names;
    /** Entry headings that are not a list of names. */
    std::vector<std::string> malformed;
};

/**
 * The entries of the reference: the level-3 headings between "# Functions the host provides"
 * and the next level-1 heading, each one name or several separated by ", "; a name is a Lua
 * identifier, or "res." or "particles." and one.
 */
Reference readReference(const std::string& text)
{
    static const std::regex NAME("(res\\.|particles\\.)?[A-Za-z_][A-Za-z0-9_]*");
    Reference reference;
    std::istringstream lines(text);
    bool inside = false;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.compare(0, 2, "# ") == 0)
            inside = line == FUNCTIONS_HEADING;
        if (!inside || line.compare(0, 4, "### ") != 0)
            continue;
        const std::string heading = line.substr(4);
        std::vector<std::string> names;
        bool wellFormed = true;
        for (size_t start = 0;;)
        {
            const size_t comma = heading.find(", ", start);
            const size_t length = comma == std::string::npos ? std::string::npos : comma - start;
            const std::string name = heading.substr(start, length);
            wellFormed = wellFormed && std::regex_match(name, NAME);
            names.push_back(name);
            if (comma == std::string::npos)
                break;
            start = comma + 2;
        }
        if (wellFormed)
            reference.names.insert(names.begin(), names.end());
        else
            reference.malformed.push_back(line);
    }
    return reference;
}

/** What is wrong between the registered names and the reference, one line each. */
std::vector<std::string> compare(const std::set<std::string>& registered, const Reference& reference)
{
    std::vector<std::string> problems;
    for (const std::string& name : registered)
    {
        if (reference.names.count(name) == 0)
            problems.push_back("registered but not in docs/api.md: " + name);
    }
    for (const std::string& name : std::set<std::string>(reference.names.begin(), reference.names.end()))
    {
        if (registered.count(name) == 0)
            problems.push_back("in docs/api.md but not registered: " + name);
        else if (reference.names.count(name) > 1)
            problems.push_back("in docs/api.md more than once: " + name);
    }
    for (const std::string& line : reference.malformed)
        problems.push_back("not a list of names: " + line);
    return problems;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class ApiReferenceTest : public GameFixture
{
protected:
    /** The native functions of a table of the running game, named with prefix. */
    void collect(lua::LuaTable& table, const std::string& prefix, std::set<std::string>& names)
    {
        lua_State* lua = m_app->luaState()->lua();
        lua::LuaStackRestore restore(lua);
        m_app->luaState()->pushTable(table);
        const int index = lua_gettop(lua);
        lua_pushnil(lua);
        while (lua_next(lua, index))
        {
            if (lua_type(lua, -2) == LUA_TSTRING && lua_iscfunction(lua, -1))
                names.insert(prefix + lua_tostring(lua, -2));
            lua_pop(lua, 1);
        }
    }

    std::set<std::string> registeredNames()
    {
        std::set<std::string> names;
        collect(game(), "", names);
        lua::LuaTable& globals = m_app->luaState()->getGlobals();
        for (const char* object : {"res", "particles"})
        {
            lua::LuaTable table = globals.getTable(object);
            collect(table, std::string(object) + ".", names);
        }
        return names;
    }
};

TEST_F(ApiReferenceTest, EveryRegisteredFunctionHasItsEntryAndNoMore)
{
    start();
    const std::set<std::string> registered = registeredNames();
    // The walk finds the three tables' functions, not the scripts' own.
    ASSERT_TRUE(registered.count("createBox") && registered.count("res.drawSprite") &&
                registered.count("particles.addParticles"));
    ASSERT_EQ(registered.count("update"), 0u);

    const std::string text = readFile(REFERENCE);
    ASSERT_FALSE(text.empty()) << REFERENCE;
    const std::vector<std::string> problems = compare(registered, readReference(text));
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(ApiReference, ComparisonFindsEveryKindOfMismatch)
{
    const std::string text = "# Title\n### notAnEntry\n# Functions the host provides\n## Group\n"
                             "### a, res.b\ntext\n### c\n### a\n### bad heading (x)\n"
                             "# What the host calls\n### update\n";
    const Reference reference = readReference(text);
    const std::vector<std::string> problems = compare({"a", "res.b", "d"}, reference);
    EXPECT_EQ(joined(problems), "registered but not in docs/api.md: d\n"
                                "in docs/api.md more than once: a\n"
                                "in docs/api.md but not registered: c\n"
                                "not a list of names: ### bad heading (x)\n");
}

} // namespace
