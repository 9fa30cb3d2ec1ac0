// libFuzzer target: the property parser, and every typed getter on every key it found.
#include <io/PropertyParser>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const io::PropertyParser p(lang::String(reinterpret_cast<const char*>(data), int(size)), "fuzz.prop");
        for (int i = 0; i < p.size(); ++i)
        {
            const lang::String& key = p.property(i).first;
            // getString is not wrapped, so a throw here ends the whole input through the outer
            // catch.
            p.getString(key);
            // Each typed getter may throw when the value is of another kind. Catching each one
            // alone lets the remaining getters still run on the same key.
            const auto quietly = [](auto get) {
                try
                {
                    get();
                }
                catch (const lang::Throwable&)
                {
                }
            };
            quietly([&] { p.getBoolean(key); });
            quietly([&] { p.getNumber(key); });
            quietly([&] { p.getInteger(key); });
            quietly([&] { p.getFloat3(key); });
            quietly([&] { p.getFloat4(key); });
        }
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
