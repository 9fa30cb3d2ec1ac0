/*
 * Reads sound data from an input stream as raw PCM, RIFF/WAVE or MP3. The constructor picks the
 * path by fileType. Raw input takes its layout from the given format and is then handled as WAV.
 * WAV parses its chunks to find the fmt fields and where the data chunk begins. MP3 sets up the
 * decoder in AudioReaderMp3.cpp. read() fetches bytes at a byte position, either by seeking the
 * PCM data or through the decoder, and readAll() gathers a whole sound into one array under a size
 * limit.
 */
#include <audio/AudioReader>
#include <io/IOException>
#include <lang/Exception>
#include <lang/Format>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace audio
{

namespace
{

uint32_t le32(const unsigned char* p)
{
    // Assembles a little-endian value byte by byte, so the result does not depend on host byte
    // order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int le16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

io::DataCorruptedException malformed(const io::InputStream& stream, const char* what)
{
    return io::DataCorruptedException(lang::Format("Malformed WAV file {0}: {1}", stream.toString(), what));
}

} // namespace

AudioReader::AudioReader(io::InputStream* stream, int fileType, const AudioFormat& format)
    : m_stream(stream), m_fileType(fileType), m_audioFormat(0), m_channels(0), m_samplesPerSecond(0),
      m_bytesPerSecond(0), m_blockAlign(0), m_bitsPerSample(0), m_dataLength(0), m_dataOffset(0), m_mpg(nullptr),
      m_mpgCounted(false)
{
    switch (fileType)
    {
    case TYPE_RAW:
        // Raw data is treated as PCM starting at offset 0. For example, 16-bit stereo gives a
        // blockAlign of 4, which at 44100 Hz is 176400 bytes per second.
        m_audioFormat = 1;
        m_channels = format.channels;
        m_samplesPerSecond = format.samplesPerSecond;
        m_bitsPerSample = format.bitsPerSample;
        m_blockAlign = format.bitsPerSample * format.channels / 8;
        m_bytesPerSecond = m_blockAlign * format.samplesPerSecond;
        m_dataLength = stream->available();
        if (m_dataLength < 0)
            m_dataLength = 0;
        // From here the reader handles the data as WAV, so read() uses readPcm().
        m_fileType = TYPE_WAV;
        break;
    case TYPE_WAV:
        readWavHeader();
        break;
    case TYPE_MP3:
        try
        {
            // A throwing constructor never runs the destructor, so the decoder and the library
            // count are undone here before rethrowing.
            openMp3();
        }
        catch (...)
        {
            closeMp3();
            throw;
        }
        break;
    default:
        throw io::IOException(lang::Format("Unsupported audio file format while reading {0}", stream->toString()));
    }
}

AudioReader::~AudioReader()
{
    closeMp3();
}

void AudioReader::readFully(void* buffer, int size)
{
    int got = 0;
    // Loops because a single read may return fewer bytes than asked for; throws if the stream ends
    // first.
    while (got < size)
    {
        int n = m_stream->read(static_cast<char*>(buffer) + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got < size)
        throw io::IOException(lang::Format("Failed to read {0} bytes from {1}", size, m_stream->toString()));
}

void AudioReader::readWavHeader()
{
    io::InputStream& in = *m_stream;
    // The size is taken before anything is read, so later total - available gives the byte offset
    // into the file.
    const int total = in.available();
    unsigned char riff[12];
    readFully(riff, 12);
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw lang::Exception("Only RIFF/WAVE sounds are currently supported");

    bool haveFmt = false;
    while (in.available() > 0)
    {
        unsigned char header[8];
        readFully(header, 8);
        const uint32_t size = le32(header + 4);
        const int left = in.available();
        // Sizes come from the file: nothing may claim more than what follows it.
        if (left < 0 || size > uint32_t(left))
        {
            if (std::memcmp(header, "data", 4) == 0)
                throw malformed(in, "the data chunk is longer than the file");
            throw malformed(in, "a chunk is longer than the file");
        }
        if (std::memcmp(header, "fmt ", 4) == 0)
        {
            if (size < 16)
                throw malformed(in, "the fmt chunk is shorter than 16 bytes");
            unsigned char fmt[16];
            readFully(fmt, 16);
            // Any fmt bytes beyond the 16 used here are skipped.
            if (size > 16 && in.skip(int(size - 16)) != int(size - 16))
                throw malformed(in, "the fmt chunk is cut short");
            const int tag = le16(fmt);
            if (tag != 1)
                throw lang::Exception(lang::Format("WAV was not PCM! RIFF AudioEncoding TwoCC value: 0x{0,x}", tag));
            m_audioFormat = tag;
            m_channels = le16(fmt + 2);
            // Masked so the 32-bit field cannot become a negative int.
            m_samplesPerSecond = int(le32(fmt + 4) & 0x7FFFFFFF);
            m_bytesPerSecond = int(le32(fmt + 8) & 0x7FFFFFFF);
            m_blockAlign = le16(fmt + 12);
            m_bitsPerSample = le16(fmt + 14);
            haveFmt = true;
            // word alignment of chunks
            if ((size & 1) && in.available() > 0 && in.skip(1) != 1)
                throw malformed(in, "the fmt chunk is cut short");
        }
        else if (std::memcmp(header, "data", 4) == 0)
        {
            if (!haveFmt)
                throw lang::Exception("Missing fmt chunk before data chunk in wav file");
            m_dataLength = int(size);
            // For example, total 1044 with 1000 bytes left after the data chunk's header gives an
            // offset of 44. Parsing stops here, and any later chunks are never read.
            m_dataOffset = total - in.available();
            return;
        }
        else
        {
            // Odd sizes carry one pad byte, so a 7-byte chunk skips 8. A short skip is accepted
            // only when it reached the end of the stream.
            const int skip = int(size + (size & 1));
            if (in.skip(skip) != skip && in.available() > 0)
                throw malformed(in, "a chunk is cut short");
        }
    }
    // no data chunk: an empty sound
    m_dataLength = 0;
}

int AudioReader::read(void* destination, int position, int length)
{
    // An empty or negative request reads nothing. A decoder's presence, not m_fileType, chooses
    // the path.
    if (length <= 0 || position < 0)
        return 0;
    if (m_mpg)
        return readMp3(destination, position, length);
    return readPcm(destination, position, length);
}

void AudioReader::readAll(lang::Array<char>& pcm, int maxBytes)
{
    const int64_t step = 64 * 1024;
    const auto tooLong = [&] {
        return io::IOException(
            lang::Format("{0} decodes to more than {1} bytes, the most a sound read whole may hold: play it streamed",
                         m_stream->toString(), maxBytes));
    };
    // A WAV's length is known up front; an MP3's only when its decoder runs dry.
    if (m_dataLength > maxBytes)
        throw tooLong();
    int64_t length = 0;
    pcm.clear();
    for (;;)
    {
        // Grows when less than a step of space remains. Growth doubles the array, adds at least a
        // step, and never goes past maxBytes + step. With maxBytes 100000 the sizes are 65536,
        // then 131072, then 165536.
        if (pcm.size() - length < step)
        {
            // Doubling in 64-bit arithmetic, never beyond one step past the limit.
            const int64_t grown = std::min(std::max(int64_t(pcm.size()) * 2, int64_t(pcm.size()) + step),
                                           int64_t(maxBytes) + step);
            pcm.resize(int(grown));
        }
        const int want = int(std::min(step, int64_t(pcm.size()) - length));
        const int n = read(pcm.begin() + length, int(length), want);
        length += n;
        if (length > maxBytes)
            throw tooLong();
        // A read shorter than asked for means the sound ended, and the array is trimmed to what
        // was read.
        if (n < want)
            break;
    }
    pcm.resize(int(length));
}

int AudioReader::readPcm(void* destination, int position, int length)
{
    // Past the end gives 0, and the length is clipped to the data that remains.
    if (position >= m_dataLength)
        return 0;
    if (length > m_dataLength - position)
        length = m_dataLength - position;
    // Seeks from the data start on every call, so positions can be read in any order; a failed
    // seek gives 0.
    if (!m_stream->seek(m_dataOffset + position, io::InputStream::FROM_START))
        return 0;
    int got = 0;
    while (got < length)
    {
        const int n = m_stream->read(static_cast<char*>(destination) + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

int AudioReader::feed(unsigned char* buffer, int size)
{
    // Raw input for the MP3 decoder, read wherever the stream currently stands.
    return m_stream->read(buffer, size);
}

} // audio
