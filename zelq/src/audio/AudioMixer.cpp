/*
 * Mixes playing clips into 16-bit or 8-bit output across a fixed set of tracks, with per-voice,
 * per-track and master volumes. The main thread calls play and the control methods; the sound
 * thread calls mix16 or mix8, which zero an accumulator, run update and sum each active voice into
 * it. Voices pass through four linked lists: play appends to m_pending under m_mutex, update moves
 * them onto m_active and stopped ones onto m_retired, and collectRetired recycles retired voices
 * into m_free. Control methods only set atomic flags and volumes; removal waits for the next
 * update.
 */
#include <audio/AudioMixer>
#include <lang/Exception>
#include <lang/Format>
#include <cstring>

namespace audio
{

namespace
{

// Largest gain factor a voice gets (volume x track x master), so that the fixed-point products
// stay within 32 bits whatever volume a script gives.
const float MAX_GAIN = 8.f;

float clamp01(float v)
{
    return v > 0 ? (v < 1 ? v : 1.f) : 0.f;
}

} // namespace

AudioMixer::AudioMixer(const AudioFormat& format)
    : m_format(format), m_masterVolume(1.f), m_active(nullptr), m_pending(nullptr), m_retired(nullptr),
      m_free(nullptr), m_nextVoiceId(0), m_running(false)
{
    for (int i = 0; i < TRACKS; ++i)
    {
        m_trackVolumes[i].store(1.f);
        // The largest unsigned value, so a track has no voice limit until setTrackVoiceLimit.
        m_trackLimits[i] = ~0u;
    }
}

AudioMixer::~AudioMixer()
{
    // The owner has stopped the mixing thread; the voices and their clips go on this thread.
    deleteList(m_active);
    deleteList(m_pending);
    deleteList(m_retired);
    deleteList(m_free);
}

void AudioMixer::deleteList(Voice* list)
{
    while (list)
    {
        Voice* next = list->next;
        delete list;
        list = next;
    }
}

// Takes the whole retired list under the lock and recycles it outside, so the sound thread waits
// only for the swap.
void AudioMixer::collectRetired()
{
    Voice* retired;
    {
        lang::MutexLock lock(m_mutex);
        retired = m_retired;
        m_retired = nullptr;
    }
    while (retired)
    {
        Voice* next = retired->next;
        freeVoice(retired);
        retired = next;
    }
}

AudioMixer::Voice* AudioMixer::takeVoice()
{
    Voice* voice = m_free;
    if (voice)
    {
        m_free = voice->next;
        voice->cursor->rewind();
    }
    else
    {
        voice = new Voice;
        voice->cursor = new AudioClipCursor;
    }
    return voice;
}

void AudioMixer::freeVoice(Voice* voice)
{
    // Clearing clip keeps a voice on the free list from holding on to its last clip.
    voice->clip = nullptr;
    voice->next = m_free;
    m_free = voice;
}

template <class F> void AudioMixer::forEachVoice(F f)
{
    for (Voice* v = m_active; v; v = v->next)
        f(*v);
    for (Voice* v = m_pending; v; v = v->next)
        f(*v);
}

template <class F> void AudioMixer::withEachVoice(F f)
{
    // Retired voices are recycled first; the lock then keeps update from relinking m_active and
    // m_pending while f walks them.
    collectRetired();
    lang::MutexLock lock(m_mutex);
    forEachVoice(f);
}

void AudioMixer::checkTrack(int track) const
{
    if (track < 0 || track >= TRACKS)
        throw lang::Exception(lang::Format("Track {0} out of bounds! Range [0-{1}]", track, TRACKS - 1));
}

int AudioMixer::play(AudioClip* clip, bool loop, int track, float volume)
{
    checkTrack(track);
    collectRetired();
    // checkTrack throws before this, so a bad track throws even with a null clip; a null clip
    // returns -1 like any refused play.
    if (!clip)
        return -1;
    Voice* voice = takeVoice();
    voice->clip = clip;
    voice->volume.store(volume);
    voice->track = track;
    voice->loop = loop;
    voice->paused.store(false);
    voice->stopped.store(false);
    voice->next = nullptr;

    lang::MutexLock lock(m_mutex);
    unsigned count = 0;
    // Stopped voices still in the lists do not count toward the track's limit; paused ones do.
    forEachVoice([&](Voice& v) { count += (v.track == track && !v.stopped.load()); });
    int pending = 0;
    Voice** tail = &m_pending;
    while (*tail)
    {
        tail = &(*tail)->next;
        ++pending;
    }
    // A refused voice goes straight back to the free list. stop only gates new plays here; voices
    // already queued keep mixing.
    if (!m_running.load() || count >= m_trackLimits[track] || pending >= MAX_PENDING_VOICES)
    {
        freeVoice(voice);
        return -1;
    }
    voice->id = m_nextVoiceId++;
    *tail = voice;
    return voice->id;
}

void AudioMixer::stopVoice(int id)
{
    withEachVoice([&](Voice& v) {
        if (v.id == id)
            v.stopped.store(true);
    });
}

void AudioMixer::stopClip(AudioClip* clip)
{
    withEachVoice([&](Voice& v) {
        if (v.clip == clip)
            v.stopped.store(true);
    });
}

void AudioMixer::stopAll()
{
    withEachVoice([&](Voice& v) { v.stopped.store(true); });
}

void AudioMixer::pauseVoice(int id)
{
    withEachVoice([&](Voice& v) {
        if (v.id == id)
            v.paused.store(true);
    });
}

void AudioMixer::pauseClip(AudioClip* clip)
{
    withEachVoice([&](Voice& v) {
        if (v.clip == clip)
            v.paused.store(true);
    });
}

void AudioMixer::pauseAll()
{
    withEachVoice([&](Voice& v) { v.paused.store(true); });
}

void AudioMixer::resumeVoice(int id)
{
    withEachVoice([&](Voice& v) {
        if (v.id == id)
            v.paused.store(false);
    });
}

void AudioMixer::resumeAll()
{
    withEachVoice([&](Voice& v) { v.paused.store(false); });
}

bool AudioMixer::isVoicePlaying(int id)
{
    collectRetired();
    lang::MutexLock lock(m_mutex);
    bool playing = false;
    // A paused voice still counts as playing; a stopped one does not, even before update removes
    // it.
    forEachVoice([&](Voice& v) { playing |= (v.id == id && !v.stopped.load()); });
    return playing;
}

bool AudioMixer::isClipPlaying(AudioClip* clip)
{
    collectRetired();
    lang::MutexLock lock(m_mutex);
    bool playing = false;
    forEachVoice([&](Voice& v) { playing |= (v.clip == clip && !v.stopped.load()); });
    return playing;
}

void AudioMixer::setVoiceVolume(int id, float volume)
{
    withEachVoice([&](Voice& v) {
        if (v.id == id)
            v.volume.store(volume);
    });
}

void AudioMixer::setClipVolume(AudioClip* clip, float volume)
{
    withEachVoice([&](Voice& v) {
        if (v.clip == clip)
            v.volume.store(volume);
    });
}

float AudioMixer::trackVolume(int track) const
{
    checkTrack(track);
    return m_trackVolumes[track].load();
}

void AudioMixer::setTrackVolume(int track, float volume)
{
    checkTrack(track);
    // Track and master volumes are clamped to 0..1, NaN becoming 0; voice volumes are not clamped,
    // but gain caps the product.
    m_trackVolumes[track].store(clamp01(volume));
}

void AudioMixer::setTrackVoiceLimit(int track, unsigned limit)
{
    checkTrack(track);
    lang::MutexLock lock(m_mutex);
    m_trackLimits[track] = limit;
}

int AudioMixer::trackVoiceCount(int track)
{
    checkTrack(track);
    collectRetired();
    lang::MutexLock lock(m_mutex);
    int count = 0;
    forEachVoice([&](Voice& v) { count += (v.track == track && !v.stopped.load()); });
    return count;
}

void AudioMixer::setMasterVolume(float volume)
{
    m_masterVolume.store(clamp01(volume));
}

void AudioMixer::start()
{
    m_running.store(true);
}

void AudioMixer::stop()
{
    m_running.store(false);
}

// ---- the mix (the sound server's thread) ----

void AudioMixer::update()
{
    lang::MutexLock lock(m_mutex);
    Voice** tail = &m_active;
    while (*tail)
        tail = &(*tail)->next;
    *tail = m_pending;
    m_pending = nullptr;
    // Ended voices move to the retired list as they are; the main thread destroys them.
    for (Voice** link = &m_active; *link;)
    {
        Voice* v = *link;
        // Unlinking through the link pointer needs no previous pointer; retired voices are pushed
        // on the front of m_retired.
        if (v->stopped.load())
        {
            *link = v->next;
            v->next = m_retired;
            m_retired = v;
        }
        else
            link = &v->next;
    }
}

int AudioMixer::gain(const Voice& voice, int unity) const
{
    float f = voice.volume.load(std::memory_order_relaxed) *
              m_trackVolumes[voice.track].load(std::memory_order_relaxed) *
              m_masterVolume.load(std::memory_order_relaxed);
    if (!(f > 0)) // also NaN
        return 0;
    if (f > MAX_GAIN)
        f = MAX_GAIN;
    // unity is the scale for a factor of 1. Example: volume 0.5, track 1, master 1 and unity 4096
    // give 2048, so a sample of 1000 becomes (2048 * 1000) >> 12 = 500.
    return int(f * float(unity));
}

int AudioMixer::readVoice(Voice& voice, unsigned char* destination, int bytes)
{
    int got = 0;
    bool rewound = false;
    while (got < bytes)
    {
        int n;
        try
        {
            n = voice.clip->read(destination + got, bytes - got, *voice.cursor);
        }
        catch (...)
        {
            // A damaged streamed file: this voice ends, the others play on.
            voice.stopped.store(true);
            break;
        }
        got += n;
        if (n == 0)
        {
            // A looping clip that gives nothing right after a rewind is empty: it ends.
            if (!voice.loop || rewound)
            {
                voice.stopped.store(true);
                break;
            }
            voice.cursor->rewind();
            rewound = true;
            continue;
        }
        rewound = false;
        // A non-looping voice reads once per mix; if that is short, the rest of its buffer adds
        // nothing, and the next mix's zero read stops it.
        if (!voice.loop)
            break;
    }
    return got;
}

void AudioMixer::prepare(int bytes, int accumulatorEntries)
{
    if (m_scratch.size() < bytes)
        m_scratch.resize(bytes);
    if (m_accumulator.size() < accumulatorEntries)
        m_accumulator.resize(accumulatorEntries);
    // Only the entries this mix uses are zeroed, since the buffers only grow and may be larger.
    std::memset(m_accumulator.begin(), 0, sizeof(int32_t) * size_t(accumulatorEntries));
    // update runs here, so voices played since the last mix join this one.
    update();
}

void AudioMixer::mix16(void* destination, int bytes)
{
    const int samples = bytes / 2;
    if (samples <= 0)
        return;
    prepare(bytes, samples);
    int32_t* acc = m_accumulator.begin();
    unsigned char* scratch = m_scratch.begin();
    const bool stereoOut = m_format.channels == 2;
    for (Voice* v = m_active; v; v = v->next)
    {
        if (v->paused.load() || v->stopped.load())
            continue;
        const int g = gain(*v, 4096);
        // A mono clip on stereo output reads half as many samples and writes each to both
        // channels. Example: 8 bytes out is 4 samples, so 4 bytes, 2 mono samples, are read and
        // fill acc[0] to acc[3].
        const bool spread = stereoOut && v->clip->channels() == 1;
        const int want = spread ? (samples / 2) * 2 : samples * 2;
        const int got = readVoice(*v, scratch, want) / 2;
        // The voice is read before the gain check, so a muted voice still advances through its
        // clip.
        if (g <= 0)
            continue;
        if (spread)
        {
            for (int i = 0; i < got; ++i)
            {
                // Little-endian signed 16-bit sample, low byte first.
                const int s = int16_t(scratch[2 * i] | scratch[2 * i + 1] << 8);
                const int32_t c = (g * s) >> 12;
                acc[2 * i] += c;
                acc[2 * i + 1] += c;
            }
        }
        else
        {
            for (int i = 0; i < got; ++i)
                acc[i] += (g * int(int16_t(scratch[2 * i] | scratch[2 * i + 1] << 8))) >> 12;
        }
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (int i = 0; i < samples; ++i)
    {
        int32_t s = acc[i];
        // The summed voices are clamped to the 16-bit range and written back little-endian.
        s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
        out[2 * i] = uint8_t(s & 0xFF);
        out[2 * i + 1] = uint8_t((s >> 8) & 0xFF);
    }
}

void AudioMixer::mix8(void* destination, int bytes)
{
    if (bytes <= 0)
        return;
    prepare(bytes, bytes);
    int32_t* acc = m_accumulator.begin();
    unsigned char* scratch = m_scratch.begin();
    for (Voice* v = m_active; v; v = v->next)
    {
        if (v->paused.load() || v->stopped.load())
            continue;
        const int g = gain(*v, 256);
        const int got = readVoice(*v, scratch, bytes);
        if (g <= 0)
            continue;
        // Unsigned 8-bit samples are centred on 128: the offset is removed before scaling and
        // added back before clamping to 0..255.
        for (int i = 0; i < got; ++i)
            acc[i] += (g * (int(scratch[i]) - 128)) >> 8;
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (int i = 0; i < bytes; ++i)
    {
        const int32_t s = acc[i] + 128;
        out[i] = uint8_t(s < 0 ? 0 : (s > 255 ? 255 : s));
    }
}

} // audio
