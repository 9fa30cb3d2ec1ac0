// Audio of the registry: clips by name, the audio output and input, and the controls the
// scripts and the game host reach through it.
#include <audio/AudioClip>
#include <lang/Format>
#include <lang/Warning>
#include <audio/AudioInput>
#include <audio/AudioOutput>
#include <audio/AudioReader>
#include <game/Resources>
#include <img/ImageReader>
#include <io/FileInputStream>
#include <lang/Array>
#include <lang/Exception>

namespace game
{

namespace
{

// The whole sound of a file as PCM in memory, within the reader's limit for such sounds.
lang::Ptr<audio::AudioClip> decodeFile(const lang::String& path)
{
    lang::Ptr<audio::AudioReader> reader =
        new audio::AudioReader(new io::FileInputStream(path), img::ImageReader::getFileType(path));
    lang::Array<char> pcm;
    reader->readAll(pcm);
    const audio::AudioFormat format(reader->channels(), reader->bitsPerSample(), reader->samplesPerSecond());
    return new audio::AudioClip(pcm.begin(), pcm.size(), format);
}

} // namespace

audio::AudioClip* Resources::createAudio(const lang::String& fileName, const lang::String& clipName, bool streamed)
{
    // createAudioOutput must be called before any clip is created.
    if (!m_audioOutput)
        throw lang::Exception("Trying to create audio but no audio output has been created");
    const lang::String path = pathOf(fileName);
    // A streamed clip is built from the path alone. Otherwise the whole file is decoded into
    // memory now.
    lang::Ptr<audio::AudioClip> clip = streamed ? lang::Ptr<audio::AudioClip>(new audio::AudioClip(path)) : decodeFile(path);
    // Reusing a clip name first stops the old clip's playback, then replaces it under that name.
    if (audio::AudioClip* old = m_audioClips.get(clipName))
        m_audioOutput->stopClip(old);
    m_audioClips.put(clipName, clip);
    return clip;
}

void Resources::createAudioOutput(const audio::AudioFormat& format)
{
    // The new output is built first: a bad format leaves the old one in place.
    lang::Ptr<audio::AudioOutput> output = new audio::AudioOutput(format);
    // The old output is stopped only after the new one has been built.
    if (m_audioOutput)
        m_audioOutput->stop();
    m_audioOutput = output;
}

void Resources::createAudioInput(const audio::AudioFormat& format)
{
    lang::Ptr<audio::AudioInput> input = new audio::AudioInput(format);
    if (m_audioInput)
        m_audioInput->stop();
    m_audioInput = input;
}

audio::AudioOutput* Resources::getAudioOutput() const
{
    return m_audioOutput;
}

audio::AudioInput* Resources::getAudioInput() const
{
    return m_audioInput;
}

int Resources::playAudio(const lang::String& clipName, bool loop, int track, float volume)
{
    if (!m_audioOutput)
        throw lang::Exception("Trying to play audio clip but no audio output has been created");
    audio::AudioClip* clip = m_audioClips.get(clipName);
    // An unknown clip warns once per name and returns -1. By contrast, a missing output throws.
    if (!clip)
    {
        lang::Warning::once("sound", clipName, lang::Format("playAudio: no sound \"{0}\" (not played)", clipName));
        return -1;
    }
    return m_audioOutput->play(clip, loop, track, volume);
}

void Resources::stopAudio(const lang::String& clipName)
{
    if (!m_audioOutput)
        throw lang::Exception("Trying to stop audio clip but no audio output has been created");
    // Stopping an unknown clip name does nothing.
    if (audio::AudioClip* clip = m_audioClips.get(clipName))
        m_audioOutput->stopClip(clip);
}

void Resources::stopAllAudio()
{
    if (!m_audioOutput)
        throw lang::Exception("Trying to stop all audio clips but no audio output has been created");
    m_audioOutput->stopAll();
}

bool Resources::isAudioPlaying(const lang::String& clipName)
{
    // The queries answer false rather than throwing when there is no output.
    if (!m_audioOutput)
        return false;
    audio::AudioClip* clip = m_audioClips.get(clipName);
    return clip && m_audioOutput->isClipPlaying(clip);
}

bool Resources::isAudioPlaying(int track)
{
    // A track counts as playing while its voice count is above 0.
    return m_audioOutput && m_audioOutput->trackVoiceCount(track) > 0;
}

bool Resources::startAudioOutput()
{
    if (!m_audioOutput)
        throw lang::Exception("Trying to start audio output but no audio output has been created");
    // The output's own start result is passed back.
    return m_audioOutput->start();
}

void Resources::stopAudioOutput()
{
    // Stopping is a no-op without an output, unlike starting, which throws.
    if (m_audioOutput)
        m_audioOutput->stop();
}

void Resources::startAudioInput()
{
    if (!m_audioInput)
        throw lang::Exception("Trying to start audio input but no audio input has been created");
    m_audioInput->start();
}

void Resources::stopAudioInput()
{
    if (m_audioInput)
        m_audioInput->stop();
}

void Resources::setMasterVolume(float volume)
{
    if (m_audioOutput)
        m_audioOutput->setMasterVolume(volume);
}

float Resources::getMasterVolume()
{
    // Without an output the master volume reads as 0, and setting it does nothing.
    return m_audioOutput ? m_audioOutput->masterVolume() : 0.f;
}

// Without an output the track volumes are silent and unchangeable.
float Resources::getTrackVolume(int track)
{
    return m_audioOutput ? m_audioOutput->trackVolume(track) : 0.f;
}

void Resources::setTrackVolume(int track, float volume)
{
    if (m_audioOutput)
        m_audioOutput->setTrackVolume(track, volume);
}

} // game
