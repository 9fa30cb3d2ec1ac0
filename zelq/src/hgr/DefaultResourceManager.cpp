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
    return m_context->createShader(name, flags);
}

lang::String DefaultResourceManager::textureFileName(const lang::String& name) const
{
    if (m_textureExtension.empty() || name.length() <= 4)
        return name;
    return name.substring(0, name.length() - 4) + m_textureExtension;
}

lang::Ptr<gr::Texture> DefaultResourceManager::getTexture(const lang::String& name)
{
    if (!m_textures.containsKey(name))
        m_textures.put(name, TextureResource());
    TextureResource* entry = m_textures.getPointer(name);
    if (entry->texture)
        return entry->texture;
    try
    {
        lang::Ptr<gr::Texture> texture = m_context->loadTexture(textureFileName(name));
        // The table may have grown while loading: look the entry up again.
        m_textures.getPointer(name)->texture = texture;
        return texture;
    }
    catch (...)
    {
    }

    // Once more under the normalised name; this failure reaches the caller.
    const lang::String normalised(io::PathName(name).toString());
    if (!m_textures.containsKey(normalised))
        m_textures.put(normalised, TextureResource());
    entry = m_textures.getPointer(normalised);
    if (entry->texture)
        return entry->texture;
    if (entry->fileName.empty())
        entry->fileName = name;
    const lang::String fileName = entry->fileName;
    lang::Ptr<gr::Texture> texture = m_context->loadTexture(textureFileName(fileName));
    m_textures.getPointer(normalised)->texture = texture;
    return texture;
}

lang::Ptr<gr::Texture> DefaultResourceManager::getCubeTexture(const lang::String& name)
{
    if (m_cubeTextures.containsKey(name))
        return m_cubeTextures.get(name);
    lang::Ptr<gr::Texture> texture = m_context->createCubeTexture(0, 0, 0);
    m_cubeTextures.put(name, texture);
    return texture;
}

int DefaultResourceManager::releaseUnused()
{
    lang::Array<lang::String> unused;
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
        freed += texture.width() * texture.height() * texture.format().bitsPerPixel() / 8;
        m_textures.remove(unused[i]);
    }
    return freed;
}

bool DefaultResourceManager::hasTexture(const lang::String& name) const
{
    return m_textures.containsKey(name) || m_textures.containsKey(lang::String(io::PathName(name).toString()));
}

} // hgr
