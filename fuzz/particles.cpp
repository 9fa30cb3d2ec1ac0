// libFuzzer target: particle effect files: read and validated as the loader does, and a
// valid effect of at most a few thousand particles simulated for a few steps.
#include <hgr/ParticleSystem>
#include <io/PropertyParser>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const io::PropertyParser p(lang::String(reinterpret_cast<const char*>(data), int(size)), "fuzz.prop");
        lang::Ptr<hgr::ParticleSystem::Description> d = new hgr::ParticleSystem::Description;
        lang::Array<hgr::ParticleSystem::Problem> problems;
        d->read(p, &problems);
        d->validate("fuzz.prop", &problems);
        d->toText();
        if (problems.size() || d->systemMaxEmissions * d->emissionMaxParticles > 4096)
            return 0;
        std::srand(1);
        lang::Ptr<hgr::ParticleSystem> ps = new hgr::ParticleSystem(d);
        for (int i = 0; i < 8; ++i)
            ps->update(i < 4 ? 0.05f : 0.6f);
        ps->restart();
        ps->update(0.1f);
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
