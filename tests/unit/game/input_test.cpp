#include "game_support.h"

#include <framework/KeyCode>
#include <lua/LuaException>

using gametest::GameFixture;

class GameInput : public GameFixture
{
protected:
    /** "pressed released hold" of a key name as the scripts see it. */
    std::string key(const char* name)
    {
        return eval(std::string("tostring(keyPressed.") + name + ") .. ' ' .. tostring(keyReleased." + name +
                    ") .. ' ' .. tostring(keyHold." + name + ")");
    }
};

TEST_F(GameInput, TheFiveReportedKeysShowPressAndReleaseOfOneFrame)
{
    start();
    for (int code : {framework::KEY_LBUTTON, framework::KEY_BACK, framework::KEY_MENU, framework::KEY_VOLUME_UP,
                     framework::KEY_VOLUME_DOWN})
    {
        const char* name = framework::App::keyName(code);
        SCOPED_TRACE(name);
        // Down and up between two frames: pressed and released in the same frame, not held.
        m_app->keyDown(code);
        m_app->keyUp(code);
        frames(1);
        EXPECT_EQ("true true false", key(name));
        frames(1);
        EXPECT_EQ("false false false", key(name));
        // Held across frames.
        m_app->setKeyDown(code, true);
        m_app->keyDown(code);
        frames(1);
        EXPECT_EQ("true false true", key(name));
        frames(1);
        EXPECT_EQ("false false true", key(name));
        m_app->setKeyDown(code, false);
        m_app->keyUp(code);
        frames(1);
        EXPECT_EQ("false true false", key(name));
    }
    // Other keys are never reported after start-up.
    m_app->keyDown(framework::KEY_A);
    m_app->setKeyDown(framework::KEY_A, true);
    m_app->keyDown(framework::KEY_ADD);
    frames(1);
    EXPECT_EQ("false false false", key("A"));
    EXPECT_EQ("false false false", key("ADD"));
    // Codes outside the table are ignored.
    m_app->keyDown(-1);
    m_app->keyUp(framework::KEY_COUNT);
    frames(1);
}

TEST_F(GameInput, VolumeKeysStepTheReportedVolumeAndStoreIt)
{
    // Without an audio output the reported master volume is 0.
    struct Case
    {
        std::vector<int> keys;
        const char* volume;
    };
    const Case cases[] = {
        {{framework::KEY_VOLUME_UP}, "0.1"},
        {{framework::KEY_VOLUME_DOWN}, "0"},
        {{framework::KEY_VOLUME_UP, framework::KEY_VOLUME_DOWN}, "0"},
    };
    start();
    for (const Case& c : cases)
    {
        run("settings.volume = 0.7");
        for (int code : c.keys)
        {
            m_app->keyDown(code);
            m_app->keyUp(code);
        }
        frames(1);
        EXPECT_EQ(c.volume, eval("settings.volume"));
        // The change happens once per press.
        run("settings.volume = 0.7");
        frames(1);
        EXPECT_EQ("0.7", eval("settings.volume"));
    }
    // A script that set the pressed flag for the keypad keys gets the same steps.
    run("settings.volume = 0.7; keyPressed.ADD = true");
    frames(1);
    EXPECT_EQ("0.1", eval("settings.volume"));
    run("keyPressed.ADD = false");

    // A volume key while "settings" is no table ends the frame with the table error.
    run("settings = 5");
    m_app->keyDown(framework::KEY_VOLUME_UP);
    EXPECT_THROW(frames(1), lua::LuaException);
    run("settings = {}");
}

TEST_F(GameInput, PinchZoomAdjustsZoomLevelUntilTheScriptsSetTheScale)
{
    start();
    run("zoomLevel = 1");
    m_app->touchBegan(framework::TouchEvent(1, 100, 100));
    m_app->touchBegan(framework::TouchEvent(2, 200, 100));
    frames(1);
    EXPECT_FLOAT_EQ(1.0f, m_app->zoom());
    EXPECT_EQ("1", eval("zoomLevel"));

    // Twice the distance: zoom 2; "zoomLevel" moves by half the difference every frame.
    m_app->touchMoved(framework::TouchEvent(2, 300, 100));
    frames(1);
    EXPECT_FLOAT_EQ(2.0f, m_app->zoom());
    EXPECT_EQ("1.5", eval("zoomLevel"));
    frames(1);
    EXPECT_EQ("2", eval("zoomLevel"));
    run("setWorldScale(2)");
    frames(1);
    EXPECT_EQ("2", eval("zoomLevel"));
    EXPECT_FLOAT_EQ(2.0f, m_app->previousZoom());

    // Lifting a finger ends the pinch; a new one starts from the current zoom.
    m_app->touchEnded(framework::TouchEvent(1, 100, 100));
    frames(1);
    m_app->touchBegan(framework::TouchEvent(3, 300, 200));
    frames(1);
    EXPECT_FLOAT_EQ(2.0f, m_app->zoom());
    m_app->touchMoved(framework::TouchEvent(3, 300, 150));
    frames(1);
    EXPECT_FLOAT_EQ(1.0f, m_app->zoom());
    EXPECT_EQ("1.5", eval("zoomLevel"));
}

TEST_F(GameInput, PinchStartingOnOnePixelLeavesTheZoom)
{
    start();
    m_app->touchBegan(framework::TouchEvent(1, 50, 50));
    m_app->touchBegan(framework::TouchEvent(2, 50, 50));
    frames(1);
    m_app->touchMoved(framework::TouchEvent(2, 150, 50));
    frames(2);
    EXPECT_FLOAT_EQ(1.0f, m_app->zoom());
    EXPECT_EQ("nil", eval("zoomLevel"));
}

TEST_F(GameInput, TouchesTableFollowsThePrimaryPointUnderTheStringKeyOne)
{
    start();
    frames(1);
    EXPECT_EQ("0 nil", eval("touchcount .. ' ' .. tostring(next(touches))"));

    m_app->pointerMoved(12, 34);
    m_app->setKeyDown(framework::KEY_LBUTTON, true);
    m_app->keyDown(framework::KEY_LBUTTON);
    frames(1);
    EXPECT_EQ("1 12 34 nil", eval("touchcount .. ' ' .. touches['1'].x .. ' ' .. touches['1'].y .. ' ' .. tostring(touches[1])"));
    EXPECT_EQ("12 34", eval("cursor.x .. ' ' .. cursor.y"));
    run("oldTouches = touches");
    m_app->pointerMoved(56, 78);
    frames(1);
    // A new table every frame: one kept by the scripts keeps its values.
    EXPECT_EQ("56 12", eval("touches['1'].x .. ' ' .. oldTouches['1'].x"));

    m_app->setKeyDown(framework::KEY_LBUTTON, false);
    frames(1);
    EXPECT_EQ("0 nil", eval("touchcount .. ' ' .. tostring(next(touches))"));
}
