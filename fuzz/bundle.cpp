// libFuzzer target: the file bundle's index, loaded from a file as the game does, then every
// member looked up.
#include <io/FileBundle>
#include <lang/Ptr>
#include <lang/Throwable>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// One index file per process, rewritten for every input.
const std::string& indexPath()
{
    static std::string path;
    if (path.empty())
    {
        char name[] = "/tmp/fuzz-bundle-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        path = name;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(indexPath().c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    try
    {
        lang::Ptr<io::FileBundle> bundle = new io::FileBundle;
        bundle->load(indexPath().c_str(), "/data");
        for (lang::HashtableIterator<lang::String, io::FileDescriptor, lang::Hash<lang::String>> it(bundle->files()); it;
             it.next())
        {
            if (!bundle->contains(it.key()))
                std::abort();
            (void)(bundle->getFileName(it.key()).length() + bundle->getOffset(it.key()) + bundle->getSize(it.key()));
        }
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
