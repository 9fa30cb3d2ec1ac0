// libFuzzer target: the WAV reader.
#include "FuzzAudioReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzAudio(data, size, audio::AudioReader::TYPE_WAV, "fuzz.wav");
}
