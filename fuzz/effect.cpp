// libFuzzer target: the effect-file parser, on an effect file beside a few files it may
// include or name as programs (inc.fxh, a.vsh, a.fsh) in a private folder.
#include <gr/EffectParser>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// Takes what the parser hands over; it builds nothing.
class NullBuilder : public gr::EffectBuilder
{
public:
    void beginTechnique(const lang::String&) override {}
    void beginPass(const lang::String&) override {}
    void passProgram(ProgramKind, const lang::String&, const lang::String&) override {}
    void endPass(const gr::GLES2_RenderState&) override {}
    void endTechnique() override {}
};

void put(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

const std::string& folder()
{
    static std::string dir;
    if (dir.empty())
    {
        char name[] = "/tmp/fuzz-effect-XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        dir = name;
        const char inc[] = "EnableBlending = TRUE;\n#define FROM_INCLUDE\n";
        const char vsh[] = "#version 100\n#include \"inc.fxh\"\nvoid main() {}\n";
        const char fsh[] = "void main() {}\n";
        put(dir + "/inc.fxh", inc, sizeof(inc) - 1);
        put(dir + "/a.vsh", vsh, sizeof(vsh) - 1);
        put(dir + "/a.fsh", fsh, sizeof(fsh) - 1);
        std::atexit([] {
            for (const char* f : {"/inc.fxh", "/a.vsh", "/a.fsh", "/fuzz.fx"})
                std::remove((dir + f).c_str());
            rmdir(dir.c_str());
        });
    }
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = folder() + "/fuzz.fx";
    put(file, data, size);
    NullBuilder builder;
    try
    {
        gr::EffectParser::parse(file.c_str(), builder);
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
