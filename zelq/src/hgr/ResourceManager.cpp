/*
 * Keeps one process-wide resource manager behind a pointer in global storage. getCurrent creates a
 * DefaultResourceManager for the given context when none is set.
 */
#include <hgr/DefaultResourceManager>
#include <hgr/ResourceManager>
#include <lang/GlobalStorage>

namespace hgr
{

ResourceManager* ResourceManager::current()
{
    lang::Ptr<lang::Object>* held = lang::GlobalStorage::sm_instance.m_resourceManager;
    return held ? static_cast<ResourceManager*>(held->ptr()) : nullptr;
}

ResourceManager* ResourceManager::getCurrent(gr::Context* context)
{
    if (!current())
        setCurrent(new DefaultResourceManager(context));
    return current();
}

void ResourceManager::setCurrent(ResourceManager* manager)
{
    lang::Ptr<lang::Object>*& held = lang::GlobalStorage::sm_instance.m_resourceManager;
    if (!manager)
    {
        // Detached first: a manager's destructor may ask for the current one.
        lang::Ptr<lang::Object>* old = held;
        held = nullptr;
        delete old;
        return;
    }
    // The holder is allocated on first use and reused for every later manager.
    if (!held)
        held = new lang::Ptr<lang::Object>();
    *held = manager;
}

} // hgr
