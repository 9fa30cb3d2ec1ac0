// libFuzzer target: the bitmap font file reader.
#include <game/BitmapFont>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        // The input goes in whole as text; any Throwable counts as a rejected file.
        game::BitmapFont::readDescription(reinterpret_cast<const char*>(data), int(size), "fuzz.font");
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
