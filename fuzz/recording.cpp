// libFuzzer target: the reader of recorded input (--replay), and walking what it read.
#include "InputRecording.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        InputReplay replay = InputReplay::parse(reinterpret_cast<const char*>(data), size, "fuzz.rec");
        replay.checkDataVersion("0123456789abcdef");
        InputEvent e;
        for (int frame = 0; frame <= replay.frames(); ++frame)
        {
            while (replay.next(frame, &e))
                InputEvent::name(e.kind);
        }
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
