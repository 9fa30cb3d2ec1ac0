// libFuzzer target: the PVR reader.
#include "FuzzImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzImage(data, size, "fuzz.pvr");
}
