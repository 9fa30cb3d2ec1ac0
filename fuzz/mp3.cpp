// libFuzzer target: the MP3 reader (mpg123 in feed mode).
#include "FuzzAudioReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzAudio(data, size, audio::AudioReader::TYPE_MP3, "fuzz.mp3");
}
