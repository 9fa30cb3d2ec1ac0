// The resource object "res" of a real game (no window): its method table, the registry's
// sprite names, and what the kinds without a loader yet answer.
#include "game_support.h"

#include <game/Resources>

using gametest::GameFixture;

class GameResources : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        start();
    }

    /** The error message of a Lua call that must fail ("" when it succeeds). */
    std::string errorOf(const std::string& call)
    {
        return eval("select(2, pcall(function() " + call + " end)) or ''");
    }
};

TEST_F(GameResources, ResHasEveryMethodOfItsTable)
{
    const char* const methods[] = {
        "setPath", "createSpriteSheet", "createCompoSpriteSet", "createBitmapFont", "createSystemFont",
        "createTextGroupSet", "createAudioOutput", "createAudioInput", "createAudio", "releaseSpriteSheet",
        "releaseCompoSpriteSet", "releaseFont", "releaseTextGroupSet", "loadLocale", "useLocale", "useFont",
        "drawSprite", "drawCompoSprite", "drawString", "setClipRect", "getString", "playAudio", "stopAudio",
        "stopAllAudio", "isAudioPlaying", "getSpriteBounds", "getSpritePivot", "getCompoSpriteBounds",
        "getCompoSpriteData", "getStringWidth", "getFontMaxAscending", "getFontMaxDescending", "getFontLeading",
        "getFontTracking", "getFontHeight", "getLocale", "startAudioOutput", "stopAudioOutput", "startAudioInput",
        "stopAudioInput", "setMasterVolume", "setTrackVolume", "getTrackVolume", "openURL"};
    for (const char* method : methods)
        EXPECT_EQ("function", eval(std::string("type(res.") + method + ")")) << method;
    EXPECT_EQ(&m_app->resources(), &m_app->resources());
}

TEST_F(GameResources, KindsWithoutLoaderFailByNameAndTheRestIsNeutral)
{
    struct Case
    {
        const char* call;
        const char* error;
    };
    const Case failing[] = {
        {"res.createBitmapFont('fonts/big.font')", "Failed to open"},
        {"res.createTextGroupSet('localization/TEXTS_BASIC.texts')", "Failed to open"},
        {"res.createAudioOutput(2, 16, 44100)", "audio is not available"},
        {"res.createAudio('audio/a.wav', 'a')", "no audio output has been created"},
        {"res.playAudio('a')", "Trying to play audio clip but no audio output has been created"},
        {"res.stopAllAudio()", "Trying to stop all audio clips but no audio output has been created"},
        {"res.getStringWidth('x')", "No font is set while trying to get string width"},
        {"res.drawString('TEXTS_BASIC', 'HELLO', 1, 2)", "No font is set while trying to draw string"},
    };
    for (const Case& c : failing)
        EXPECT_NE(std::string::npos, errorOf(c.call).find(c.error)) << c.call << ": " << errorOf(c.call);

    EXPECT_EQ("", errorOf("res.createSystemFont('Sans')"));
    EXPECT_EQ("HELLO", eval("res.getString('TEXTS_BASIC', 'HELLO')"));
    EXPECT_EQ("false", eval("res.isAudioPlaying('a')"));
    EXPECT_EQ("false", eval("res:isAudioPlaying(1)"));
    EXPECT_EQ("en_EN", eval("res.getLocale()"));
    run("res.useLocale('fi_FI')");
    EXPECT_EQ("fi_FI", eval("res.getLocale()"));
}
