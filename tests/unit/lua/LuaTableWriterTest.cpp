/*
 * Tests LuaTable::write, which turns a table into Lua source text. Exact-text cases pin down the
 * saved-file layout. Round trips write a table, load the text back, and compare both tables by
 * listing every entry as canonical lines with the DUMP_FUNCTION script; one round trip also feeds
 * the file to an external lua5.1 interpreter. Each WriterTest owns a temporary directory created
 * in SetUp and deleted in TearDown, and loads DUMP_FUNCTION into the state before the test body
 * runs.
 */
#include "LuaTestSupport.h"

#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <io/FileOutputStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using lua::LuaException;
using lua::LuaState;
using lua::LuaTable;
using luatest::LuaFixture;
using luatest::MemoryOutputStream;
using luatest::run;

namespace
{

// Lines "key key ... = value" for every entry of a table, recursively; keys and values as
// typed tokens (strings in hex, numbers with 17 digits), so any interpreter can print them.
const char* const DUMP_FUNCTION = R"lua(
local function hex(s) return (string.gsub(s, ".", function(c) return string.format("%02x", string.byte(c)) end)) end
local function token(v)
  local t = type(v)
  if t == "string" then return "s" .. hex(v)
  elseif t == "number" then return "n" .. string.format("%.17g", v)
  elseif t == "boolean" then return v and "b1" or "b0"
  else return "?" .. t end
end
function dumpTable(t, lines, prefix)
  for k, v in pairs(t) do
    local p = prefix .. token(k) .. " "
    if type(v) == "table" then
      lines[#lines + 1] = p .. "= t"
      dumpTable(v, lines, p)
    else
      lines[#lines + 1] = p .. "= " .. token(v)
    end
  end
  return lines
end
)lua";

// Numbers are compared as the game's floats: a double reader's value is rounded first.
std::string canonicalLine(const std::string& line)
{
    // Rewrites each space-separated token that starts with 'n'; string tokens are hex and so hold
    // no spaces, and the '=' and 't' tokens pass through unchanged.
    std::string out;
    size_t pos = 0;
    while (pos < line.size())
    {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        std::string token = line.substr(pos, end - pos);
        if (!token.empty() && token[0] == 'n')
        {
            char buffer[48];
            // Parses the digits after 'n', rounds to float and prints nine significant digits:
            // "n0.10000000000000001" becomes "n0.100000001".
            std::snprintf(buffer, sizeof(buffer), "n%.9g", double(float(std::strtod(token.c_str() + 1, nullptr))));
            token = buffer;
        }
        out += token;
        if (end < line.size())
            out += ' ';
        // At the last token end equals the size, so pos goes past it and the loop stops without a
        // trailing space.
        pos = end + 1;
    }
    return out;
}

std::vector<std::string> canonical(std::vector<std::string> lines)
{
    for (auto& line : lines)
        line = canonicalLine(line);
    // pairs visits entries in no fixed order, so lines are sorted before lists are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct WriterTest : LuaFixture
{
    std::string dir;

    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so pattern then holds the new
        // directory's path.
        char pattern[] = "/tmp/zelq-lua-writer-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        // Defines the global dumpTable in the state for dump to call.
        run(state, DUMP_FUNCTION, "dump");
    }

    void TearDown() override
    {
        // The base TearDown keeps the empty-stack check.
        LuaFixture::TearDown();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    /** The table built by a Lua expression (numbers are the game's floats). */
    LuaTable make(const std::string& expression)
    {
        // The table is fetched and the global cleared, so afterwards only the returned handle
        // refers to it.
        run(state, "made = " + expression, "make");
        LuaTable t = globals.getTable("made");
        globals.setNil("made");
        return t;
    }

    std::vector<std::string> dump(const LuaTable& t)
    {
        // subject stays set as a global after the call; each call overwrites it.
        globals.setTable("subject", t);
        run(state, "dumped = dumpTable(subject, {}, '')", "dump");
        LuaTable lines = globals.getTable("dumped");
        std::vector<std::string> out;
        for (int i = 1, n = lines.size(); i <= n; ++i)
            out.push_back(lines.getString(i).c_str());
        return canonical(out);
    }

    std::vector<std::string> dumpWithDebianLua(const std::string& file)
    {
        const std::string script = dir + "/reader.lua";
        // The reader gives the saved chunk a fresh table as environment and also passes it as the
        // chunk's argument, because the written text assigns non-identifier keys through
        // (...)[key].
        std::ofstream(script) << DUMP_FUNCTION
                              << "local f = assert(loadfile(arg[1]))\n"
                                 "local t = {}\nsetfenv(f, t)\nf(t)\n"
                                 "for _, line in ipairs(dumpTable(t, {}, '')) do print(line) end\n";
        FILE* pipe = popen(("lua5.1 '" + script + "' '" + file + "'").c_str(), "r");
        std::vector<std::string> out;
        // If the interpreter cannot be started, the empty list makes the comparison fail.
        if (!pipe)
            return out;
        char line[65536];
        // Reads lines of up to 65,535 characters and cuts off the newline.
        while (std::fgets(line, sizeof(line), pipe))
            out.push_back(std::string(line, std::strcspn(line, "\n")));
        // The external interpreter must exit with 0, so any error loading the file fails the test.
        EXPECT_EQ(0, WEXITSTATUS(pclose(pipe)));
        return canonical(out);
    }

    std::string text(const LuaTable& t)
    {
        MemoryOutputStream out;
        t.write(out);
        return out.text;
    }
};

TEST_F(WriterTest, KeepsTheLayoutOfSavedFiles)
{
    // Identifier keys at the top level are written as "name = value", other keys through
    // "(...)[key]". A pure list goes on one line as 3,2; once a table has keys, each entry gets
    // its own line ending in a comma, with a blank line before the closing brace. Numbers print as
    // floats, so 1/3 becomes 0.33333334, and infinity is 1/0. Strings escape quotes, backslashes
    // and zero bytes, and a newline becomes backslash-newline. A function is written as nil and
    // the _G entry is left out.
    const luatest::TextCase cases[] = {
        {"{volume = 0.5}", "volume = 0.5\n"},
        {"{stars = {3, 2}}", "stars = {\n    3,2\n}\n"},
        {"{e = {}}", "e = {\n\n}\n"},
        {"{levels = {a = true}}", "levels = {\n    [\"a\"] = true,\n\n}\n"},
        {"{deep = {a = {b = 'x'}}}", "deep = {\n    [\"a\"] = {\n        [\"b\"] = \"x\",\n\n    },\n\n}\n"},
        {"{mixed = {'x', k = 1}}", "mixed = {\n    \"x\",\n    [\"k\"] = 1,\n\n}\n"},
        {"{sparse = {[2] = 'b'}}", "sparse = {\n    [2] = \"b\",\n\n}\n"},
        {"{score = 1234567}", "score = 1234567\n"},
        {"{f = 0.1}", "f = 0.1\n"},
        {"{third = 1/3}", "third = 0.33333334\n"},
        {"{big = 3.4028235e38}", "big = 3.4028235e+38\n"},
        {"{inf = 1/0, }", "inf = 1/0\n"},
        {"{s = 'say \"hi\" \\\\ \\r\\0!'}", "s = \"say \\\"hi\\\" \\\\ \\r\\000!\"\n"},
        {"{n = 'a\\nb'}", "n = \"a\\\nb\"\n"},
        {"{['my key'] = true}", "(...)[\"my key\"] = true\n"},
        {"{['end'] = 1}", "(...)[\"end\"] = 1\n"},
        {"{'first'}", "(...)[1] = \"first\"\n"},
        {"{_G = {1}, fn = print}", "fn = nil\n"},
        {"{[true] = 'yes'}", "(...)[true] = \"yes\"\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, text(make(c.input))) << c.input;
}

TEST_F(WriterTest, ATableInsideItselfIsWrittenAsNil)
{
    run(state, "cyclic = {}\ncyclic.self = cyclic\ncyclic.child = {up = cyclic}");
    LuaTable t = globals.getTable("cyclic");
    const std::string written = text(t);
    // Both the direct self-reference and the one reached from a child come out as nil.
    EXPECT_NE(std::string::npos, written.find("self = nil\n"));
    EXPECT_NE(std::string::npos, written.find("child = {\n    [\"up\"] = nil,\n\n}\n"));
    globals.setNil("cyclic");
}

TEST_F(WriterTest, TooDeepATableFailsBeforeWritingAnything)
{
    // Builds 150 nested tables under root.
    LuaTable t = make("(function() local t = {} for i = 1, 150 do t = {t} end return {root = t} end)()");
    MemoryOutputStream out;
    EXPECT_THROW(t.write(out), LuaException);
    // The depth error is raised before any byte reaches the stream.
    EXPECT_EQ("", out.text);
}

// Every kind of entry the saved files hold, read back by our loader and by Debian's lua5.1.
TEST_F(WriterTest, ReadingTheTextBackGivesAnEqualTable)
{
    // Covers escapes, bytes above 127, zero bytes, float limits, infinities, empty, reserved-word
    // and non-identifier keys, numeric, fractional, negative and boolean keys, gaps in arrays, and
    // nested and empty tables.
    LuaTable original = make(R"lua({
        quote = 'say "hi"', backslash = 'C:\\data\\', newline = 'line 1\nline 2', crlf = 'a\r\nb',
        zero = 'a\0b', high = 'caf\195\169 \255\128', brackets = ']] [[', empty = '',
        big = 1234567, huge = 3.4028235e38, tiny = 1e-30, frac = 0.1, third = 1/3, negative = -2.5,
        exact = 16777216, nothing = 0, infinite = 1/0, negInfinite = -1/0,
        yes = true, no = false,
        ['my key'] = 1, ['end'] = 'reserved', ['1abc'] = 2, [''] = 'empty key', ['a.b'] = 'dotted',
        'first', 'second', [5] = 'after a gap', [2.5] = 'fractional key', [-1] = 'negative key', [true] = 'bool key',
        list = {3, 2, 1}, sparse = {[1] = 'a', [3] = 'c', [100] = 'z'}, mixed = {'x', 'y', name = 'n', [0.5] = 'h'},
        nested = {deep = {deeper = {value = 'v', list = {1.5, 'two', false}}}, ['with space'] = {1}},
        hollow = {}, grid = {{1, 2}, {'a', {}}, {k = {}}}, scores = {level1 = 123456, level2 = 0.001, ['level 3'] = 98765.4}
    })lua");
    const std::string file = dir + "/saved.lua";
    {
        // The output stream lives in its own block so it is destroyed before the file is opened
        // for reading.
        io::FileOutputStream out(file.c_str());
        original.write(out);
    }

    LuaTable loaded(&state);
    io::FileInputStream in(file.c_str());
    loaded.load(in);

    const std::vector<std::string> expected = dump(original);
    // More than 50 lines shows the dump really listed the entries before the comparisons rely on
    // it.
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(expected, dump(loaded));
    EXPECT_EQ(expected, dumpWithDebianLua(file));
}

TEST_F(WriterTest, ALargeScoreTableRoundTrips)
{
    // 2,000 keyed scores, each i * 1234.5678, plus a count.
    LuaTable original = make("(function() local t = {} for i = 1, 2000 do t['level' .. i] = i * 1234.5678 end "
                             "return {scores = t, count = 2000} end)()");
    MemoryOutputStream out;
    original.write(out);
    LuaTable loaded(&state);
    io::ByteArrayInputStream in(out.text.data(), int(out.text.size()), "scores");
    loaded.load(in);
    EXPECT_EQ(dump(original), dump(loaded));
}

TEST_F(WriterTest, FilesInTheOldFormatStillLoad)
{
    // Text in the earlier six-digit number format: 1.23457e+06 loads as 1234570.
    const char old[] = "volume = 0.5\n"
                       "score = 1.23457e+06\n"
                       "name = \"abc\"\n"
                       "stars = {\n    3,2\n}\n"
                       "levels = {\n    [\"a\"] = true,\n    [\"b\"] = {\n        1,2\n    },\n\n}\n"
                       "empty = {\n\n}\n";
    LuaTable loaded(&state);
    io::ByteArrayInputStream in(old, int(std::strlen(old)), "settings.lua");
    loaded.load(in);
    EXPECT_EQ(0.5f, loaded.getNumber("volume"));
    EXPECT_EQ(1234570.0f, loaded.getNumber("score"));
    EXPECT_STREQ("abc", loaded.getString("name").c_str());
    EXPECT_EQ(2.0f, loaded.getTable("stars").getNumber(2));
    EXPECT_TRUE(loaded.getTable("levels").getBoolean("a"));
    EXPECT_EQ(2.0f, loaded.getTable("levels").getTable("b").getNumber(2));
    EXPECT_EQ(0, loaded.getTable("empty").size());
}

} // namespace
