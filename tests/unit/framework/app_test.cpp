/*
 * Exercises framework::App through a subclass that records its key callbacks and a stub OS
 * interface whose resource root and data-directory redirect each test can set. Touch tests feed
 * began, moved and ended events and compare the ids left in the app's touch list, in order. Other
 * tests check that dispatchKey reaches the app only when a key's state changes, that a focus
 * change clears keys and touches, that key names are distinct, that the app is the registered
 * instance only while it lives, and how dataPath joins root, directory and name. Each test
 * declares its StubOS before the app, so the OS object outlives the app that holds its address.
 */
#include <framework/App>
#include <framework/OSInterface>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{

class StubOS : public framework::OSInterface
{
public:
    // Returned by resourceRoot; empty by default, and set by a test to see it prefixed to a
    // relative data directory.
    lang::String root;
    // When non-empty, dataDirectory returns this in place of the directory the game configured;
    // empty keeps the configured one.
    lang::String redirect;

    lang::String resourceRoot() const override { return root; }
    void setResolution(int, int) override {}
    void setGameInactive(bool) override {}
    bool isSoundDisabled() const override { return false; }
    lang::String dataDirectory(const lang::String& configured) const override
    {
        return redirect.empty() ? configured : redirect;
    }
};

// Records the key calls the framework makes.
class KeyApp : public framework::App
{
public:
    // One entry per keyDown or keyUp in call order, such as "down VOLUME_UP", so a test can
    // compare the whole sequence at once.
    std::vector<std::string> calls;

    explicit KeyApp(framework::OSInterface* os) : App(os) {}
    void update(gr::Context*, float) override {}
    void keyDown(int key) override { calls.push_back(std::string("down ") + keyName(key)); }
    void keyUp(int key) override { calls.push_back(std::string("up ") + keyName(key)); }
};

// Collects the ids of app.touches() in stored order, so a comparison checks order as well as
// membership.
std::vector<int> ids(const framework::App& app)
{
    std::vector<int> r;
    for (const framework::TouchEvent& t : app.touches())
        r.push_back(t.id);
    return r;
}

struct TouchStep
{
    // The test loop treats any character other than 'b' or 'm' as ended.
    char op; // b: began, m: moved, e: ended
    int id;
    // Only x is given per step; the test body fixes y at 7 when it builds the TouchEvent.
    int x;
};

struct TouchCase
{
    const char* name;
    std::vector<TouchStep> steps;
    std::vector<int> expectedIds;
};

class TouchListTest : public testing::TestWithParam<TouchCase>
{
};

TEST_P(TouchListTest, KeepsArrivalOrderAndMatchesById)
{
    StubOS os;
    KeyApp app(&os);
    // Steps are applied in order; ending or moving an id that never began must leave the list as
    // it was, which is why both unknown-id cases expect {1}.
    for (const TouchStep& s : GetParam().steps)
    {
        const framework::TouchEvent t(s.id, s.x, 7);
        if (s.op == 'b')
            app.touchBegan(t);
        else if (s.op == 'm')
            app.touchMoved(t);
        else
            app.touchEnded(t);
    }
    EXPECT_EQ(ids(app), GetParam().expectedIds);
}

// The lambda turns each case's name into the test name suffix. In end_middle_of_three, ids 1, 2
// and 3 begin and 2 ends, leaving {1, 3} with the survivors in arrival order.
INSTANTIATE_TEST_SUITE_P(
    Touches, TouchListTest,
    testing::Values(TouchCase{"end_of_unknown_id", {{'b', 1, 0}, {'e', 9, 0}}, {1}},
                    TouchCase{"move_of_unknown_id", {{'b', 1, 0}, {'m', 9, 0}}, {1}},
                    TouchCase{"end_first_of_two", {{'b', 3, 0}, {'b', 5, 0}, {'e', 3, 0}}, {5}},
                    TouchCase{"end_middle_of_three", {{'b', 1, 0}, {'b', 2, 0}, {'b', 3, 0}, {'e', 2, 0}}, {1, 3}},
                    TouchCase{"finger_down_again", {{'b', 4, 0}, {'e', 4, 0}, {'b', 4, 0}}, {4}}),
    [](const testing::TestParamInfo<TouchCase>& info) { return info.param.name; });

TEST(App, TouchMovedReplacesTheFirstTouchWithThatId)
{
    StubOS os;
    KeyApp app(&os);
    app.touchBegan(framework::TouchEvent(3, 1, 1));
    app.touchBegan(framework::TouchEvent(5, 2, 2));
    // Moving id 5 updates its entry in place at index 1 instead of appending, so the size stays 2
    // and id 3 keeps its position and coordinates.
    app.touchMoved(framework::TouchEvent(5, 40, 50));
    ASSERT_EQ(app.touches().size(), 2);
    EXPECT_EQ(app.touches()[0], framework::TouchEvent(3, 1, 1));
    EXPECT_EQ(app.touches()[1], framework::TouchEvent(5, 40, 50));
}

TEST(App, FocusChangeReleasesKeysAndTouchesWhateverTheArgument)
{
    // Run with both arguments, because clearing must happen whether focus was gained or lost.
    for (bool focused : {false, true})
    {
        StubOS os;
        KeyApp app(&os);
        app.touchBegan(framework::TouchEvent(1, 0, 0));
        // LBUTTON is pressed alongside the touch so that both a key and a touch are held when
        // focus changes.
        framework::App::dispatchKey(&app, framework::KEY_LBUTTON, true);
        app.focusChanged(focused);
        EXPECT_TRUE(app.touches().size() == 0);
        for (int key = 0; key < framework::KEY_COUNT; ++key)
            EXPECT_FALSE(app.isKeyDown(key)) << key;
        // The finger lifted after the gap: no key-up for a key the app already saw released.
        app.calls.clear();
        app.touchEnded(framework::TouchEvent(1, 0, 0));
        // Ending touch 1 after the clear is like ending an unknown id, and the release is no
        // change for a key already up, so neither may reach the app.
        framework::App::dispatchKey(&app, framework::KEY_LBUTTON, false);
        EXPECT_TRUE(app.calls.empty());
    }
}

TEST(App, DispatchKeyCallsOnlyOnChanges)
{
    StubOS os;
    KeyApp app(&os);
    // The second true and the second false repeat the state, so only the first of each reaches the
    // app: two calls in all.
    framework::App::dispatchKey(&app, framework::KEY_VOLUME_UP, true);
    framework::App::dispatchKey(&app, framework::KEY_VOLUME_UP, true);
    framework::App::dispatchKey(&app, framework::KEY_VOLUME_UP, false);
    framework::App::dispatchKey(&app, framework::KEY_VOLUME_UP, false);
    // KEY_NONE must be neither reported nor marked down, and a null app pointer must be ignored
    // without any call.
    framework::App::dispatchKey(&app, framework::KEY_NONE, true);
    framework::App::dispatchKey(nullptr, framework::KEY_BACK, true);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"down VOLUME_UP", "up VOLUME_UP"}));
    EXPECT_FALSE(app.isKeyDown(framework::KEY_NONE));
}

TEST(App, KeyNamesCoverTheNinetyCodes)
{
    // The samples pin the ends of each range of codes, for example 1 to 26 for A to Z and 60 to 69
    // for the digits.
    const std::pair<int, const char*> samples[] = {
        {0, "NONE"}, {1, "A"}, {26, "Z"}, {27, "PAGEDOWN"}, {40, "ESCAPE"}, {41, "F1"}, {52, "F12"},
        {57, "LBUTTON"}, {59, "RBUTTON"}, {60, "0"}, {69, "9"}, {70, "MULTIPLY"}, {79, "CLEAR"},
        {82, "VOLUME_UP"}, {83, "VOLUME_DOWN"}, {84, "KEY_GAMING_A"}, {86, "KEY_BACK"}, {87, "KEY_MENU"},
        {88, "KEY_ALT"}, {89, "DASH"},
    };
    for (const auto& s : samples)
        EXPECT_STREQ(framework::App::keyName(s.first), s.second) << s.first;

    // Putting all KEY_COUNT names into a set and comparing sizes catches any two codes that share
    // a name.
    std::set<std::string> names;
    for (int key = 0; key < framework::KEY_COUNT; ++key)
        names.insert(framework::App::keyName(key));
    EXPECT_EQ(names.size(), size_t(framework::KEY_COUNT)) << "every code has its own name";
}

TEST(App, RegistersItselfAsTheInstanceWhileItLives)
{
    StubOS os;
    // No App exists yet, so instance() is null; the inner block then ends the app's lifetime to
    // show that it unregisters.
    EXPECT_EQ(framework::App::instance(), nullptr);
    {
        KeyApp app(&os);
        EXPECT_EQ(framework::App::instance(), &app);
        EXPECT_FALSE(app.quitRequested());
        // exit only records the request and the code; the test goes on running afterwards.
        app.exit(3);
        EXPECT_TRUE(app.quitRequested());
        EXPECT_EQ(app.exitCode(), 3);
    }
    EXPECT_EQ(framework::App::instance(), nullptr);
}

TEST(App, DataPathJoinsRootDirectoryAndName)
{
    StubOS os;
    KeyApp app(&os);
    app.setDataPath("/opt/game/data/");
    EXPECT_STREQ(app.dataPath("shaders/").c_str(), "/opt/game/data/shaders/");
    // The ".." segment is expected to be resolved, so "scripts" does not appear in the result.
    EXPECT_STREQ(app.dataPath("scripts/../levels/l1.lua").c_str(), "/opt/game/data/levels/l1.lua");

    // With the relative directory "data" the root is prefixed and separators added: "/mnt/sd" +
    // "/data/" + "bundleIndex.idx".
    os.root = "/mnt/sd";
    app.setDataPath("data");
    EXPECT_STREQ(app.dataPath("bundleIndex.idx").c_str(), "/mnt/sd/data/bundleIndex.idx");

    // The platform may redirect the directory the game configured.
    os.root = "";
    os.redirect = "/home/me/skyfowl-data";
    // The redirect replaces the configured absolute directory entirely, and the name is joined to
    // it with one slash.
    app.setDataPath("/opt/game/data");
    EXPECT_STREQ(app.dataPath("images/a.png").c_str(), "/home/me/skyfowl-data/images/a.png");
}

} // namespace
