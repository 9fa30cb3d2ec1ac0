// Text group sets: files made by zelq-texts from spreadsheet tables, and hand-made files for
// the forms and faults the tool never writes.
#include "TextFileBuilder.h"
#include <game/TextGroupSet>
#include <io/IOException>
#include <lang/Exception>

using namespace texttest;

namespace
{

// The tool's path is built from the ZELQ_BINARY_DIR macro, so these tests need zelq-texts built
// into that directory before they run.
const std::string kTool = std::string(ZELQ_BINARY_DIR) + "/zelq-texts";

// Each test gets its own temporary directory, so the fixed file names used below (texts, hand.bin,
// bad.bin, t.csv, t.bin) never clash between tests.
class TextGroups : public ::testing::Test
{
protected:
    TempDir dir;

    // Compiles a table with the tool; returns the file's path.
    std::string compile(const std::string& name, const std::string& table, const std::string& options = "")
    {
        writeFile(dir / (name + ".csv"), table);
        std::string out;
        // Both paths are wrapped in single quotes for the shell, and stderr is merged into out.
        // EXPECT rather than ASSERT lets the test go on to open the file, and a failing tool's
        // output is printed with the failure.
        EXPECT_EQ(0, run(kTool + " " + options + " '" + (dir / (name + ".csv")) + "' '" + (dir / name) + "' 2>&1", &out))
            << out;
        // The output path is returned even when the tool failed, so a failed compile shows up
        // again when the test opens the file.
        return dir / name;
    }

    lang::Ptr<game::TextGroupSet> open(const std::string& path)
    {
        lang::Ptr<game::TextGroupSet> set = new game::TextGroupSet(path.c_str());
        // readLanguages runs before any load, getTextGroup or release call. It is also where the
        // "ALL" warning is printed and where some malformed files already throw.
        set->readLanguages();
        return set;
    }

    lang::Ptr<game::TextGroupSet> openBytes(const std::string& bytes)
    {
        // Every hand-made file is written under the one name hand.bin in the test's directory.
        writeFile(dir / "hand.bin", bytes);
        return open(dir / "hand.bin");
    }
};

// The table covers non-ASCII UTF-8 in four scripts, a quoted field with doubled quotes and a
// comma, an empty line, and a quoted field holding a line feed. The languages are the header
// columns after id, in column order.
const char* const TABLE = "id,en_EN,fi_FI,ru_RU,el_GR\n"
                          "CLEARED,Level cleared,Taso läpäisty,Уровень пройден,Το επίπεδο ολοκληρώθηκε\n"
                          "QUOTED,\"Say \"\"hi\"\", twice\",\"Sano \"\"hei\"\"\",\"Скажи \"\"привет\"\"\",Πες γεια\n"
                          "\n"
                          "LINES,\"one\ntwo\",yksi,один,ένα\n";

} // namespace

TEST_F(TextGroups, EveryLanguageOfATableReadsBackItsOwnTexts)
{
    lang::Ptr<game::TextGroupSet> set = open(compile("texts", TABLE));
    const lang::Array<lang::String>& languages = set->getLanguages();
    // Four languages come from the header, and index 3 holds the last column, so the list keeps
    // the column order.
    ASSERT_EQ(4, languages.size());
    EXPECT_STREQ("el_GR", languages[3].c_str());
    // Each case reads one id in one language. QUOTED checks that doubled quotes become one quote
    // and the comma stays in the text; LINES checks that the line feed inside quotes survives.
    struct Case
    {
        const char* language;
        const char* id;
        const char* text;
    } cases[] = {
        {"en_EN", "CLEARED", "Level cleared"},   {"fi_FI", "CLEARED", "Taso läpäisty"},
        {"ru_RU", "CLEARED", "Уровень пройден"}, {"el_GR", "CLEARED", "Το επίπεδο ολοκληρώθηκε"},
        {"en_EN", "QUOTED", "Say \"hi\", twice"}, {"ru_RU", "QUOTED", "Скажи \"привет\""},
        {"en_EN", "LINES", "one\ntwo"},          {"el_GR", "LINES", "ένα"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + " " + c.id);
        // Releasing everything first makes each case load into an empty set, so the isLoaded check
        // below sees only this case's load.
        set->release("ALL");
        ASSERT_TRUE(set->load(c.language));
        EXPECT_STREQ(c.text, set->getTextGroup(c.language)->getString(c.id).c_str());
        // Only the loaded language is in memory.
        EXPECT_FALSE(set->isLoaded(std::string(c.language) == "en_EN" ? "fi_FI" : "en_EN"));
    }
}

TEST_F(TextGroups, AMissingIdShowsItselfAndIsThenPresent)
{
    lang::Ptr<game::TextGroupSet> set = open(compile("texts", TABLE));
    // load returns the group it loaded, so the group is used here without getTextGroup.
    game::TextGroup* group = set->load("fi_FI");
    ASSERT_TRUE(group);
    EXPECT_FALSE(group->hasString("NO_SUCH_TEXT"));
    // A missing id yields the id itself as its text.
    EXPECT_STREQ("NO_SUCH_TEXT", group->getString("NO_SUCH_TEXT").c_str());
    // getString has added the id, so asking again reports it as present.
    EXPECT_TRUE(group->hasString("NO_SUCH_TEXT"));
}

TEST_F(TextGroups, AllLoadsEveryLanguageAndReleasesThem)
{
    lang::Ptr<game::TextGroupSet> set = open(compile("texts", TABLE));
    // With "ALL", load returns the group of the first language in the list, here en_EN.
    game::TextGroup* first = set->load("ALL");
    EXPECT_EQ(set->getTextGroup("en_EN"), first);
    for (const char* language : {"en_EN", "fi_FI", "ru_RU", "el_GR"})
        EXPECT_TRUE(set->isLoaded(language)) << language;
    set->release("fi_FI");
    EXPECT_FALSE(set->isLoaded("fi_FI"));
    set->release("fi_FI"); // not loaded: nothing happens
    // "ALL" releases every loaded language at once.
    set->release("ALL");
    EXPECT_FALSE(set->isLoaded("en_EN"));

    // A file without languages: "ALL" loads nothing.
    lang::Ptr<game::TextGroupSet> empty =
        openBytes(zelq(chunk("TEXT", u16(1) + chunk("LDAT", strings({})) + chunk("LIDS", strings({})))));
    // The hand-made file is one TEXT chunk with version 1, an empty LDAT language list, an empty
    // LIDS id list and no TXGP group.
    EXPECT_EQ(0, empty->getLanguages().size());
    // With no languages, "ALL" has nothing to load and returns null rather than throwing.
    EXPECT_EQ(nullptr, empty->load("ALL"));
}

TEST_F(TextGroups, ALanguageNamedAllIsSkippedWithAWarning)
{
    // The file has three LDAT names and three TXGP groups, matched by position; each group holds
    // the single text of id X.
    const std::string text = u16(1) + chunk("LDAT", strings({"fi_FI", "ALL", "en_EN"})) +
                             chunk("LIDS", strings({"X"})) + chunk("TXGP", texts({"fi"})) +
                             chunk("TXGP", texts({"all"})) + chunk("TXGP", texts({"en"}));
    // The warning is printed during readLanguages inside openBytes, so the capture spans that
    // call.
    testing::internal::CaptureStderr();
    lang::Ptr<game::TextGroupSet> set = openBytes(zelq(chunk("TEXT", text)));
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, warning.find("hand.bin: the language \"ALL\" is skipped")) << warning;
    ASSERT_EQ(2, set->getLanguages().size());
    // Once "ALL" is dropped, fi_FI stays at index 0 and en_EN moves up to index 1.
    EXPECT_STREQ("en_EN", set->getLanguages()[1].c_str());
    // "ALL" still means every language, and the languages after it keep their own texts.
    EXPECT_EQ(set->getTextGroup("fi_FI"), set->load("ALL"));
    // en_EN reads "en" from the third TXGP, not "all" from the second. Groups stay matched to
    // their place in LDAT, not to the shortened list.
    EXPECT_STREQ("en", set->getTextGroup("en_EN")->getString("X").c_str());
    EXPECT_STREQ("fi", set->getTextGroup("fi_FI")->getString("X").c_str());
    set->release("ALL");
    // Loading en_EN alone after a release reaches the same third group.
    ASSERT_TRUE(set->load("en_EN"));
    EXPECT_STREQ("en", set->getTextGroup("en_EN")->getString("X").c_str());
}

TEST_F(TextGroups, LanguagesOutsideTheListOrNotLoadedAreNamedInTheError)
{
    lang::Ptr<game::TextGroupSet> set = open(compile("texts", TABLE));
    EXPECT_THROW_MESSAGE(set->load("xx_XX"), lang::Exception,
                         "Trying to load TextGroup for language not present in data file. Language: \"xx_XX\"");
    EXPECT_THROW_MESSAGE(set->release("xx_XX"), lang::Exception,
                         "Trying to release TextGroup for language not present in data file. Language: \"xx_XX\"");
    // Getting names the file too: the game's message must say which texts lack the language.
    const std::string file = " (texts file " + std::string(set->fileName().c_str()) + ")";
    EXPECT_THROW_MESSAGE(set->getTextGroup("xx_XX"), lang::Exception,
                         "Trying to get TextGroup for language not present in data file. Language: \"xx_XX\"" + file);
    // ru_RU is in the file but was never loaded, which gives a different message from a language
    // the file lacks.
    EXPECT_THROW_MESSAGE(set->getTextGroup("ru_RU"), lang::Exception,
                         "Trying to get TextGroup for language which is not loaded. Language: \"ru_RU\"" + file);
}

TEST_F(TextGroups, TheWantedGroupIsFoundByOrdinalWhateverLiesBetween)
{
    // The three TXGP groups are separated by NOTE and XTRA chunks, and the TEXT chunk itself
    // follows an INFO chunk at the top level.
    const std::string text = u16(1) + chunk("LDAT", strings({"a_A", "b_B", "c_C"})) +
                             chunk("LIDS", strings({"X", "Y"})) + chunk("TXGP", texts({"xa", "ya"})) +
                             chunk("NOTE", "ignored") + chunk("TXGP", texts({"xb", "yb"})) + chunk("XTRA", "") +
                             chunk("TXGP", texts({"xc", "yc"}));
    lang::Ptr<game::TextGroupSet> set = openBytes(zelq(chunk("INFO", "skip me") + chunk("TEXT", text)));
    // c_C is the third language, so its group is the third TXGP chunk; NOTE and XTRA are passed
    // over rather than counted.
    ASSERT_TRUE(set->load("c_C"));
    EXPECT_STREQ("yc", set->getTextGroup("c_C")->getString("Y").c_str());

    // The headerless form of the same texts: language block, ids, offsets, strings.
    const std::string languages = std::string(1, char(3)) + utf("a_A") + utf("b_B") + utf("c_C");
    // a and b are 8 bytes each: two texts of 2 bytes, each after a 2-byte length.
    const std::string a = texts({"xa", "ya"}), b = texts({"xb", "yb"});
    // The language block holds 1 + 3×5 = 16 bytes. With a and b 8 bytes long, the three offsets 8,
    // 12 and 16 each equal the distance from the end of their own field to the first byte of their
    // group.
    const std::string headerless = std::string(1, '\0') + u32(uint32_t(languages.size())) + languages +
                                   strings({"X", "Y"}) + u32(8) + u32(4 + uint32_t(a.size())) +
                                   u32(uint32_t(a.size() + b.size())) + a + b + texts({"xc", "yc"});
    lang::Ptr<game::TextGroupSet> plain = openBytes(headerless);
    ASSERT_EQ(3, plain->getLanguages().size());
    ASSERT_TRUE(plain->load("c_C"));
    EXPECT_STREQ("yc", plain->getTextGroup("c_C")->getString("Y").c_str());
    // Loading a_A reads through the first offset, after c_C used the last.
    ASSERT_TRUE(plain->load("a_A"));
    EXPECT_STREQ("xa", plain->getTextGroup("a_A")->getString("X").c_str());
}

TEST_F(TextGroups, MalformedFilesFailWithTheirNameAndLeaveNothingLoaded)
{
    // good is a one-language, one-id TEXT body that reads correctly; each case damages one part of
    // it or of its frame.
    const std::string good = u16(1) + chunk("LDAT", strings({"a_A"})) + chunk("LIDS", strings({"X"})) +
                             chunk("TXGP", texts({"x"}));
    // message is what the IOException must carry.
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message; // {} is the file name
    } cases[] = {
        {"length one byte beyond the file", "ZELQ" + u32(uint32_t(chunk("TEXT", good).size() + 1)) + chunk("TEXT", good),
         "Malformed ZELQ file: {}"},
        {"chunk size beyond the file", zelq("TEXT" + u32(1000) + good), "Malformed ZELQ file: {}"},
        {"group string runs past its chunk",
         zelq(chunk("TEXT", u16(1) + chunk("LDAT", strings({"a_A"})) + chunk("LIDS", strings({"X", "Y"})) +
                                chunk("TXGP", texts({"x"})) + chunk("PADD", "yyyyyyyy"))),
         "Malformed ZELQ file: {}"},
        {"negative id count", zelq(chunk("TEXT", u16(1) + chunk("LDAT", strings({"a_A"})) + chunk("LIDS", u16(0xFFFF)) +
                                                    chunk("TXGP", ""))),
         "Malformed ZELQ file: {}"},
        {"texts before their ids",
         zelq(chunk("TEXT", u16(1) + chunk("LDAT", strings({"a_A"})) + chunk("TXGP", texts({"x"})) +
                                chunk("LIDS", strings({"X"})))),
         "Missing LIDS chunk before TXGP chunk in file {}"},
        {"headerless cut short", std::string(1, '\0') + u32(6) + std::string(1, char(1)) + utf("a_A") + u16(2) + utf("X"),
         "Unexpected end of file in {}."},
    };
    // In the headerless case, the block length 6 is one count byte plus utf("a_A"). Its id list
    // promises 2 ids but holds 1, so the file ends early.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All cases reuse bad.bin, and a fresh set is made each time, so no state carries over.
        writeFile(dir / "bad.bin", c.bytes);
        lang::Ptr<game::TextGroupSet> set = new game::TextGroupSet((dir / "bad.bin").c_str());
        std::string message = c.message;
        // The {} placeholder becomes the full path, exactly as the set was given it.
        message.replace(message.find("{}"), 2, dir / "bad.bin");
        try
        {
            // A fault may surface in readLanguages or in load, depending on where it lies. Either
            // way an IOException must come out; reaching ADD_FAILURE means neither call threw.
            set->readLanguages();
            set->load("a_A");
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const io::IOException& e)
        {
            EXPECT_EQ(message, e.getMessage().c_str());
        }
        // Whichever call threw, nothing may be left loaded.
        EXPECT_FALSE(set->isLoaded("a_A"));
    }
}

TEST_F(TextGroups, TheToolReportsTableFaultsByRowAndDumpsWhatItCompiled)
{
    // status is the expected exit code. report must appear right after the table's path in the
    // tool's output.
    struct Case
    {
        const char* what;
        std::string table;
        std::string options;
        int status;
        std::string report;
    } cases[] = {
        {"duplicate id", "id,en_EN\nA,a\nB,b\nA,c\n", "", 1, ":4: duplicate id A (first on row 2)"},
        {"short row", "id,en_EN,fi_FI\nA,a,b\nB,b\n", "", 1, ":3: 2 fields, the header has 3"},
        {"empty id", "id,en_EN\n,a\n", "", 1, ":2: empty id"},
        {"malformed UTF-8", "id,en_EN\nA,\xC3\x28\n", "", 1, ":2: malformed UTF-8"},
        {"unclosed quote", "id,en_EN\nA,\"a\n", "", 1, ":2: quoted field not closed"},
        {"no id column", "key,en_EN\nA,a\n", "", 1, ":1: the header row must start with \"id\""},
        // Language names are read back like ids: UTF-8 of a 16-bit length; "ALL" means every language.
        {"language ALL", "id,en_EN,ALL\nA,a,b\n", "", 1, ":1: column 3: \"ALL\" cannot be a language"},
        {"long language", "id," + std::string(40000, 'x') + "\nA,a\n", "", 1,
         ":1: column 2: a language name longer than 32767 bytes"},
        {"language not UTF-8", "id,\xFF\xFE\nA,a\n", "", 1, ":1: column 2: the language name is malformed UTF-8"},
        {"empty language", "id,,en_EN\nA,a,b\n", "", 1, ":1: column 2 has no language name"},
        {"duplicate language", "id,en_EN,en_EN\nA,a,b\n", "", 1, ":1: language en_EN is given twice"},
        {"missing translation", "id,en_EN,fi_FI\nA,a,\n", "", 0, ":2: missing fi_FI translation of A"},
        {"missing translation, strict", "id,en_EN,fi_FI\nA,a,\n", "--strict", 1, ":2: missing fi_FI translation of A"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile(dir / "t.csv", c.table);
        std::string out;
        EXPECT_EQ(c.status, run(kTool + " " + c.options + " '" + (dir / "t.csv") + "' '" + (dir / "t.bin") + "' 2>&1", &out));
        // Rows count the header as row 1, so in the duplicate case "A,c" is row 4 and the first A
        // is row 2.
        EXPECT_NE(std::string::npos, out.find(dir / "t.csv" + c.report)) << out;
    }
    // The missing translation fell back to the first language.
    lang::Ptr<game::TextGroupSet> set = open(dir / "t.bin");
    // A's fi_FI text is "a", the en_EN text, because en_EN is the first language column.
    EXPECT_STREQ("a", set->load("fi_FI")->getString("A").c_str());

    // A tab-separated table compiles to the file whose dump is that table.
    writeFile(dir / "t.tsv", "id\ten_EN\tru_RU\nA\t\"tab\tand \"\"quote\"\"\"\tтаб\nB\t\"two\nlines\"\tнет\n");
    std::string out;
    // The table is compiled with no options. Its quoted fields hold a tab, doubled quotes and a
    // line feed.
    ASSERT_EQ(0, run(kTool + " '" + (dir / "t.tsv") + "' '" + (dir / "t2.bin") + "' 2>&1", &out)) << out;
    ASSERT_EQ(0, run(kTool + " --dump '" + (dir / "t2.bin") + "'", &out));
    // The dump must equal the source TSV byte for byte, quoting included, so compile and dump
    // agree on separators and escaping.
    EXPECT_EQ(readFile(dir / "t.tsv"), out);
}
