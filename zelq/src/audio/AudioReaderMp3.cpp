// MP3 decoding through libmpg123 (fed from the source stream).
#include <audio/AudioReader>
#include <io/IOException>
#include <lang/Format>
#include <cstdio>
#include <mpg123.h>

namespace audio
{

// Counts the readers holding the library's global initialisation: the first one initialises it,
// and the last one in closeMp3() shuts it down.
int AudioReader::sm_refCount = 0;

namespace
{

const int FEED_BYTES = 2048;

} // namespace

void AudioReader::openMp3()
{
    const lang::String name = m_stream->toString();
    // The count is raised even when initialisation fails, and m_mpgCounted is set, so the
    // constructor's closeMp3() lowers it again.
    if (sm_refCount++ == 0 && mpg123_init() != MPG123_OK)
    {
        m_mpgCounted = true;
        throw io::IOException(lang::Format("Failed to initialize MPG123 while reading {0}", name));
    }
    m_mpgCounted = true;
    int error = MPG123_OK;
    m_mpg = mpg123_new(nullptr, &error);
    if (!m_mpg || error != MPG123_OK)
        throw io::IOException(lang::Format("Failed to allocate MPG123 while reading {0}", name));
    // The library's own notes ("Note: Trying to resync...") would flood standard error on each
    // loop of a damaged file, from the sound thread: damaged frames are skipped in silence.
    mpg123_param(m_mpg, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_open_feed(m_mpg) != MPG123_OK)
        throw io::IOException(lang::Format("Failed to open MPG123 feed while reading {0}", name));

    unsigned char buffer[FEED_BYTES];
    // Feeds 2048-byte chunks until the decoder has found the format. NEED_MORE asks for another
    // chunk; any other result, or the end of the stream, throws.
    for (;;)
    {
        const int n = m_stream->read(buffer, FEED_BYTES);
        // The header search ends with the file.
        if (n <= 0)
            throw io::IOException(lang::Format("Failed to read MP3 header while reading {0}", name));
        size_t done = 0;
        const int result = mpg123_decode(m_mpg, buffer, size_t(n), nullptr, 0, &done);
        if (result == MPG123_NEW_FORMAT)
            break;
        if (result != MPG123_NEED_MORE)
            throw io::IOException(lang::Format("Failed to read MP3 header while reading {0}", name));
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(m_mpg, &rate, &channels, &encoding);
    if ((encoding & 0x0F) == 0x0F)
        m_bitsPerSample = 8;
    else if (encoding & MPG123_ENC_16)
        m_bitsPerSample = 16;
    else if (encoding & MPG123_ENC_32)
        m_bitsPerSample = 32;
    else
        throw io::IOException(lang::Format("Invalid bits per sample while reading {0}", name));
    m_audioFormat = 1;
    m_channels = channels;
    m_samplesPerSecond = int(rate);
    m_blockAlign = channels * m_bitsPerSample / 8;
    m_bytesPerSecond = m_blockAlign * int(rate);
    // -1 marks the length as unknown; readAll() finds the end only when the decoder runs out of
    // input.
    m_dataLength = -1;
}

void AudioReader::closeMp3()
{
    if (m_mpg)
    {
        mpg123_delete(m_mpg);
        m_mpg = nullptr;
    }
    // Clearing m_mpg and m_mpgCounted makes a second call do nothing.
    if (m_mpgCounted)
    {
        m_mpgCounted = false;
        if (--sm_refCount == 0)
            mpg123_exit();
    }
}

int AudioReader::readMp3(void* destination, int position, int length)
{
    unsigned char buffer[FEED_BYTES];
    const int frame = m_blockAlign > 0 ? m_blockAlign : 1;
    // The byte position is turned into a sample frame. For example, 8820 bytes with a blockAlign
    // of 4 gives frame 2205.
    const off_t target = position / frame;
    // The decoder seeks only when it is not already at the target, so reads in sequence simply
    // continue decoding.
    if (mpg123_tell(m_mpg) != target)
    {
        for (;;)
        {
            off_t inputOffset = 0;
            // The seek may need more input first. On success it returns the file offset from which
            // feeding must continue, and the stream is moved there.
            const off_t reached = mpg123_feedseek(m_mpg, target, SEEK_SET, &inputOffset);
            if (reached >= 0)
            {
                if (!m_stream->seek(int(inputOffset), io::InputStream::FROM_START))
                    return 0;
                break;
            }
            if (reached != MPG123_NEED_MORE)
                return 0;
            // A target beyond the end of the stream ends the clip.
            const int n = feed(buffer, FEED_BYTES);
            if (n <= 0)
                return 0;
            if (mpg123_feed(m_mpg, buffer, size_t(n)) != MPG123_OK)
                return 0;
        }
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    int written = 0;
    int fed = 0; // new input for the next decode call
    for (;;)
    {
        size_t done = 0;
        // The first pass decodes input the decoder already holds. Every NEED_MORE feeds one more
        // chunk, and the loop stops when the request is filled, the input ends, or a result is
        // neither a format change nor output.
        const int result = mpg123_decode(m_mpg, fed > 0 ? buffer : nullptr, size_t(fed), out + written,
                                         size_t(length - written), &done);
        written += int(done);
        fed = 0;
        if (written >= length)
            break;
        if (result == MPG123_NEED_MORE)
        {
            fed = feed(buffer, FEED_BYTES);
            if (fed <= 0)
                break;
        }
        else if (result != MPG123_NEW_FORMAT && !(result == MPG123_OK && done > 0))
            break;
    }
    return written;
}

} // audio
