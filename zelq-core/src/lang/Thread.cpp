#include <lang/Exception>
#include <lang/Thread>
#include <sched.h>
#include <unistd.h>

namespace lang
{

namespace
{

// The thread owns its copy of the work item: a detached thread may outlive its Thread.
void* runWork(void* arg)
{
    FuncBase* work = static_cast<FuncBase*>(arg);
    try
    {
        work->call();
    }
    catch (...)
    {
        // Nothing escapes a worker; work items report through shared state.
    }
    delete work;
    return nullptr;
}

} // namespace

Thread::Thread(const FuncBase& work, bool joinOnDestruction) : m_thread(), m_join(joinOnDestruction)
{
    FuncBase* copy = work.clone();
    if (pthread_create(&m_thread, nullptr, runWork, copy) != 0)
    {
        delete copy;
        throw Exception(Format("Creating thread failed"));
    }
}

Thread::~Thread()
{
    if (m_join)
        pthread_join(m_thread, nullptr);
    else
        pthread_detach(m_thread);
}

void Thread::sleep(int milliseconds)
{
    // usleep is only specified below one second, so longer waits go in steps.
    while (milliseconds > 1000)
    {
        usleep(1000000);
        milliseconds -= 1000;
    }
    if (milliseconds > 0)
        usleep(useconds_t(milliseconds) * 1000u);
}

void Thread::yield()
{
    sched_yield();
}

} // lang
