// "res": audio.
#include <audio/AudioFormat>
#include <game/LuaResources>

namespace game
{

void LuaResources::createAudioOutput(float channels, float bitsPerSample, float samplesPerSecond)
{
    // Lua numbers arrive as floats and toInt turns each one into an integer before the format is
    // built. For example, 2, 16 and 44100 from a script become a two-channel, 16-bit,
    // 44100-per-second output format.
    m_resources.createAudioOutput(audio::AudioFormat(toInt(channels), toInt(bitsPerSample), toInt(samplesPerSecond)));
}

void LuaResources::createAudioInput(float channels, float bitsPerSample, float samplesPerSecond)
{
    m_resources.createAudioInput(audio::AudioFormat(toInt(channels), toInt(bitsPerSample), toInt(samplesPerSecond)));
}

int LuaResources::createAudio(lua::LuaState* state)
{
    const lang::String fileName = stringArgument(state, 1);
    const lang::String clipName = stringArgument(state, 2);
    // Streaming is the default. With only two arguments the clip is streamed, and a third argument
    // turns streaming off only when Lua reads it as false, which means nil or false.
    const bool streamed = state->getTop() < 3 || lua_toboolean(state->lua(), 3);
    m_resources.createAudio(fileName, clipName, streamed);
    return 0;
}

int LuaResources::playAudio(lua::LuaState* state)
{
    const int count = state->getTop();
    const lang::String& clipName = scratchName(state, 1);
    // The arguments after the clip name are optional and read by position: volume defaults to 1,
    // loop to false and track to 0. A call with just a name plays the clip once on track 0 at full
    // volume.
    const float volume = count >= 2 ? state->toNumber(2) : 1.0f;
    const bool loop = count >= 3 && booleanFlag(state, 3);
    const int track = count >= 4 ? toInt(state->toNumber(4)) : 0;
    // The registry's integer result goes back to Lua as a number. It is -1 when no clip has that
    // name.
    state->pushNumber(float(m_resources.playAudio(clipName, loop, track, volume)));
    return 1;
}

void LuaResources::stopAudio(const lang::String& clipName)
{
    m_resources.stopAudio(clipName);
}

void LuaResources::stopAllAudio()
{
    m_resources.stopAllAudio();
}

int LuaResources::isAudioPlaying(lua::LuaState* state)
{
    lua_State* lua = state->lua();
    bool playing = false;
    // The type of the first argument picks the query: a number asks whether its track has voices,
    // a string asks whether that named clip is playing. Any other type answers false.
    if (lua_type(lua, 1) == LUA_TNUMBER)
        playing = m_resources.isAudioPlaying(toInt(float(lua_tonumber(lua, 1))));
    else if (lua_type(lua, 1) == LUA_TSTRING)
        playing = m_resources.isAudioPlaying(scratchName(state, 1));
    state->pushBoolean(playing);
    return 1;
}

void LuaResources::startAudioOutput()
{
    m_resources.startAudioOutput();
}

void LuaResources::stopAudioOutput()
{
    m_resources.stopAudioOutput();
}

void LuaResources::startAudioInput()
{
    m_resources.startAudioInput();
}

void LuaResources::stopAudioInput()
{
    m_resources.stopAudioInput();
}

void LuaResources::setMasterVolume(float volume)
{
    m_resources.setMasterVolume(volume);
}

void LuaResources::setTrackVolume(float volume, float track)
{
    // The script passes the volume first and the track second, but the registry takes the track
    // first. The order is swapped here.
    m_resources.setTrackVolume(toInt(track), volume);
}

float LuaResources::getTrackVolume(float track)
{
    return m_resources.getTrackVolume(toInt(track));
}

} // game
