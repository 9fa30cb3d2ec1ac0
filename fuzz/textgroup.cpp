// libFuzzer target: the text group file reader (the language list, then each language's texts).
#include <game/TextGroupSet>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    // Starts at 1 so that readGroup is still tried with index 0 when readLanguages throws.
    int languages = 1;
    try
    {
        languages = game::TextGroupSet::readLanguages(bytes, int(size), "fuzz.texts").size();
    }
    catch (const lang::Throwable&)
    {
    }
    // At most four groups are read, however many languages the list names.
    for (int index = 0; index < languages && index < 4; ++index)
    {
        try
        {
            lang::Array<lang::String> ids;
            lang::Ptr<game::TextGroup> group = game::TextGroupSet::readGroup(bytes, int(size), "fuzz.texts", index, &ids);
            // A null group is skipped.
            for (int i = 0; group && i < ids.size(); ++i)
                group->getString(ids[i]);
        }
        catch (const lang::Throwable&)
        {
        }
    }
    return 0;
}
