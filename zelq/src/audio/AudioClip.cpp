/*
 * AudioClip reads audio through an AudioReader over a file, a given stream or raw bytes, keeping
 * the read position in a caller's AudioClipCursor. CompositeAudioClip plays several clips in order
 * with one cursor, whose clipIndex selects the part and whose position lies within that part; its
 * format values are those of the first part.
 */
#include <audio/AudioClip>
#include <audio/CompositeAudioClip>
#include <img/ImageReader>
#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <lang/Assert>

namespace audio
{

AudioClip::AudioClip()
{
}

AudioClip::AudioClip(const lang::String& fileName) : m_stream(new io::FileInputStream(fileName))
{
    m_reader = new AudioReader(m_stream, img::ImageReader::getFileType(fileName));
}

AudioClip::AudioClip(io::InputStream* stream, int fileType) : m_stream(stream)
{
    m_reader = new AudioReader(m_stream, fileType);
}

// A negative length is treated as an empty buffer.
AudioClip::AudioClip(const void* data, int length, const AudioFormat& format)
    : m_stream(new io::ByteArrayInputStream(data, length > 0 ? length : 0, "AudioClip"))
{
    m_reader = new AudioReader(m_stream, AudioReader::TYPE_RAW, format);
}

AudioClip::~AudioClip()
{
}

int AudioClip::read(void* destination, int length, AudioClipCursor& cursor)
{
    // The cursor moves only by bytes actually read; a zero or negative result returns 0, which
    // callers treat as the end.
    const int got = m_reader->read(destination, cursor.position, length);
    if (got > 0)
        cursor.position += got;
    return got > 0 ? got : 0;
}

int AudioClip::audioFormat() const
{
    return m_reader->audioFormat();
}

int AudioClip::channels() const
{
    return m_reader->channels();
}

int AudioClip::samplesPerSecond() const
{
    return m_reader->samplesPerSecond();
}

int AudioClip::bytesPerSecond() const
{
    return m_reader->bytesPerSecond();
}

int AudioClip::blockAlign() const
{
    return m_reader->blockAlign();
}

int AudioClip::bitsPerSample() const
{
    return m_reader->bitsPerSample();
}

int AudioClip::dataLength() const
{
    return m_reader->dataLength();
}

// ---- clips played one after the other ----

CompositeAudioClip::CompositeAudioClip(const lang::Array<lang::Ptr<AudioClip>>& parts) : m_parts(parts)
{
    LANG_VERIFY(m_parts.size() > 0);
}

int CompositeAudioClip::read(void* destination, int length, AudioClipCursor& cursor)
{
    char* out = static_cast<char*>(destination);
    int got = 0;
    // Example: parts of 100 and 50 bytes, reading 120 from the start: part 0 gives 100, then 0, so
    // clipIndex becomes 1 at position 0 and part 1 gives the last 20.
    while (got < length && cursor.clipIndex >= 0 && cursor.clipIndex < m_parts.size())
    {
        const int n = m_parts[cursor.clipIndex]->read(out + got, length - got, cursor);
        got += n;
        if (n == 0)
        {
            // At the last part clipIndex stays put, so further reads there return 0.
            if (cursor.clipIndex + 1 >= m_parts.size())
                break;
            ++cursor.clipIndex;
            cursor.position = 0;
        }
    }
    return got;
}

int CompositeAudioClip::audioFormat() const
{
    return m_parts[0]->audioFormat();
}

int CompositeAudioClip::channels() const
{
    return m_parts[0]->channels();
}

int CompositeAudioClip::samplesPerSecond() const
{
    return m_parts[0]->samplesPerSecond();
}

int CompositeAudioClip::bytesPerSecond() const
{
    return m_parts[0]->bytesPerSecond();
}

int CompositeAudioClip::blockAlign() const
{
    return m_parts[0]->blockAlign();
}

int CompositeAudioClip::bitsPerSample() const
{
    return m_parts[0]->bitsPerSample();
}

int CompositeAudioClip::dataLength() const
{
    long long sum = 0;
    for (const lang::Ptr<AudioClip>& part : m_parts)
    {
        const int n = part->dataLength();
        // A negative length from any part means the total is unknown, and -1 is returned.
        if (n < 0)
            return -1;
        sum += n;
    }
    // Summed in 64 bits and clamped to the int maximum.
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : int(sum);
}

} // audio
