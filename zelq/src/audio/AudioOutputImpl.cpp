/*
 * Drives PulseAudio output, gated by a resource-policy grant and a main-thread watch timer.
 * start() asks the resource set for the resource, and its granted callback calls open(), which
 * creates the threaded mainloop and context and starts connecting without waiting. The watch timer
 * polls the states that the PulseAudio callbacks store in atomics. Once the context is ready it
 * builds the stream, once the stream is ready it marks the output started, and on failure or a
 * missed deadline it tears everything down. stop(), a denial and a loss all release the resource
 * and close the server through close() and freeServer().
 */
#include "AudioOutputImpl.h"
#include <QCoreApplication>
#include <lang/Throwable>
#include <cstdio>
#include <cstring>

namespace audio
{

namespace
{

// The sound server's failures leave the output silent; the lines say why to whoever debugs.
void trace(const char* text, const char* detail = nullptr)
{
#ifndef NDEBUG
    // text is the printf format and detail fills its one %s, so each text may carry at most one
    // %s; release builds print nothing.
    std::fprintf(stderr, text, detail);
#else
    (void)text;
    (void)detail;
#endif
}

} // namespace

AudioOutputImpl::AudioOutputImpl(const AudioFormat& format)
    : m_format(format), m_mixer(format), m_mainloop(nullptr), m_context(nullptr),
      m_stream(nullptr), m_contextState(PA_CONTEXT_UNCONNECTED), m_streamState(PA_STREAM_UNCONNECTED),
      m_started(false), m_opening(false), m_acquired(false), m_acquirePending(false), m_resourceSet("game")
{
    // The handlers capture this, which stays valid because m_resourceSet is a member and is
    // destroyed with this object.
    m_resourceSet.onGranted = [this](const QList<ResourcePolicy::ResourceType>& granted) { acquireOkHandler(granted); };
    m_resourceSet.onDenied = [this] { acquireDeniedHandler(); };
    m_resourceSet.onLost = [this] { lostResourcesHandler(); };
    // The watch runs on the event loop of the thread that owns m_watch. Only open() and watch()
    // start it, and only close() and failOpening() stop it.
    QObject::connect(&m_watch, &QTimer::timeout, [this] { watch(); });
}

AudioOutputImpl::~AudioOutputImpl()
{
    // The server's thread must be gone before the mixer and its voices are.
    stop();
}

bool AudioOutputImpl::start()
{
    // Already granted: open() returns true at once if a server is already started or opening, so
    // repeated starts do not reconnect.
    if (m_acquired)
        return open();
    // A request is already out; its answer arrives through onGranted or onDenied.
    if (m_acquirePending)
        return true;
    m_acquirePending = true;
    // The request is asynchronous, so true only means it was sent; acquireOkHandler() does the
    // opening later.
    ResourcePolicy::AudioResource* resource = new ResourcePolicy::AudioResource(QString());
    resource->setProcessID(quint32(QCoreApplication::applicationPid()));
    resource->setStreamTag("media.name", "*");
    m_resourceSet.addResourceObject(resource);
    m_resourceSet.update();
    m_resourceSet.acquire();
    return true;
}

void AudioOutputImpl::stop()
{
    // Release only what was held or asked for. Both flags are cleared so that the next start()
    // sends a fresh request.
    if (m_acquired || m_acquirePending)
        m_resourceSet.release();
    m_acquired = false;
    m_acquirePending = false;
    if (m_started || m_opening)
        close();
}

void AudioOutputImpl::acquireOkHandler(const QList<ResourcePolicy::ResourceType>&)
{
    // The pending flag is cleared before open(), so isOpening() then reflects only the server.
    m_acquirePending = false;
    m_acquired = true;
    open();
}

void AudioOutputImpl::acquireDeniedHandler()
{
    // A denial gets the same cleanup as a loss, so start() can ask again.
    lostResourcesHandler();
}

void AudioOutputImpl::lostResourcesHandler()
{
    // Only a granted resource is released here. A pending request is just forgotten once its flags
    // are cleared.
    if (m_acquired)
        m_resourceSet.release();
    if (m_started || m_opening)
        close();
    m_acquired = false;
    m_acquirePending = false;
}

// ---- the sound server ----

void AudioOutputImpl::pa_context_notify(pa_context* context, void* userdata)
{
    // Runs on the mainloop thread and does nothing but store the state; watch() reads it on the
    // main thread.
    AudioOutputImpl* self = static_cast<AudioOutputImpl*>(userdata);
    self->m_contextState.store(pa_context_get_state(context));
}

void AudioOutputImpl::pa_stream_notify(pa_stream* stream, void* userdata)
{
    AudioOutputImpl* self = static_cast<AudioOutputImpl*>(userdata);
    self->m_streamState.store(pa_stream_get_state(stream));
}

void AudioOutputImpl::pa_stream_write(pa_stream* stream, size_t bytes, void* userdata)
{
    AudioOutputImpl* self = static_cast<AudioOutputImpl*>(userdata);
    // The request is capped so that int(bytes) cannot overflow. The buffer grows from at least 32
    // bytes by doubling: for n = 4410 from empty it goes 32, 64, and so on up to 8192, and it is
    // never shrunk.
    const int n = bytes > 0x10000000 ? 0x10000000 : int(bytes);
    lang::Array<unsigned char>& buffer = self->m_buffer;
    if (buffer.size() < n)
    {
        int capacity = buffer.size() < 32 ? 32 : buffer.size();
        while (capacity < n)
            capacity *= 2;
        buffer.resize(capacity);
    }
    // The mixer fills exactly n bytes in the sample width of the format, and those bytes are
    // written at the stream's current position.
    if (self->m_format.bitsPerSample == 8)
        self->m_mixer.mix8(buffer.begin(), n);
    else
        self->m_mixer.mix16(buffer.begin(), n);
    ::pa_stream_write(stream, buffer.begin(), size_t(n), nullptr, 0, PA_SEEK_RELATIVE);
}

bool AudioOutputImpl::contextFailed() const
{
    const int s = m_contextState.load();
    // Terminated counts as failure too, so a server that went away is noticed as well as one that
    // errored.
    return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
}

bool AudioOutputImpl::streamFailed() const
{
    const int s = m_streamState.load();
    // A failed context takes its stream down with it.
    return s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED || contextFailed();
}

bool AudioOutputImpl::open()
{
    if (m_started || m_opening)
        return true;
    // Resets the states first so that values left from a previous server cannot be read as this
    // one's.
    m_contextState.store(PA_CONTEXT_UNCONNECTED);
    m_streamState.store(PA_STREAM_UNCONNECTED);
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
    {
        trace("Failed to initialise PulseAudio threaded mainloop object\n");
        return false;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "zelq_audio");
    if (!m_context)
    {
        trace("Failed to create PulseAudio context\n");
        freeServer();
        return false;
    }
    // The state callback is registered before connecting, so no state change is missed.
    pa_context_set_state_callback(m_context, pa_context_notify, this);
    // Connecting does not wait for the server: the watch sees its answer on a later frame.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_mainloop) < 0)
    {
        trace("PulseAudio reported error: %s\n", pa_strerror(pa_context_errno(m_context)));
        freeServer();
        return false;
    }
    // From here watch() polls every 20 ms, and m_openingSince measures the 5 s deadline.
    m_opening = true;
    m_openingSince.start();
    m_watch.start(WATCH_OPENING_MS);
    return true;
}

bool AudioOutputImpl::connectStream()
{
    // The context is ready; none of these calls waits for the server.
    pa_threaded_mainloop_lock(m_mainloop);
    pa_sample_spec sampleFormat;
    // A 16-bit format becomes signed little-endian; any other width is sent as unsigned 8-bit.
    sampleFormat.format = m_format.bitsPerSample == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
    sampleFormat.rate = uint32_t(m_format.samplesPerSecond);
    sampleFormat.channels = uint8_t(m_format.channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, unsigned(m_format.channels), PA_CHANNEL_MAP_AIFF);
    m_stream = pa_stream_new(m_context, "Sound", &sampleFormat, &map);
    if (!m_stream)
    {
        pa_threaded_mainloop_unlock(m_mainloop);
        return false;
    }
    pa_stream_set_state_callback(m_stream, pa_stream_notify, this);
    pa_stream_set_write_callback(m_stream, AudioOutputImpl::pa_stream_write, this);

    // A short target length (1/40 s) keeps the latency low.
    const uint32_t frame = uint32_t(m_format.frameSize());
    // For example, at 44100 Hz stereo 16-bit the frame is 4 bytes, so 44100 * 4 / 40 = 4410.
    // Rounding up to whole frames gives 4412.
    uint32_t tlength = uint32_t(m_format.samplesPerSecond) * frame / 40;
    tlength = (tlength + frame - 1) / frame * frame;
    pa_buffer_attr attr;
    // uint32_t(-1) leaves these fields to the server's defaults; only the target length is set.
    attr.maxlength = uint32_t(-1);
    attr.tlength = tlength;
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    // The mixer runs before the stream can ask for its first bytes.
    m_mixer.start();
    // Connected under the lock because the mainloop thread is already running. Readiness is
    // reported later through pa_stream_notify.
    const bool connected = pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) >= 0;
    pa_threaded_mainloop_unlock(m_mainloop);
    return connected;
}

void AudioOutputImpl::watch()
{
    if (m_opening)
    {
        // Failure is checked first. Next, a ready context without a stream gets one, and a ready
        // stream marks the output started. Only when none of these applies does the deadline
        // count.
        if (contextFailed() || (m_stream && streamFailed()))
            failOpening("PulseAudio reported error: %s\n");
        else if (!m_stream && m_contextState.load() == PA_CONTEXT_READY)
        {
            if (!connectStream())
                failOpening("PulseAudio could not create stream: %s\n");
        }
        else if (m_stream && m_streamState.load() == PA_STREAM_READY)
        {
            // Once open, the failure count is reset and polling slows to 100 ms.
            m_opening = false;
            m_started = true;
            m_failedOpenings = 0;
            m_watch.start(WATCH_OPEN_MS);
        }
        else if (m_openingSince.elapsed() > OPEN_DEADLINE_SECONDS * 1000)
            failOpening("PulseAudio did not answer in time%s\n");
    }
    else if (m_started && streamFailed())
    {
        // The server went away (killed, restarted): closed, so that start() opens it again
        // and no voice is taken meanwhile.
        trace("PulseAudio connection lost: %s\n", m_context ? pa_strerror(pa_context_errno(m_context)) : "");
        close();
    }
}

void AudioOutputImpl::failOpening(const char* why)
{
    // The mixer may already run if connectStream() got that far, so it is stopped before the
    // server is freed.
    trace(why, m_context ? pa_strerror(pa_context_errno(m_context)) : "");
    m_mixer.stop();
    m_watch.stop();
    freeServer();
    m_opening = false;
    ++m_failedOpenings;
}

void AudioOutputImpl::freeServer()
{
    // The mainloop's thread is stopped first: afterwards nothing calls back into this object.
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop);
    if (m_stream)
    {
        // The callbacks are detached before the disconnect and unref, so nothing freed later
        // reports into this object.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context)
    {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_mainloop)
    {
        // The mainloop is freed last, after the context and stream that were created on its API.
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
    }
}

void AudioOutputImpl::close()
{
    // The mixer and watch are stopped first. The stream is disconnected under the lock because the
    // mainloop thread still runs until freeServer() stops it.
    m_mixer.stop();
    m_watch.stop();
    if (m_mainloop && m_stream)
    {
        pa_threaded_mainloop_lock(m_mainloop);
        pa_stream_disconnect(m_stream);
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    freeServer();
    m_started = false;
    m_opening = false;
}

} // audio
