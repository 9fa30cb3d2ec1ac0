#include <hgr/ParticleSystem>
#include <hgr/ResourceManager>
#include <io/FileInputStream>
#include <io/IOException>
#include <io/PropertyParser>
#include <lang/Float>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace hgr
{

namespace
{

const float DEGREES_TO_RADIANS = 0.017453292f;

float sample(const math::Domain& d)
{
    return d.getRandomValue().x;
}

// The directory part of a file name, with its '/' ("" when it has none).
lang::String directoryOf(const lang::String& fileName)
{
    const int slash = fileName.lastIndexOf('/');
    return slash >= 0 ? fileName.substring(0, slash + 1) : lang::String();
}

// dir joined with name by one '/' (names of any length: nothing is cut).
lang::String joined(const lang::String& dir, const lang::String& name)
{
    if (dir.empty() || name.startsWith("/"))
        return name;
    return dir.endsWith("/") ? dir + name : dir + "/" + name;
}

// The slot for a new entry of a list of count entries at most max (rand() for RANDOM):
// count when there is room, else the entry to reuse, or -1 for none.
template <class T>
int slotFor(const T* entries, int count, int max, ParticleSystem::KillType kill)
{
    if (count < max)
        return count;
    if (kill == ParticleSystem::KILL_OLDEST)
    {
        int oldest = -1;
        for (int i = 0; i < count; ++i)
        {
            if (entries[i].age > 0.f && (oldest < 0 || entries[i].age > entries[oldest].age))
                oldest = i;
        }
        return oldest;
    }
    if (kill == ParticleSystem::KILL_RANDOM && count > 0)
        return std::rand() % count;
    return -1;
}

// accumulator + rate x dt, kept within 0..max (NaN becomes 0).
float accumulated(float accumulator, float rate, float dt, int max)
{
    const float a = accumulator + rate * dt;
    if (!(a > 0.f))
        return 0.f;
    return a < float(max) ? a : float(max);
}

// A frame index from a float, within 0..frames-1 (NaN gives 0).
int frameIndex(float f, int frames)
{
    if (!(f > 0.f))
        return 0;
    return f < float(frames - 1) ? int(f) : frames - 1;
}

// Whether the step from age to age + dt reaches the end of a frame interval:
// fmod(age, interval) + dt >= interval, without a division (perInterval = 1 / interval).
inline bool intervalPassed(float age, float dt, float interval, float perInterval)
{
    const float t = age * perInterval;
    if (!(t >= 0.f && t < 8388608.f)) // beyond 2^23 a float holds no fraction
        return std::fmod(age, interval) + dt >= interval;
    return (t - float(int(t))) * interval + dt >= interval;
}

} // namespace

ParticleSystem::ParticleSystem(gr::Context* context, const lang::String& fileName, ResourceManager* manager,
                               const lang::String& textureDirectory, const lang::String& shaderDirectory)
    : m_description(new Description), m_emissionCount(0), m_age(0), m_timeSinceDrawn(0), m_accumulator(0),
      m_stopTime(0), m_lifeTime(0)
{
    setClassId(CLASS_PARTICLESYSTEM);
    setName(fileName);
    const lang::String textureDir = textureDirectory.empty() ? directoryOf(fileName) : textureDirectory;
    const lang::String shaderDir = shaderDirectory.empty() ? directoryOf(fileName) : shaderDirectory;

    io::FileInputStream in(fileName);
    const int size = in.available();
    std::vector<char> bytes(size_t(size > 0 ? size : 0));
    if (size < 0 || (size > 0 && in.read(bytes.data(), size) != size))
        throw io::IOException(lang::Format("Failed to read particle system {0}", in.toString()));
    const io::PropertyParser properties(lang::String(bytes.data(), size), in.toString());
    Description& d = *m_description;
    d.read(properties);
    d.validate(fileName);

    ResourceManager* resources = manager ? manager : ResourceManager::getCurrent(context);
    d.texture = resources->getTexture(joined(textureDir, d.textureName));
    d.validateFrames(fileName, d.texture->width(), d.texture->height());
    // A copy of its own to bind the texture to: the shader the manager gives is kept by the
    // context, and would keep the texture too, past releaseUnused().
    d.shader = resources->getShader(joined(shaderDir, d.shaderName), 0)->clone();
    d.shader->setTexture("BASEMAP", d.texture);
    d.buildFrameTable();
    prepare();
    restart();
}

ParticleSystem::ParticleSystem(Description* description)
    : m_description(description), m_emissionCount(0), m_age(0), m_timeSinceDrawn(0), m_accumulator(0),
      m_stopTime(0), m_lifeTime(0)
{
    setClassId(CLASS_PARTICLESYSTEM);
    if (m_description->frameTable.size() != m_description->textureFrames * 2)
        m_description->buildFrameTable();
    prepare();
    restart();
}

ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Visual(other), m_description(other.m_description), m_emissionCount(0), m_age(0), m_timeSinceDrawn(0),
      m_accumulator(0), m_stopTime(0), m_lifeTime(0)
{
    prepare();
    restart();
}

ParticleSystem::~ParticleSystem()
{
}

lang::Ptr<Node> ParticleSystem::clone() const
{
    lang::Ptr<ParticleSystem> copy = new ParticleSystem(*this);
    copy->cloneChildren(*this);
    return copy.ptr();
}

void ParticleSystem::prepare()
{
    const Description& d = *m_description;
    // Validation bounds both counts and their product: the storage is taken once, here.
    m_particleStorage.clear();
    m_particleStorage.resize(d.systemMaxEmissions * d.emissionMaxParticles);
    m_emissions.clear();
    m_emissions.resize(d.systemMaxEmissions);
    for (int i = 0; i < d.systemMaxEmissions; ++i)
    {
        m_emissions[i] = Emission();
        m_emissions[i].particles = m_particleStorage.begin() + i * d.emissionMaxParticles;
    }
    m_emissionCount = 0;
}

void ParticleSystem::restart()
{
    m_accumulator = 0.f;
    m_age = 0.f;
    // Never drawn is never invisible.
    m_timeSinceDrawn = -lang::Float::MAX_VALUE;
    m_stopTime = sample(m_description->systemStopTime);
    m_lifeTime = sample(m_description->systemLifeTime);
    for (int i = 0; i < m_emissionCount; ++i)
        m_emissions[i].particleCount = 0;
    m_emissionCount = 0;
}

int ParticleSystem::particles() const
{
    int n = 0;
    for (int i = 0; i < m_emissionCount; ++i)
        n += m_emissions[i].particleCount;
    return n;
}

bool ParticleSystem::finished() const
{
    return m_stopTime >= 0.f && m_stopTime <= m_age && m_emissionCount == 0;
}

void ParticleSystem::initParticle(Particle& p, const Emission& e, const math::float3x4& world)
{
    const Description& d = *m_description;
    p.age = 0.f;
    const float lifetime = sample(d.particleLifeTime);
    p.lifetime = lifetime;
    // A lifetime of 0 or less never ends: its rates of change are 0.
    const float perSecond = lifetime > 0.f ? 1.f / lifetime : 0.f;
    p.elasticity = sample(d.particleSpriteElasticity);
    p.rotation = sample(d.particleSpriteRotation) * DEGREES_TO_RADIANS;
    p.size = sample(d.particleStartSize);
    p.sizeRate = (sample(d.particleEndSize) - p.size) * perSecond;
    const float s0 = sample(d.particleSpriteStartRotationSpeed);
    p.rotationSpeedRate = (sample(d.particleSpriteEndRotationSpeed) - s0) * perSecond * DEGREES_TO_RADIANS;
    p.rotationSpeed = s0 * DEGREES_TO_RADIANS;
    const math::float3 c0 = d.particleStartColor.getRandomValue();
    const float a0 = sample(d.particleStartAlpha);
    const math::float3 c1 = d.particleEndColor.getRandomValue();
    const float a1 = sample(d.particleEndAlpha);
    p.colour = math::float4(c0, a0);
    p.colourRate = (math::float4(c1, a1) - p.colour) * perSecond;
    p.frame = d.textureAnimation == ANIMATION_RANDOM ? std::rand() % d.textureFrames : 0;
    p.velocity = world.rotate(d.particleStartVelocity.getRandomValue() + d.wind);
    p.position = world.transform(d.particleStartPosition.getRandomValue() + e.position);
}

void ParticleSystem::update(float dt)
{
    const Description& d = *m_description;
    m_age += dt;
    if (!d.particleUpdateAlways && m_emissionCount > 0 && m_timeSinceDrawn > 1.f && particles() > 0)
        return; // not seen for a while: frozen until drawn again
    m_timeSinceDrawn += dt;

    // Ended emissions and particles: the last one moves into the hole.
    for (int i = 0; i < m_emissionCount;)
    {
        Emission& e = m_emissions[i];
        if (e.lifetime > 0.f && e.lifetime <= e.age)
        {
            // Swapped, not copied: each emission keeps its own block of particle storage.
            std::swap(m_emissions[i], m_emissions[m_emissionCount - 1]);
            --m_emissionCount;
            continue;
        }
        ++i;
    }
    for (int i = 0; i < m_emissionCount; ++i)
    {
        Emission& e = m_emissions[i];
        for (int j = 0; j < e.particleCount;)
        {
            const Particle& p = e.particles[j];
            if (p.lifetime > 0.f && p.lifetime <= p.age)
            {
                e.particles[j] = e.particles[--e.particleCount];
                continue;
            }
            ++j;
        }
    }

    // New emissions. (Once per step: a stop time below 0 means "never stop".)
    if (m_stopTime < 0.f || m_stopTime > m_age)
    {
        m_accumulator = accumulated(m_accumulator, sample(d.systemRate), dt, d.systemMaxEmissions);
        for (; m_accumulator >= 1.f; m_accumulator -= 1.f)
        {
            const int slot = slotFor(m_emissions.begin(), m_emissionCount, d.systemMaxEmissions, d.systemLimitKill);
            if (slot < 0)
                continue;
            if (slot == m_emissionCount)
                ++m_emissionCount;
            Emission& e = m_emissions[slot];
            e.age = 0.f;
            e.stopTime = sample(d.emissionStopTime);
            e.lifetime = sample(d.emissionLifeTime);
            e.accumulator = 0.f;
            e.position = d.emissionPosition.getRandomValue();
            e.particleCount = 0;
        }
    }

    const float B = Visual::MAX_BOUND;
    math::float3 lo(B, B, B);
    math::float3 hi(-B, -B, -B);
    const math::float3x4 world = worldTransform();
    // With one frame, or no frame rate (an interval of Float::MAX_VALUE), the frame never changes.
    const bool animated = d.textureFrames > 1 && d.textureFrameRate > lang::Float::MIN_VALUE;
    const float interval = animated ? 1.f / d.textureFrameRate : lang::Float::MAX_VALUE;
    const float perInterval = animated ? d.textureFrameRate : 0.f;
    const float gravityStep = d.gravity * dt;
    for (int i = 0; i < m_emissionCount; ++i)
    {
        Emission& e = m_emissions[i];
        e.age += dt;
        if (e.stopTime < 0.f || e.stopTime > e.age)
        {
            e.accumulator = accumulated(e.accumulator, sample(d.emissionRate), dt, d.emissionMaxParticles);
            for (; e.accumulator >= 1.f; e.accumulator -= 1.f)
            {
                const int slot = slotFor(e.particles, e.particleCount, d.emissionMaxParticles, d.emissionLimitKill);
                if (slot < 0)
                    continue;
                if (slot == e.particleCount)
                    ++e.particleCount;
                initParticle(e.particles[slot], e, world);
            }
        }

        Particle* const end = e.particles + e.particleCount;
        for (Particle* p = e.particles; p != end; ++p)
        {
            if (animated && intervalPassed(p->age, dt, interval, perInterval))
            {
                if (d.textureAnimation == ANIMATION_LOOP)
                    p->frame = (p->frame + 1) % d.textureFrames;
                else if (d.textureAnimation == ANIMATION_LIFE)
                    p->frame = p->lifetime > 0.f ? frameIndex(float(d.textureFrames) * p->age / p->lifetime, d.textureFrames) : 0;
                else
                    p->frame = std::rand() % d.textureFrames;
            }
            p->velocity.y += gravityStep;
            p->size += p->sizeRate * dt;
            p->position += p->velocity * dt;
            p->age += dt;
            p->rotation += p->rotationSpeed * dt;
            p->rotationSpeed += p->rotationSpeedRate * dt;
            p->colour += p->colourRate * dt;

            const math::float3& q = p->position;
            const float s = p->size;
            hi.x = std::max(hi.x, q.x + s);
            hi.y = std::max(hi.y, q.y + s);
            hi.z = std::max(hi.z, q.z + s);
            lo.x = std::min(lo.x, q.x - s);
            lo.y = std::min(lo.y, q.y - s);
            lo.z = std::min(lo.z, q.z - s);
        }
    }
    setComputedBoundingBox(lo, hi);
}

void ParticleSystem::getShaders(lang::Array<gr::Shader*>& shaders)
{
    shaders.add(m_description->shader);
}

uint32_t ParticleSystem::packedColour(const Particle& particle)
{
    // Each channel kept to 0..1 (NaN gives 0), then rounded to 8 bits.
    const auto byte = [](float c) -> uint32_t {
        const float k = c > 0.f ? (c < 1.f ? c : 1.f) : 0.f;
        return uint32_t(k * 255.f + .5f);
    };
    return byte(particle.colour.w) << 24 | byte(particle.colour.x) << 16 | byte(particle.colour.y) << 8 |
           byte(particle.colour.z);
}

} // hgr
