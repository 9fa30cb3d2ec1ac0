/*
 * Reads a particle system description from key = value properties, checks it, derives its texture
 * frame table and writes it back as commented text. Each key is read through Reader, which turns a
 * failed read into a Problem when the caller passes a list and otherwise lets the IOException
 * escape. One call therefore either stops at the first bad key or gathers them all. validate
 * applies range and combination rules in the same way, while validateFrames always throws.
 * buildFrameTable expects textureFrames to be a positive square, as validate requires, and fills
 * the per-frame texture offsets that buildVertices reads.
 */
#include <hgr/ParticleSystem>
#include <io/ByteArrayInputStream>
#include <io/IOException>
#include <io/OutputStream>
#include <io/PropertyParser>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hgr
{

namespace
{

typedef ParticleSystem::Description Description;
typedef ParticleSystem::Problem Problem;

// White space and commas both split words, so "RANGE 0.5,1.5" and "RANGE 0.5 1.5" read alike.
bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The words of a value, separated by white space or commas.
class Words
{
public:
    // A null text reads as having no words.
    explicit Words(const char* text) : m_p(text ? text : "") {}

    // The next word, or an empty string at the end.
    lang::String next()
    {
        // Skips any run of separators, so repeated or leading commas yield no empty words; the
        // string returned is empty only when the text is used up.
        while (*m_p && isSeparator(*m_p))
            ++m_p;
        const char* start = m_p;
        while (*m_p && !isSeparator(*m_p))
            ++m_p;
        return lang::String(start, int(m_p - start));
    }

    // False when the words are used up or the next word does not parse as a number.
    bool nextNumber(float* out)
    {
        const lang::String word = next();
        return !word.empty() && io::PropertyParser::parseNumber(word, out);
    }

private:
    const char* m_p;
};

// Bundles the parser and the optional problem list so that each field read is one call; read keeps
// one on the stack for the whole pass.
struct Reader
{
    const io::PropertyParser& properties;
    // Null makes every failure throw; otherwise each failure is appended and reading goes on with
    // the next key.
    lang::Array<Problem>* problems;

    // Runs read for key; a failure goes to problems when there is a list.
    template <class F>
    void key(const char* name, F read)
    {
        // Only io::IOException is caught; anything else thrown by read passes through either way.
        // A field keeps its earlier value when read throws before assigning it.
        try
        {
            read(lang::String(name));
        }
        catch (const io::IOException& e)
        {
            if (!problems)
                throw;
            // The problem is keyed by the name passed in, such as "systemrate", together with the
            // exception's message.
            problems->add(Problem{lang::String(name), e.getMessage()});
        }
    }

    void domain(const char* name, math::Domain& out)
    {
        key(name, [&](const lang::String& k) {
            Words words(properties.getString(k));
            // Upper-casing lets the kind be written in any case; its parameters follow as the next
            // words.
            const lang::String kind = words.next().toUpperCase();
            if (kind.empty())
            {
                throw io::IOException(lang::Format("Failed to value domain type string from variable {0} in file {1}",
                                                   k, properties.name()));
            }
            const math::Domain::Type type = math::Domain::parseType(kind);
            if (type == math::Domain::INVALID)
            {
                throw io::IOException(
                    lang::Format("Invalid value domain type string in variable {0} in file {1}", k, properties.name()));
            }
            // Zero-filled, so slots past the type's parameter count hold 0 in the Domain built
            // from them.
            float params[math::Domain::MAX_PARAMETERS] = {};
            const int count = math::Domain::parameterCount(type);
            // Exactly parameterCount(type) numbers are read; fewer words fail the key, and any
            // words after them are ignored.
            for (int i = 0; i < count; ++i)
            {
                if (!words.nextNumber(&params[i]))
                {
                    throw io::IOException(
                        lang::Format("Failed to parse value domain {0} in file {1}", k, properties.name()));
                }
            }
            // out changes only after every parameter has parsed, so a failed domain keeps its
            // previous value.
            out = math::Domain(type, params, count);
        });
    }

    void vector(const char* name, math::float3& out)
    {
        key(name, [&](const lang::String& k) {
            Words words(properties.getString(k));
            // All three components must parse or out keeps its old value; words after the third
            // are ignored.
            math::float3 v;
            for (int i = 0; i < 3; ++i)
            {
                if (!words.nextNumber(&v[i]))
                    throw io::IOException(lang::Format("Failed to parse 3-vector {0} in file {1}", k, properties.name()));
            }
            out = v;
        });
    }

    void text(const char* name, lang::String& out)
    {
        key(name, [&](const lang::String& k) {
            const char* value = properties.getString(k);
            // A missing key and an empty value both fail.
            if (!value || !*value)
                throw io::IOException(lang::Format("Missing {0} in file {1}", k, properties.name()));
            out = value;
        });
    }

    // An enumeration value of names[0..count-1], compared case-sensitively.
    template <class E>
    void enumeration(const char* name, const char* typeName, const char* const* names, int count, E& out)
    {
        key(name, [&](const lang::String& k) {
            const char* value = properties.getString(k);
            // A null value skips the loop and reaches the throw. Matching is exact, so "oldest"
            // does not match "OLDEST".
            for (int i = 0; value && i < count; ++i)
            {
                if (lang::String(value) == names[i])
                {
                    // The position in names becomes the enumerator value, so each name array must
                    // list its names in enumerator order.
                    out = E(i);
                    return;
                }
            }
            throw io::IOException(lang::Format("Failed to read {0} {1} from {2}", typeName, k, properties.name()));
        });
    }
};

// Indexed by enumerator value, both when reading (the position becomes the value) and in the
// *TypeName lookups below.
const char* const ANIMATION_NAMES[] = {"LOOP", "LIFE", "RANDOM"};
const char* const VIEW_NAMES[] = {"CAMERAUP", "WORLDUP"};
const char* const KILL_NAMES[] = {"NONE", "OLDEST", "RANDOM"};

// True only for a CONSTANT domain whose parameter is 0; a RANGE 0 0 domain counts as non-zero.
bool isConstantZero(const math::Domain& d)
{
    return d.type() == math::Domain::CONSTANT && d.parameter(0) == 0.f;
}

// Records or throws one validation failure.
void fail(lang::Array<Problem>* problems, const char* key, const lang::Format& message)
{
    // Same choice as Reader::key: without a list, the first failure ends validate.
    if (!problems)
        throw io::IOException(message);
    problems->add(Problem{lang::String(key), message.toString()});
}

} // namespace

const char* Description::animationTypeName(AnimationType type)
{
    // The unsigned cast also pushes negative values past the bound, so any value outside 0..2
    // gives an empty name.
    return unsigned(type) < 3 ? ANIMATION_NAMES[type] : "";
}

const char* Description::viewTypeName(ViewType type)
{
    return unsigned(type) < 2 ? VIEW_NAMES[type] : "";
}

const char* Description::killTypeName(KillType type)
{
    return unsigned(type) < 3 ? KILL_NAMES[type] : "";
}

void Description::read(io::InputStream& in, lang::Array<Problem>* problems)
{
    // The whole stream is parsed into properties first; the fields are then read from them.
    const io::PropertyParser properties(in);
    read(properties, problems);
}

void Description::read(const io::PropertyParser& properties, lang::Array<Problem>* problems)
{
    // Keys are read in this order, each one independently, so with a problem list one bad key does
    // not stop the rest.
    Reader r{properties, problems};
    r.key("systemmaxemissions", [&](const lang::String& k) { systemMaxEmissions = properties.getInteger(k); });
    r.domain("systemrate", systemRate);
    r.domain("systemstoptime", systemStopTime);
    r.domain("systemlifetime", systemLifeTime);
    r.key("emissionmaxparticles", [&](const lang::String& k) { emissionMaxParticles = properties.getInteger(k); });
    r.domain("emissionrate", emissionRate);
    r.domain("emissionstoptime", emissionStopTime);
    r.domain("emissionlifetime", emissionLifeTime);
    r.domain("emissionposition", emissionPosition);
    r.key("particlealignedtousernormal", [&](const lang::String& k) {
        // An absent key reads as false rather than failing; a present but non-boolean value still
        // fails.
        particleAlignedToUserNormal = properties.hasProperty(k) && properties.getBoolean(k);
    });
    // particleUserNormal is optional: when absent it keeps its current value and no problem is
    // recorded.
    if (properties.hasProperty("particleusernormal"))
        r.vector("particleusernormal", particleUserNormal);
    r.domain("particlelifetime", particleLifeTime);
    r.domain("particlestartvelocity", particleStartVelocity);
    r.domain("particlestartposition", particleStartPosition);
    r.domain("particlestartsize", particleStartSize);
    r.domain("particleendsize", particleEndSize);
    r.domain("particlestartalpha", particleStartAlpha);
    r.domain("particleendalpha", particleEndAlpha);
    r.domain("particlestartcolor", particleStartColor);
    r.domain("particleendcolor", particleEndColor);
    r.domain("particlespriteelasticity", particleSpriteElasticity);
    r.domain("particlespriterotation", particleSpriteRotation);
    r.domain("particlespritestartrotationspeed", particleSpriteStartRotationSpeed);
    r.domain("particlespriteendrotationspeed", particleSpriteEndRotationSpeed);
    r.key("gravity", [&](const lang::String& k) { gravity = properties.getNumber(k); });
    r.vector("wind", wind);
    r.key("textureframerate", [&](const lang::String& k) { textureFrameRate = properties.getNumber(k); });
    r.key("textureframes", [&](const lang::String& k) { textureFrames = properties.getInteger(k); });
    // Each count passed must equal the length of its name array; it bounds the lookup loop.
    r.enumeration("textureanimation", "AnimationType", ANIMATION_NAMES, 3, textureAnimation);
    r.enumeration("textureview", "ViewType", VIEW_NAMES, 2, textureView);
    r.enumeration("emissionlimitkill", "KillType", KILL_NAMES, 3, emissionLimitKill);
    r.enumeration("systemlimitkill", "KillType", KILL_NAMES, 3, systemLimitKill);
    r.key("particleupdatealways", [&](const lang::String& k) { particleUpdateAlways = properties.getBoolean(k); });
    r.text("texturename", textureName);
    r.text("shadername", shaderName);
}

void Description::validate(const lang::String& fileName, lang::Array<Problem>* problems) const
{
    // With a problem list every rule below is checked and several problems may be recorded;
    // without one, the first failure throws.
    if (systemMaxEmissions < 1 || systemMaxEmissions > ParticleSystem::MAX_COUNT)
    {
        fail(problems, "systemmaxemissions",
             lang::Format("Invalid value in \"{0}\": SystemMaxEmissions={1} (out-of-range, max is {2})", fileName,
                          systemMaxEmissions, int(ParticleSystem::MAX_COUNT)));
    }
    if (emissionMaxParticles < 1 || emissionMaxParticles > ParticleSystem::MAX_COUNT)
    {
        fail(problems, "emissionmaxparticles",
             lang::Format("Invalid value in \"{0}\": MaxParticles={1} (out-of-range, max is {2})", fileName,
                          emissionMaxParticles, int(ParticleSystem::MAX_COUNT)));
    }
    // Each limit alone keeps a buffer small; their product sizes the particle and vertex storage.
    const long long total = (long long)systemMaxEmissions * emissionMaxParticles;
    // Widened before multiplying so that two large limits cannot overflow int, for example 100000
    // * 100000 = 10000000000. The result is printed with %lld so the message shows the full value.
    char totalText[24];
    std::snprintf(totalText, sizeof(totalText), "%lld", total);
    // Skipped when either limit is below 1, where the product says nothing useful: -5 * -5 gives
    // 25.
    if (systemMaxEmissions >= 1 && emissionMaxParticles >= 1 && total > ParticleSystem::MAX_TOTAL_PARTICLES)
    {
        fail(problems, "emissionmaxparticles",
             lang::Format("Invalid value in \"{0}\": SystemMaxEmissions*MaxParticles={1} (out-of-range, max is {2})",
                          fileName, totalText, int(ParticleSystem::MAX_TOTAL_PARTICLES)));
    }
    // These rules apply only when elasticity is in use, meaning anything other than CONSTANT 0.
    // Rotation and start rotation speed must then both be CONSTANT 0, and the user-normal
    // alignment must be off.
    if (!isConstantZero(particleSpriteElasticity))
    {
        if (!isConstantZero(particleSpriteRotation) || !isConstantZero(particleSpriteStartRotationSpeed))
        {
            fail(problems, "particlespriteelasticity",
                 lang::Format("Invalid combination in \"{0}\": Sprite rotation and elasticity are mutually exclusive",
                              fileName));
        }
        if (particleAlignedToUserNormal)
        {
            fail(problems, "particlealignedtousernormal",
                 lang::Format("Invalid combination in \"{0}\": particleAlignedToUserNormal and elasticity are "
                              "mutually exclusive",
                              fileName));
        }
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(textureFrameRate >= 0.f && textureFrameRate <= 100.f))
    {
        fail(problems, "textureframerate",
             lang::Format("Invalid value in \"{0}\": textureFrameRate={1} (out-of-range 0-100)", fileName,
                          textureFrameRate));
    }
    // The root is rounded to the nearest integer and squared back: 16 gives side 4 and passes,
    // while 15 gives 3.87 + 0.5 → 4, and 16 != 15 fails. The +0.5 stops an exact square from being
    // rounded down when its sqrt comes out just below an integer.
    const int side = textureFrames > 0 ? int(std::sqrt(double(textureFrames)) + 0.5) : 0;
    if (textureFrames <= 0 || side * side != textureFrames)
    {
        fail(problems, "textureframes",
             lang::Format("Invalid value in \"{0}\": TextureFrames={1} (not square of integer)", fileName,
                          textureFrames));
    }
    else if (textureFrames > ParticleSystem::MAX_TEXTURE_FRAMES)
    {
        fail(problems, "textureframes",
             lang::Format("Invalid value in \"{0}\": TextureFrames={1} (out-of-range, max is {2})", fileName,
                          textureFrames, int(ParticleSystem::MAX_TEXTURE_FRAMES)));
    }
}

void Description::validateFrames(const lang::String& fileName, int textureWidth, int textureHeight) const
{
    // Throws whatever the caller's problem handling. Each cell needs at least one texel per side:
    // 16 frames make a 4x4 grid, which does not fit a 2x8 texture because 4 > 2.
    const int side = int(std::sqrt(double(textureFrames)) + 0.5);
    if (side > textureWidth || side > textureHeight)
    {
        throw io::IOException(
            lang::Format("Invalid value in \"{0}\": TextureFrames={1} (a {2}x{2} grid does not fit the {3}x{4} texture)",
                         fileName, textureFrames, side, textureWidth, textureHeight));
    }
}

void Description::buildFrameTable()
{
    // n is the grid side; textureFrames must be a positive square as validate checks, since n = 0
    // would make the cell size infinite.
    const int n = int(std::sqrt(double(textureFrames)) + 0.5);
    frameCellSize = 1.f / float(n);
    frameTable.clear();
    // Two floats per frame, the (u, v) origin of its cell, read by buildVertices as
    // frameTable[frame * 2] and [frame * 2 + 1].
    frameTable.reserve(textureFrames * 2);
    for (int i = 0; i < textureFrames; ++i)
    {
        // Frames run row by row: with 4 frames (n = 2), frame 1 is at (0.5, 0) and frame 2 at (0,
        // 0.5), each cell 0.5 wide.
        frameTable.add(float(i % n) / float(n));
        frameTable.add(float(i / n) / float(n));
    }
}

namespace
{

// Appends one key of the written text.
class Writer
{
public:
    // Accumulates the whole output; toText returns it.
    lang::String text;

    // Frames the title between two dash lines of its own length; every section except the first is
    // preceded by a blank line.
    void section(const char* title, bool first)
    {
        if (!first)
            text.append('\n');
        const lang::String line = dashes(int(std::strlen(title)));
        text.append(line + "\n" + title + "\n" + line + "\n");
    }

    void comment(const char* comment)
    {
        // Each key gets a blank line and a "-- " comment line before it, the same comment form the
        // HEADER text uses.
        text.append("\n-- ");
        text.append(comment);
        text.append('\n');
    }

    void integer(const char* key, const char* about, int value)
    {
        comment(about);
        line("%s = %d\n", key, value);
    }

    void number(const char* key, const char* about, float value)
    {
        comment(about);
        // %g keeps six significant digits, so the text holds the value rounded to that precision.
        line("%s = %g\n", key, double(value));
    }

    void word(const char* key, const char* about, const char* value)
    {
        comment(about);
        text.append(key);
        text.append(" = ");
        text.append(value);
        text.append('\n');
    }

    void vector(const char* key, const char* about, const math::float3& v)
    {
        comment(about);
        line("%s = %g %g %g\n", key, double(v.x), double(v.y), double(v.z));
    }

    void domain(const char* key, const char* about, const math::Domain& d)
    {
        // Writes the type name, then exactly parameterCount numbers, each followed by a space,
        // which is the form Reader::domain parses back.
        comment(about);
        text.append(key);
        text.append(" = ");
        text.append(math::Domain::typeName(d.type()));
        text.append(' ');
        for (int i = 0; i < math::Domain::parameterCount(d.type()); ++i)
            line("%g ", double(d.parameter(i)));
        text.append('\n');
    }

private:
    static lang::String dashes(int n)
    {
        lang::String s;
        s.append(n, '-');
        return s;
    }

    template <class... A>
    void line(const char* format, A... args)
    {
        // snprintf cuts off output longer than 127 characters; each call here writes one short key
        // line or one number.
        char buf[128];
        std::snprintf(buf, sizeof(buf), format, args...);
        text.append(buf);
    }
};

// Written once at the top of the text; its lines start with "--", like the per-key comments.
const char* const HEADER =
    "-- Particle system description.\n"
    "-- Random values are given as value domains: a kind name followed by its parameters,\n"
    "-- separated by white space. For example:\n"
    "--   particleStartSize = RANGE 0.5 1.5      (a size from 0.5 to 1.5)\n"
    "--   particleStartPosition = BOX -1 0 -1 1 0 1\n"
    "-- 3D domain kinds and their parameters:\n"
    "--   NONE\n"
    "--   CONSTANT x\n"
    "--   RANGE begin end\n"
    "--   POINT x y z\n"
    "--   SPHERE x y z inradius outradius\n"
    "--   LINE x1 y1 z1 x2 y2 z2\n"
    "--   BOX minx miny minz maxx maxy maxz\n"
    "--   CYLINDER x1 y1 z1 x2 y2 z2 inradius outradius\n"
    "--   DISK ox oy oz nx ny nz inradius outradius\n"
    "--   RECTANGLE ox oy oz ux uy uz vx vy vz\n"
    "--   TRIANGLE vx0 vy0 vz0 vx1 vy1 vz1 vx2 vy2 vz2\n"
    "-- Parameters: x y z a point; x1..z2 the ends of a segment or axis; min and max the\n"
    "-- opposite corners of a box; inradius and outradius the hollow and the outer radius;\n"
    "-- ox oy oz an origin; nx ny nz a normal; ux..vz the two edge vectors from the origin;\n"
    "-- vx0..vz2 the three corners of a triangle.\n"
    "--\n"
    "\n";

} // namespace

lang::String Description::toText() const
{
    Writer w;
    // Sections and keys come out in a fixed order. Enumerations go through the *TypeName helpers,
    // so an out-of-range value writes an empty word.
    w.text.append(HEADER);
    w.section("-- System properties --", true);
    w.integer("systemMaxEmissions", "Maximum number of simultaneous emissions", systemMaxEmissions);
    w.word("systemLimitKill", "How emission limit is maintained, kill: NONE, OLDEST, RANDOM",
           killTypeName(systemLimitKill));
    w.domain("systemRate", "Number of new emissions / second", systemRate);
    w.domain("systemStopTime", "Time after no more new emissions are launched", systemStopTime);
    w.domain("systemLifeTime", "Lifetime of the whole system", systemLifeTime);

    w.section("-- Particle emission properties --", false);
    w.integer("emissionMaxParticles", "Maximum number of particles simultanously", emissionMaxParticles);
    w.word("emissionLimitKill", "How max particle limit is maintained: kill NONE, OLDEST, RANDOM",
           killTypeName(emissionLimitKill));
    w.domain("emissionRate", "Number of new particles / second in one emission", emissionRate);
    w.domain("emissionStopTime", "Time after no more new particles are emitted", emissionStopTime);
    w.domain("emissionLifeTime", "Lifetime of particle emitter", emissionLifeTime);
    w.domain("emissionPosition", "Pivot point for the emissions", emissionPosition);

    w.section("-- Particle properties --", false);
    w.domain("particleLifeTime", "Particle life time in seconds", particleLifeTime);
    w.word("particleAlignedToUserNormal",
           "If true then particles are aligned by user normal specified by the application instead of the camera",
           particleAlignedToUserNormal ? "true" : "false");
    w.vector("particleUserNormal",
             "If particle is aligned to user normal, this is the default value if normal is not specified by the "
             "application",
             particleUserNormal);
    w.word("particleUpdateAlways",
           "If true then particles are updated even though they are not visible. Note: Normally this should be set "
           "to false",
           particleUpdateAlways ? "true" : "false");
    w.domain("particleStartPosition", "Volume in which the particles are born", particleStartPosition);
    w.domain("particleStartVelocity",
             "Domain for velocity vector values. This works the same way as with position, but instead of "
             "randomizing initial positions for the particles this time velocity vectors are randomized so that the "
             "length and direction of the velocity is randomized from the specified domain when the velocity vector "
             "is considered to start at origin.",
             particleStartVelocity);
    w.domain("particleStartSize", "Start size of particle", particleStartSize);
    w.domain("particleEndSize", "Life time end size of particle", particleEndSize);
    w.domain("particleStartAlpha", "Start opacity of particle", particleStartAlpha);
    w.domain("particleEndAlpha", "End opacity of particle", particleEndAlpha);
    w.domain("particleStartColor", "Start color (R,G,B in range 0-1) of particle", particleStartColor);
    w.domain("particleEndColor", "End color (R,G,B in range 0-1) of particle", particleEndColor);
    w.domain("particleSpriteElasticity",
             "Particle sprite elasticity wrt particle velocity, set Constant(0) to disable (note that elasticity and "
             "rotation are mutually exclusive)",
             particleSpriteElasticity);
    w.domain("particleSpriteRotation",
             "Particle sprite initial rotation (degrees) (note that elasticity and rotation are mutually exclusive)",
             particleSpriteRotation);
    w.domain("particleSpriteStartRotationSpeed", "Particle sprite initial rotation speed (degrees/sec)",
             particleSpriteStartRotationSpeed);
    w.domain("particleSpriteEndRotationSpeed", "Particle sprite end rotation speed (degrees/sec)",
             particleSpriteEndRotationSpeed);

    w.section("-- Particle bitmap animation --", false);
    w.word("textureView",
           "View mode: CAMERAUP, WORLDUP. View mode defines are particles rotated when camera rotates along Z-axis. "
           "If view mode is WORLDUP, then particle 'up' direction is the same as world Y-axis. If view mode is "
           "CAMERAUP, then particle 'up' direction is the same as camera Y-axis. Note: View mode does not affect if "
           "ParticleSpriteElasticity is set as it particle sprite elasticity defines the 'up' direction based on "
           "particle velocity",
           viewTypeName(textureView));
    // Names are written as they are; an empty name leaves nothing after the equals sign, which
    // Reader::text rejects when read back.
    w.word("textureName", "Texture bitmap file name", textureName.c_str());
    w.word("textureAnimation",
           "Method of selecting which frame to display: LOOP plays back animation in Constant frame rate "
           "(TextureFramerate). LIFE starts from first frame and gradually animates until end-of-life. RANDOM "
           "selects random frame in interval defined by TextureFramerate",
           animationTypeName(textureAnimation));
    w.word("shaderName", "Shader name used to render particles", shaderName.c_str());
    w.number("textureFrameRate", "Playback rate if TextureAnimation is LOOP", textureFrameRate);
    w.integer("textureFrames", "Number of frames embedded to texture (nxn grid)", textureFrames);

    w.section("-- Forces affecting particles --", false);
    w.number("gravity", "Gravity affecting particles (m/s^2)", gravity);
    w.vector("wind", "Wind affecting particles (m/s)", wind);
    return w.text;
}

void Description::write(io::OutputStream& out) const
{
    // The full text is built first, then written in one call using its byte length.
    const lang::String text = toText();
    out.write(text.c_str(), text.length());
}

} // hgr
