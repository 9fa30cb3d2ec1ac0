/*
 * Simulates a resource policy: each ResourceSet registers itself in a static list, and acquire
 * answers later with a grant or a denial taken from a global flag. A set moves from IDLE to
 * ACQUIRING, then to GRANTED or back to IDLE; lose and revokeAll take granted sets back to IDLE.
 */
#include <ResourcePolicy/ResourceSet>
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace ResourcePolicy
{

namespace
{

bool s_granting = true;
int s_acquireRequests = 0;
std::vector<ResourceSet*> s_sets;

} // namespace

ResourceSet::ResourceSet(const QString& applicationClass)
    : m_class(applicationClass), m_state(IDLE), m_receiver(new QObject)
{
    s_sets.push_back(this);
}

ResourceSet::~ResourceSet()
{
    s_sets.erase(std::remove(s_sets.begin(), s_sets.end(), this), s_sets.end());
}

void ResourceSet::addResourceObject(Resource* resource)
{
    m_resources.emplace_back(resource);
}

bool ResourceSet::update()
{
    return true;
}

void ResourceSet::post(std::function<void()> answer)
{
    // With an application object the answer is queued for the event loop; without one it runs
    // inside acquire, before acquire returns.
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(m_receiver.get(), std::move(answer), Qt::QueuedConnection);
    else
        answer();
}

bool ResourceSet::acquire()
{
    if (m_state != IDLE)
        return true;
    ++s_acquireRequests;
    m_state = ACQUIRING;
    // The grant is fixed when acquire is called; a later setGranting does not change an answer
    // already posted.
    const bool grant = s_granting;
    post([this, grant] { answer(grant); });
    return true;
}

void ResourceSet::answer(bool grant)
{
    if (m_state != ACQUIRING)
        return; // released meanwhile
    if (grant)
    {
        m_state = GRANTED;
        QList<ResourceType> granted;
        for (const std::unique_ptr<Resource>& r : m_resources)
            granted.append(r->type());
        if (onGranted)
            onGranted(granted);
    }
    else
    {
        m_state = IDLE;
        if (onDenied)
            onDenied();
    }
}

bool ResourceSet::release()
{
    m_state = IDLE;
    return true;
}

void ResourceSet::lose()
{
    if (m_state != GRANTED)
        return;
    m_state = IDLE;
    if (onLost)
        onLost();
}

void ResourceSet::setGranting(bool grant)
{
    s_granting = grant;
}

int ResourceSet::revokeAll()
{
    int count = 0;
    for (ResourceSet* set : s_sets)
    {
        if (set->m_state != GRANTED)
            continue;
        ++count;
        // The count covers sets granted now; lose checks the state again when it runs, so a set
        // released in between gets no onLost.
        set->post([set] { set->lose(); });
    }
    return count;
}

int ResourceSet::acquireRequests()
{
    return s_acquireRequests;
}

} // ResourcePolicy
