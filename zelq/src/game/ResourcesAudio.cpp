// Audio of the registry.
//
// Placeholders until the audio output exists: creating an output or a clip fails, so there
// is never an output; the rest behaves as without one (the calls that need an output throw
// the registry's messages, the others do nothing or answer neutrally).
#include <audio/AudioClip>
#include <audio/AudioInput>
#include <audio/AudioOutput>
#include <game/Resources>
#include <lang/Exception>

namespace game
{

audio::AudioClip* Resources::createAudio(const lang::String&, const lang::String&, bool)
{
    throw lang::Exception("Trying to create audio but no audio output has been created");
}

void Resources::createAudioOutput(const audio::AudioFormat&)
{
    throw lang::Exception("createAudioOutput: audio is not available");
}

void Resources::createAudioInput(const audio::AudioFormat&)
{
    throw lang::Exception("createAudioInput: audio is not available");
}

audio::AudioOutput* Resources::getAudioOutput() const
{
    return m_audioOutput;
}

audio::AudioInput* Resources::getAudioInput() const
{
    return m_audioInput;
}

int Resources::playAudio(const lang::String&, bool, int, float)
{
    throw lang::Exception("Trying to play audio clip but no audio output has been created");
}

void Resources::stopAudio(const lang::String&)
{
    throw lang::Exception("Trying to stop audio clip but no audio output has been created");
}

void Resources::stopAllAudio()
{
    throw lang::Exception("Trying to stop all audio clips but no audio output has been created");
}

bool Resources::isAudioPlaying(const lang::String&)
{
    return false;
}

bool Resources::isAudioPlaying(int)
{
    return false;
}

bool Resources::startAudioOutput()
{
    throw lang::Exception("Trying to start audio output but no audio output has been created");
}

void Resources::stopAudioOutput()
{
}

void Resources::startAudioInput()
{
    throw lang::Exception("Trying to start audio input but no audio input has been created");
}

void Resources::stopAudioInput()
{
}

void Resources::setMasterVolume(float)
{
}

float Resources::getMasterVolume()
{
    return 0;
}

float Resources::getTrackVolume(int)
{
    return 0;
}

void Resources::setTrackVolume(int, float)
{
}

} // game
