/*
 * Drives the game's services as the scripts see them: NFC identifiers from tags and received data,
 * the NFC link, calls to the platform, the Lua file helpers and view settings. Each test starts a
 * game whose script logic is extended with NFC_LUA, whose functions record their calls into the
 * Lua table nfcLog. nfcLog() reads that record and clears it, so each check sees only the calls
 * made since the previous one. Identifiers that are accepted land in settings.NFC and are written
 * to settings.lua in the app data directory, which the tests read back or remove to see whether a
 * save happened.
 */
#include "game_support.h"

#include <lang/Array>
#include <net/NearFieldRendezvous>

using gametest::GameFixture;

namespace
{

// checkNFCStatus logs "check"; unlockNFCLevels logs "unlock" with its argument, which the tests
// show is true for a new identifier and false for a known one.
const char* const NFC_LUA = R"(
nfcLog = {}
allowNFCUnlock = true
function checkNFCStatus() table.insert(nfcLog, "check") end
function unlockNFCLevels(new) table.insert(nfcLog, "unlock " .. tostring(new)) end
)";

} // namespace

class GameServices : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // Written before start so the game loads the extended logic.
        writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + NFC_LUA);
        start();
    }

    std::string nfcLog()
    {
        // Read first, then emptied, so the next call starts from an empty log.
        const std::string log = eval("table.concat(nfcLog, ', ')");
        run("nfcLog = {}");
        return log;
    }
};

TEST_F(GameServices, NewNfcIdentifiersAreRecordedOnceAndSaved)
{
    m_app->tagDetected("04:A2:FF");
    EXPECT_EQ("check, unlock true", nfcLog());
    // The first identifier is stored at index 1 of settings.NFC.
    EXPECT_EQ("04:A2:FF", eval("settings.NFC[1]"));
    EXPECT_NE(std::string::npos, readFile(appDataFile("settings.lua")).find("04:A2:FF"));

    // The same identifier again: not saved again, and the scripts hear it was used.
    std::filesystem::remove(appDataFile("settings.lua"));
    // settings.lua was removed just before, so its absence afterwards shows that a known
    // identifier causes no save.
    m_app->tagDetected("04:A2:FF");
    EXPECT_EQ("check, unlock false", nfcLog());
    EXPECT_FALSE(std::filesystem::exists(appDataFile("settings.lua")));

    // A phone's identifier arrives as UTF-8 bytes.
    const std::string phone = "001122334455";
    // receiveData takes raw bytes; these become the second identifier, after the tag's.
    lang::Array<char> bytes;
    for (char c : phone)
        bytes.add(c);
    m_app->receiveData(bytes);
    EXPECT_EQ("check, unlock true", nfcLog());
    EXPECT_EQ("2 001122334455", eval("#settings.NFC .. ' ' .. settings.NFC[2]"));
}

TEST_F(GameServices, NfcIdentifiersAreIgnoredWhileUnlockingIsNotAllowed)
{
    struct Case
    {
        const char* setup;
        const char* log;
    };
    // checkNFCStatus runs in every case. Unlocking needs allowNFCUnlock to be exactly true,
    // neither timer above zero (0 and -1 pass) and settings to be a table; a settings.NFC that is
    // no table is replaced by a new list.
    const Case cases[] = {
        {"allowNFCUnlock = nil", "check"},
        {"allowNFCUnlock = false", "check"},
        {"allowNFCUnlock = 1", "check"},
        {"NFCBlinkTimer = 0.5", "check"},
        {"NFCFailBlinkTimer = 2", "check"},
        {"NFCBlinkTimer = 0; NFCFailBlinkTimer = -1", "check, unlock true"},
        {"settings = 'none'", "check"},
        {"settings.NFC = 5", "check, unlock true"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setup);
        // Every case starts from fresh settings and flags, so only the last case's result is left
        // in settings.NFC afterwards.
        run(std::string("settings = {}; allowNFCUnlock = true; NFCBlinkTimer = nil; NFCFailBlinkTimer = nil; ") + c.setup);
        m_app->tagDetected("AA:BB");
        EXPECT_EQ(c.log, nfcLog());
    }
    EXPECT_EQ("AA:BB", eval("settings.NFC[1]"));
}

TEST_F(GameServices, OnlyShortTextsWithoutControlBytesAreIdentifiers)
{
    // 64 bytes are accepted and 65 are not; newline, NUL, DEL and the empty text are refused too,
    // and a refused text logs nothing, not even "check".
    const struct
    {
        std::string id;
        const char* log;
    } cases[] = {
        {std::string(65, 'x'), ""},
        {"a\nb", ""},
        {std::string("a\0b", 3), ""},
        {"\x7f", ""},
        {"", ""},
        {std::string(64, 'x'), "check, unlock true"},
        // quotes, a backslash, the end of a long string, UTF-8
        {"q\"\\]]--\xc3\xa9", "check, unlock true"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        lang::Array<char> bytes;
        for (char ch : c.id)
            bytes.add(ch);
        m_app->receiveData(bytes);
        EXPECT_EQ(c.log, nfcLog());
    }
    // What was kept reads back from settings.lua as it was.
    m_app.reset();
    // The app was destroyed just before; starting again reads settings.lua, so the quotes,
    // backslash, "]]" and UTF-8 bytes of the second identifier must be written so they read back
    // unchanged.
    start();
    EXPECT_EQ("2", eval("#settings.NFC"));
    EXPECT_EQ(std::string(64, 'x'), eval("settings.NFC[1]"));
    EXPECT_EQ("q\"\\]]--\xc3\xa9", eval("settings.NFC[2]"));
}

TEST_F(GameServices, SwitchingNfcOnStartsOneLinkThatEndsWithTheGame)
{
    // No NFC link exists until the scripts switch NFC on.
    EXPECT_EQ(nullptr, m_app->nfc());
    run("toggleNFC(false)");
    EXPECT_EQ(nullptr, m_app->nfc());
    run("toggleNFC(true)");
    net::NFC* nfc = m_app->nfc();
    ASSERT_NE(nullptr, nfc);
    // Switching off and on again keeps the same link object, and only one rendezvous entry exists
    // under m_root/nfc.
    run("toggleNFC(false); toggleNFC(true)");
    EXPECT_EQ(nfc, m_app->nfc());
    EXPECT_EQ(1, net::NearFieldRendezvous::list((m_root + "/nfc").c_str()).size());
    m_app.reset();
    // Destroying the app removes the rendezvous entry.
    EXPECT_EQ(0, net::NearFieldRendezvous::list((m_root + "/nfc").c_str()).size());
}

TEST_F(GameServices, PlatformMethodsReachTheApplication)
{
    run("setGameOn(true); setGameOn(false)");
    // setGameOn(true) reaches the platform as setGameInactive 0: the flag is inverted.
    EXPECT_EQ((std::vector<std::string>{"setGameInactive 0", "setGameInactive 1"}), m_os.calls);

    // No native alert box on this platform: the scripts draw their own.
    run("function showSystemPopup(title, text) popup = title .. '|' .. text end; showAlertBox('Title', 'Body')");
    // showAlertBox hands title and text to the script's showSystemPopup.
    EXPECT_EQ("Title|Body", eval("popup"));

    run("toggleNFC(true)");
    EXPECT_EQ("true", eval("nfcEnabled"));
    run("toggleNFC(false)");
    EXPECT_EQ("false", eval("nfcEnabled"));

    EXPECT_FALSE(m_app->quitRequested());
    run("requestExit()");
    EXPECT_TRUE(m_app->quitRequested());
    // requestExit asks to quit with exit code 0.
    EXPECT_EQ(0, m_app->exitCode());
}

TEST_F(GameServices, LuaFilesAreCheckedAndSavedWhole)
{
    // checkForLuaFile answers true for an existing script and false for a missing one;
    // checkDirectory answers false for "scripts".
    EXPECT_EQ("true false false", eval("tostring(checkForLuaFile('scripts/loadlist.lua')) .. ' ' .. tostring(checkForLuaFile('scripts/none.lua')) .. ' ' .. tostring(checkDirectory('scripts'))"));
    // A true third argument writes under the app data directory, false under m_root/data; each key
    // becomes one line "key = value", with strings quoted.
    run("saved = {a = 1, b = 'two'}; saveLuaFile('saved.lua', 'saved', true); saveLuaFile('levels.lua', 'saved', false)");
    EXPECT_EQ("a = 1\nb = \"two\"\n", readFile(appDataFile("saved.lua")));
    EXPECT_EQ("a = 1\nb = \"two\"\n", readFile(m_root + "/data/levels.lua"));
    run("notATable = 3; saveLuaFile('saved.lua', 'notATable', true)");
    // Naming a global that is no table still rewrites the file, now empty.
    EXPECT_EQ("", readFile(appDataFile("saved.lua")));
}

TEST_F(GameServices, ViewSettingsReachTheFrame)
{
    // The clear colour: components clamped to 0..255 and truncated.
    run("setBGColor(300, -5, 12.7)");
    // Worked through: 300 clamps to 255 (FF), -5 to 0 and 12.7 truncates to 12 (0C), packed red,
    // green, blue as 0xFF000C.
    EXPECT_EQ(0xFF000C, game().backgroundColor());
    run("setBGColor(0/0, 1, 254.9)");
    // NaN for red becomes 0, and 254.9 truncates to 254 (FE).
    EXPECT_EQ(0x0001FE, game().backgroundColor());

    run("setMaxTranslation(3)");
    EXPECT_FLOAT_EQ(3.0f, b2_maxTranslation);
    // The squared value follows too: 3 × 3 = 9.
    EXPECT_FLOAT_EQ(9.0f, b2_maxTranslationSquared);
    // b2_maxTranslation is a global that outlives this test, so it is set back to 2.
    run("setMaxTranslation(2)");
}
