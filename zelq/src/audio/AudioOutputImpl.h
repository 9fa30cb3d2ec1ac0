#ifndef AUDIO_AUDIOOUTPUTIMPL_H
#define AUDIO_AUDIOOUTPUTIMPL_H

#include <ResourcePolicy/ResourceSet>
#include <audio/AudioFormat>
#include <audio/AudioMixer>
#include <lang/Array>
#include <lang/Object>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <pulse/pulseaudio.h>

namespace audio
{

/**
 * The sound server side of AudioOutput: the resource set, the PulseAudio threaded mainloop,
 * context and stream, and the mixer they feed.
 *
 * Threads: everything here is owned, used and released on the main thread except the PulseAudio
 * callbacks, which run on the mainloop's thread and only store the states (atomics) and mix. The
 * main thread never waits for the server: opening starts the connection and returns, and a watch
 * timer on the main thread's event loop (between frames) reads the stored states, goes on to the
 * stream once the context is ready, marks the output started once the stream is, and closes a
 * server that failed, went away or did not answer within the deadline. A closed output takes no
 * voices (play gives -1); start() opens it again.
 */
class AudioOutputImpl : public lang::Object
{
public:
    explicit AudioOutputImpl(const AudioFormat& format);
    ~AudioOutputImpl() override;
    AudioOutputImpl(const AudioOutputImpl&) = delete;
    AudioOutputImpl& operator=(const AudioOutputImpl&) = delete;

    /** Asks for the resource or, granted, begins opening the server; false when that failed at once. */
    bool start();
    void stop();
    bool isStarted() const { return m_started; }
    /** Whether the resource or the server is still on its way (started or failed later). */
    bool isOpening() const { return m_opening || m_acquirePending; }
    /** Openings that failed since the server was last open. */
    int failedOpenings() const { return m_failedOpenings; }

    void acquireOkHandler(const QList<ResourcePolicy::ResourceType>& granted);
    void acquireDeniedHandler();
    void lostResourcesHandler();

    static void pa_context_notify(pa_context* context, void* userdata);
    static void pa_stream_notify(pa_stream* stream, void* userdata);
    static void pa_stream_write(pa_stream* stream, size_t bytes, void* userdata);

    /** Seconds an opening waits for the server at most. */
    static const int OPEN_DEADLINE_SECONDS = 5;
    /** How often the watch looks at the stored states: while opening, and while open. */
    static const int WATCH_OPENING_MS = 20;
    static const int WATCH_OPEN_MS = 100;

    AudioFormat m_format;
    AudioMixer m_mixer;

private:
    lang::Array<unsigned char> m_buffer; // the write callback's; grows, never shrinks
    pa_threaded_mainloop* m_mainloop;
    pa_context* m_context;
    pa_stream* m_stream;
    std::atomic<int> m_contextState;
    std::atomic<int> m_streamState;
    bool m_started;
    bool m_opening;
    int m_failedOpenings = 0;
    QElapsedTimer m_openingSince;
    QTimer m_watch;
    bool m_acquired;
    bool m_acquirePending;
    ResourcePolicy::ResourceSet m_resourceSet;

    bool open();
    bool connectStream();
    void watch();
    void failOpening(const char* why);
    void close();
    void freeServer();
    bool contextFailed() const;
    bool streamFailed() const;
};

} // audio

#endif
