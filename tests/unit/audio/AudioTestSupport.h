// Helpers of the sound tests: WAV files built byte by byte, fixtures made by sox and lame, and
// 16-bit sample buffers.
#ifndef TESTS_AUDIO_AUDIOTESTSUPPORT_H
#define TESTS_AUDIO_AUDIOTESTSUPPORT_H

#include "../io/IoTestSupport.h"
#include <audio/AudioClip>
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace audiotest
{

inline std::string le32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

inline std::string le16(unsigned v)
{
    return std::string{char(v), char(v >> 8)};
}

// One RIFF chunk: id, size and data (no pad byte).
inline std::string chunk(const std::string& id, const std::string& data)
{
    return id + le32(uint32_t(data.size())) + data;
}

inline std::string fmtData(int tag, int channels, int rate, int bits)
{
    const int align = channels * bits / 8;
    return le16(unsigned(tag)) + le16(unsigned(channels)) + le32(uint32_t(rate)) + le32(uint32_t(rate * align)) +
           le16(unsigned(align)) + le16(unsigned(bits));
}

// A RIFF/WAVE file around the chunks.
inline std::string riff(const std::string& chunks)
{
    return "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

// 16-bit samples as little-endian bytes, and back.
inline std::string pcm16(const std::vector<int16_t>& samples)
{
    std::string s;
    for (int16_t v : samples)
        s += le16(uint16_t(v));
    return s;
}

inline std::vector<int16_t> samples16(const void* bytes, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::vector<int16_t> out(size / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(p[2 * i] | p[2 * i + 1] << 8);
    return out;
}

// Makes a fixture with a shell command (sox, lame); fails the test when it fails.
inline void make(const std::string& command)
{
    ASSERT_EQ(0, run(command)) << command;
}

// A clip over PCM samples in memory.
inline lang::Ptr<audio::AudioClip> memoryClip(const std::vector<int16_t>& samples, int channels, int rate = 44100)
{
    const std::string bytes = pcm16(samples);
    return new audio::AudioClip(bytes.data(), int(bytes.size()), audio::AudioFormat(channels, 16, rate));
}

// Everything a clip gives from the start, read in steps of step bytes.
inline std::string readAll(audio::AudioClip& clip, int step = 4096)
{
    audio::AudioClipCursor cursor;
    std::string out;
    std::vector<char> buf(static_cast<size_t>(step));
    for (int n; (n = clip.read(buf.data(), step, cursor)) > 0;)
        out.append(buf.data(), size_t(n));
    return out;
}

} // namespace audiotest

#endif
