/*
 * Checks the platform facades: Locale's mapping from locale names to text-file codes and its
 * reading of the system locale, plus the fixed answers of DeviceID, VideoPlayer and AlertBox. The
 * preferred-languages test runs this same binary as a child for each locale and searches the one
 * line the child prints.
 */
#include <pf/AlertBox>
#include <pf/DeviceID>
#include <pf/Locale>
#include <pf/VideoPlayer>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

TEST(PfLocale, MapsLocaleNamesToTextFileCodes)
{
    // Names are split on underscores: a bare language gets a default country (pt gives pt_PT, zh
    // gives zh_CN), several countries fold into one file (en_US and en_GB both give en_EN), and
    // anything unmatched gives unknown_unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"pt_BR", "pt_BR"}, {"pt_PT", "pt_PT"}, {"pt", "pt_PT"},
        {"zh_HK", "zh_TW"}, {"zh_TW", "zh_TW"}, {"zh_CN", "zh_CN"}, {"zh", "zh_CN"},
        {"en_US", "en_EN"}, {"en_GB", "en_EN"}, {"fr_CA", "fr_FR"}, {"it_IT", "it_IT"},
        {"de_AT", "de_DE"}, {"es_MX", "es_ES"}, {"ru_RU", "ru_RU"}, {"pl_PL", "pl_PL"},
        {"ar_EG", "ar_AR"}, {"ja_JP", "ja_JA"},
        {"fi_FI", "unknown_unknown"}, {"C", "unknown_unknown"}, {"", "unknown_unknown"},
        {"__pt__BR", "pt_BR"},       // empty parts are dropped
        {"pt_br", "pt_PT"},          // countries match exactly
        {"EN_US", "unknown_unknown"} // so do languages
    };
    for (const auto& c : cases)
        EXPECT_STREQ(pf::Locale::languageCode(c.first).c_str(), c.second) << c.first;
}

// The system locale as Qt reads it from the environment, in a fresh process each time.
TEST(PfLocale, PreferredLanguagesFollowTheSystemLocale)
{
    // Set only in the child spawned below; the child prints its codes and returns instead of
    // spawning again, which keeps the test from recursing.
    if (const char* child = std::getenv("ZELQ_PRINT_LANGUAGES"))
    {
        (void)child;
        const lang::Array<lang::String> codes = pf::Locale().preferredLanguages();
        // The parent looks for "codes=<count>:<first code>"; every expected case has exactly one
        // code.
        std::printf("codes=%d:%s\n", codes.size(), codes.size() ? codes[0].c_str() : "");
        return;
    }
    const std::pair<const char*, const char*> cases[] = {
        {"pt_BR.UTF-8", "pt_BR"}, {"de_DE.UTF-8", "de_DE"}, {"zh_TW.UTF-8", "zh_TW"}, {"C", "unknown_unknown"}};
    for (const auto& c : cases)
    {
        // LANGUAGE and LC_MESSAGES are removed so that LC_ALL alone decides; /proc/<pid>/exe names
        // this running binary, the filter runs just this test in the child, and stderr is merged
        // so a child's failure shows in the message.
        const std::string command = std::string("env -u LANGUAGE -u LC_MESSAGES LC_ALL=") + c.first +
                                    " ZELQ_PRINT_LANGUAGES=1 /proc/" + std::to_string(getpid()) +
                                    "/exe --gtest_filter=PfLocale.PreferredLanguagesFollowTheSystemLocale 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_TRUE(p);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof(buf), p))
            out += buf;
        pclose(p);
        // For example LC_ALL=pt_BR.UTF-8 must print "codes=1:pt_BR"; the encoding suffix plays no
        // part in the code.
        EXPECT_NE(out.find(std::string("codes=1:") + c.second + "\n"), std::string::npos) << c.first << "\n" << out;
    }
}

TEST(PfFacades, NeutralOnThisPlatform)
{
    EXPECT_STREQ(pf::DeviceID().id().c_str(), "523808540401327976f3d4b4c9d9d2ed");
    EXPECT_FALSE(pf::VideoPlayer().play("intro.mp4", nullptr));
}

TEST(PfFacades, AlertBoxTellsItsListenerNoButtonOnce)
{
    struct Listener : pf::AlertBoxListener
    {
        int calls = 0;
        pf::AlertBox* box = nullptr;
        int button = 0;
        void alertBoxClosed(pf::AlertBox* b, int index) override
        {
            ++calls;
            box = b;
            button = index;
        }
    } listener;
    pf::AlertBox box;
    // show returns -1 at once and notifies the listener before returning, exactly once, with the
    // box's own address and index -1.
    EXPECT_EQ(box.show("Title", "Text", 0, &listener), -1);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.box, &box);
    EXPECT_EQ(listener.button, -1);
    // A null listener is accepted and still gives -1.
    EXPECT_EQ(box.show("Title", "Text", 0, nullptr), -1);
}

} // namespace
