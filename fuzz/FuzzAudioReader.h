// Shared body of the sound reader fuzz targets: a reader over the bytes, then reads at a few
// positions (in order, backwards and far past the end), as the mixer asks for them.
#ifndef FUZZ_FUZZAUDIOREADER_H
#define FUZZ_FUZZAUDIOREADER_H

#include <audio/AudioReader>
#include <io/ByteArrayInputStream>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>

namespace fuzz
{

inline int fuzzAudio(const uint8_t* data, size_t size, int fileType, const char* name)
{
    try
    {
        lang::Ptr<audio::AudioReader> reader =
            new audio::AudioReader(new io::ByteArrayInputStream(data, int(size), name), fileType);
        static char buffer[16384];
        const int positions[] = {0, 4096, 1000, 0, 1 << 20, 8192};
        for (int position : positions)
            reader->read(buffer, position, int(sizeof(buffer)));
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}

} // namespace fuzz

#endif
