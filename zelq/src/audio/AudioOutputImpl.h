#ifndef AUDIO_AUDIOOUTPUTIMPL_H
#define AUDIO_AUDIOOUTPUTIMPL_H

#include <ResourcePolicy/ResourceSet>
#include <audio/AudioFormat>
#include <audio/AudioMixer>
#include <lang/Array>
#include <lang/Object>
#include <atomic>
#include <pulse/pulseaudio.h>

namespace audio
{

/**
 * The sound server side of AudioOutput: the resource set, the PulseAudio threaded mainloop,
 * context and stream, and the mixer they feed.
 *
 * Threads: everything here runs on the main thread except the PulseAudio callbacks, which run on
 * the mainloop's thread. The main thread waits for the server's answers under the mainloop lock
 * (the callbacks signal it), with a deadline, so a server that never answers cannot hang it.
 */
class AudioOutputImpl : public lang::Object
{
public:
    explicit AudioOutputImpl(const AudioFormat& format);
    ~AudioOutputImpl() override;
    AudioOutputImpl(const AudioOutputImpl&) = delete;
    AudioOutputImpl& operator=(const AudioOutputImpl&) = delete;

    bool start();
    void stop();
    bool isStarted() const { return m_started; }

    void acquireOkHandler(const QList<ResourcePolicy::ResourceType>& granted);
    void acquireDeniedHandler();
    void lostResourcesHandler();

    static void pa_context_notify(pa_context* context, void* userdata);
    static void pa_stream_notify(pa_stream* stream, void* userdata);
    static void pa_stream_write(pa_stream* stream, size_t bytes, void* userdata);

    /** Seconds the opening waits for the server at most. */
    static const int OPEN_DEADLINE_SECONDS = 5;

    AudioFormat m_format;
    AudioMixer m_mixer;

private:
    lang::Array<unsigned char> m_buffer; // the write callback's; grows, never shrinks
    pa_threaded_mainloop* m_mainloop;
    pa_context* m_context;
    pa_stream* m_stream;
    std::atomic<int> m_contextState;
    std::atomic<int> m_streamState;
    bool m_timedOut; // under the mainloop lock
    bool m_started;
    bool m_acquired;
    bool m_acquirePending;
    ResourcePolicy::ResourceSet m_resourceSet;

    bool open();
    void close();
    void freeServer();
    bool waitFor(bool (*done)(AudioOutputImpl*), bool (*failed)(AudioOutputImpl*));
    static bool contextReady(AudioOutputImpl* self);
    static bool contextFailed(AudioOutputImpl* self);
    static bool streamReady(AudioOutputImpl* self);
    static bool streamFailed(AudioOutputImpl* self);
    static void deadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* userdata);
};

} // audio

#endif
