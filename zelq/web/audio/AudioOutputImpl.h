#ifndef AUDIO_AUDIOOUTPUTIMPL_H
#define AUDIO_AUDIOOUTPUTIMPL_H

#include <audio/AudioFormat>
#include <audio/AudioMixer>
#include <lang/Object>

namespace audio
{

/**
 * The browser's side of AudioOutput, for now without a sound device: the mixer keeps its voices
 * and volumes, and the output never starts (the game runs silent, as with no sound server).
 * Owned and used on the main thread only (the browser build has no other).
 */
class AudioOutputImpl : public lang::Object
{
public:
    explicit AudioOutputImpl(const AudioFormat& format) : m_format(format), m_mixer(format) {}

    bool start() { return false; }
    void stop() {}
    bool isStarted() const { return false; }
    bool isOpening() const { return false; }
    int failedOpenings() const { return 0; }

    AudioFormat m_format;
    AudioMixer m_mixer;
};

} // audio

#endif
