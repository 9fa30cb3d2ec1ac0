/*
 * Caches graphics resources by name on top of a graphics context, while shaders go straight to the
 * context. Textures live in a table that also remembers the file each was loaded from, and cube
 * textures and particle-system prototypes have tables of their own. Callers receive shared
 * textures and fresh particle-system copies. releaseUnused later drops entries that nothing
 * outside the manager still holds, and reports the texture memory given back.
 */
#include <hgr/DefaultResourceManager>
#include <io/PathName>
#include <lang/Array>

namespace hgr
{

DefaultResourceManager::DefaultResourceManager(gr::Context* context) : m_context(context)
{
}

DefaultResourceManager::~DefaultResourceManager()
{
}

lang::Ptr<gr::Shader> DefaultResourceManager::getShader(const lang::String& name, int flags)
{
    // Not cached here: each call asks the context.
    return m_context->createShader(name, flags);
}

lang::String DefaultResourceManager::textureFileName(const lang::String& name) const
{
    // With no extension configured, the name is used as given.
    if (m_textureExtension.empty())
        return name;
    // The extension of the last path component, whatever its length.
    const int dot = name.lastIndexOf('.');
    // A dot inside a directory name is not an extension: in "dir.x/file" the dot (3) lies before
    // the slash (5), so the name is kept; otherwise "a/b.tga" with extension "dds" becomes
    // "a/b.dds".
    if (dot < 0 || dot < name.lastIndexOf('/'))
        return name;
    const lang::String extension = m_textureExtension.startsWith(".") ? m_textureExtension : "." + m_textureExtension;
    return name.substring(0, dot) + extension;
}

lang::Ptr<gr::Texture> DefaultResourceManager::getTexture(const lang::String& name)
{
    // An entry whose texture is null counts as absent and is loaded again.
    if (const TextureResource* entry = m_textures.getPointer(name))
    {
        if (entry->texture)
            return entry->texture;
    }
    // Any exception from this first load, under the name as given, is swallowed so that the
    // normalised retry below runs.
    try
    {
        TextureResource loaded;
        loaded.texture = m_context->loadTexture(textureFileName(name));
        loaded.fileName = name;
        m_textures.put(name, loaded);
        return loaded.texture;
    }
    catch (...)
    {
    }

    // Once more under the normalised name; this failure reaches the caller and leaves the
    // table as it was.
    const lang::String normalised(io::PathName(name).toString());
    lang::String fileName = name;
    // A normalised entry may carry the file name an earlier load used, and that name then replaces
    // the requested one.
    if (const TextureResource* entry = m_textures.getPointer(normalised))
    {
        if (entry->texture)
            return entry->texture;
        if (!entry->fileName.empty())
            fileName = entry->fileName;
    }
    TextureResource loaded;
    loaded.texture = m_context->loadTexture(textureFileName(fileName));
    loaded.fileName = fileName;
    m_textures.put(normalised, loaded);
    return loaded.texture;
}

lang::Ptr<gr::Texture> DefaultResourceManager::getCubeTexture(const lang::String& name)
{
    // Each name gets one cube texture, created on its first request and shared after that.
    if (m_cubeTextures.containsKey(name))
        return m_cubeTextures.get(name);
    lang::Ptr<gr::Texture> texture = m_context->createCubeTexture(0, 0, 0);
    m_cubeTextures.put(name, texture);
    return texture;
}

lang::Ptr<ParticleSystem> DefaultResourceManager::getParticleSystem(const lang::String& name,
                                                                     const lang::String& textureDirectory,
                                                                     const lang::String& shaderDirectory)
{
    // The prototype reads its file once per name; later requests only copy it.
    lang::Ptr<ParticleSystem> kept = m_particleSystems.get(name);
    if (!kept)
    {
        kept = new ParticleSystem(m_context, name, this, textureDirectory, shaderDirectory);
        m_particleSystems.put(name, kept);
    }
    // The kept system stays untouched: its reference count tells releaseUnused whether a
    // copy still uses the description.
    return new ParticleSystem(*kept);
}

int DefaultResourceManager::releaseUnused()
{
    // Keys first, removal after: a table is never changed while it is iterated.
    lang::Array<lang::String> unused;
    for (lang::HashtableIterator<lang::String, lang::Ptr<ParticleSystem>, lang::Hash<lang::String>> it(
             m_particleSystems);
         it; it.next())
    {
        // A prototype counts as unused when the table holds its only reference and it holds the
        // only reference to its description, so no copy is alive.
        if (it.value() && it.value()->references() == 1 && it.value()->description()->references() == 1)
            unused.add(it.key());
    }
    for (int i = 0; i < unused.size(); ++i)
        m_particleSystems.remove(unused[i]);

    // Particle systems go first, so a texture whose last other holder was a dropped description
    // can be freed in this same call.
    unused.clear();
    for (lang::HashtableIterator<lang::String, TextureResource, lang::Hash<lang::String>> it(m_textures); it; it.next())
    {
        const gr::Texture* texture = it.value().texture.ptr();
        if (texture && texture->references() == 1)
            unused.add(it.key());
    }
    int freed = 0;
    for (int i = 0; i < unused.size(); ++i)
    {
        TextureResource* entry = m_textures.getPointer(unused[i]);
        const gr::Texture& texture = *entry->texture;
        // The size is an estimate: 256×256 at 32 bits per pixel counts as 262144 bytes. Removed
        // particle systems add nothing to the total.
        freed += texture.width() * texture.height() * texture.format().bitsPerPixel() / 8;
        m_textures.remove(unused[i]);
    }
    return freed;
}

bool DefaultResourceManager::hasTexture(const lang::String& name) const
{
    // Checks both keys that getTexture may have stored under: the name as given and its normalised
    // form.
    return m_textures.containsKey(name) || m_textures.containsKey(lang::String(io::PathName(name).toString()));
}

} // hgr
