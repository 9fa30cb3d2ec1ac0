// The platform half: found through the private include path, one per platform.
#include <audio/AudioOutputImpl.h>
#include <audio/AudioOutput>

namespace audio
{

namespace
{

// Lets the format be checked inside the member initialiser, before AudioOutputImpl is built from
// it; it hands back the same reference it received.
const AudioFormat& validated(const AudioFormat& format)
{
    format.validate("AudioOutput");
    return format;
}

} // namespace

AudioOutput::AudioOutput(const AudioFormat& format) : m_impl(new AudioOutputImpl(validated(format)))
{
}

AudioOutput::~AudioOutput()
{
}

// True also while the grant is still pending, so isStarted() is what tells that sound is actually
// flowing.
bool AudioOutput::start()
{
    return m_impl->start();
}

void AudioOutput::stop()
{
    m_impl->stop();
}

bool AudioOutput::isStarted() const
{
    return m_impl->isStarted();
}

// True while the resource request or the server connection is still in progress; neither has yet
// succeeded or failed.
bool AudioOutput::isOpening() const
{
    return m_impl->isOpening();
}

// Counts openings that failed in watch(); it goes back to zero once a stream reaches ready.
int AudioOutput::failedOpenings() const
{
    return m_impl->failedOpenings();
}

// Returns the mixer's voice id; the impl's notes state that a closed output gives -1.
int AudioOutput::play(AudioClip* clip, bool loop, int track, float volume)
{
    return m_impl->m_mixer.play(clip, loop, track, volume);
}

void AudioOutput::stopVoice(int id)
{
    m_impl->m_mixer.stopVoice(id);
}

void AudioOutput::stopClip(AudioClip* clip)
{
    m_impl->m_mixer.stopClip(clip);
}

void AudioOutput::stopAll()
{
    m_impl->m_mixer.stopAll();
}

void AudioOutput::pauseVoice(int id)
{
    m_impl->m_mixer.pauseVoice(id);
}

void AudioOutput::pauseClip(AudioClip* clip)
{
    m_impl->m_mixer.pauseClip(clip);
}

void AudioOutput::pauseAll()
{
    m_impl->m_mixer.pauseAll();
}

void AudioOutput::resumeVoice(int id)
{
    m_impl->m_mixer.resumeVoice(id);
}

void AudioOutput::resumeAll()
{
    m_impl->m_mixer.resumeAll();
}

bool AudioOutput::isVoicePlaying(int id)
{
    return m_impl->m_mixer.isVoicePlaying(id);
}

bool AudioOutput::isClipPlaying(AudioClip* clip)
{
    return m_impl->m_mixer.isClipPlaying(clip);
}

void AudioOutput::setVoiceVolume(int id, float volume)
{
    m_impl->m_mixer.setVoiceVolume(id, volume);
}

void AudioOutput::setClipVolume(AudioClip* clip, float volume)
{
    m_impl->m_mixer.setClipVolume(clip, volume);
}

float AudioOutput::trackVolume(int track)
{
    return m_impl->m_mixer.trackVolume(track);
}

void AudioOutput::setTrackVolume(int track, float volume)
{
    m_impl->m_mixer.setTrackVolume(track, volume);
}

void AudioOutput::setTrackVoiceLimit(int track, unsigned limit)
{
    m_impl->m_mixer.setTrackVoiceLimit(track, limit);
}

int AudioOutput::trackVoiceCount(int track)
{
    return m_impl->m_mixer.trackVoiceCount(track);
}

void AudioOutput::setMasterVolume(float volume)
{
    m_impl->m_mixer.setMasterVolume(volume);
}

float AudioOutput::masterVolume() const
{
    return m_impl->m_mixer.masterVolume();
}

// The impl's own copy, taken at construction after validation.
const AudioFormat& AudioOutput::format() const
{
    return m_impl->m_format;
}

} // audio
