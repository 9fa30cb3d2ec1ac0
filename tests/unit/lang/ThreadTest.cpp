/*
 * Tests Thread, which runs its own clone of a FuncBase work item, and the recursive Mutex. Probe
 * counts live copies and calls and can throw three kinds of exception. The tests use these counts
 * to check that the thread's copy is gone after the join and that no exception escapes the thread.
 * Other runs a tryLock on a separate joined thread to see the lock from outside its owner. waitFor
 * polls a condition for about five seconds.
 */
#include <lang/Exception>
#include <lang/Func1>
#include <lang/Mutex>
#include <lang/Thread>
#include <lang/ThreadInterruptedException>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>

using lang::Mutex;
using lang::Thread;

namespace
{

// Work item that counts its copies and calls, and optionally throws.
class Probe : public lang::FuncBase
{
public:
    // Live Probes: the original plus any clone a thread still holds.
    static std::atomic<int> s_alive;
    static std::atomic<int> s_calls;

    explicit Probe(int throwKind) : m_throwKind(throwKind) { ++s_alive; }
    Probe(const Probe& other) : lang::FuncBase(other), m_throwKind(other.m_throwKind) { ++s_alive; }
    ~Probe() override { --s_alive; }

    // Kinds 1, 2 and 3 throw an interruption, a library exception and a plain int; kind 0 returns
    // normally.
    void call() override
    {
        ++s_calls;
        if (m_throwKind == 1)
            throw lang::ThreadInterruptedException();
        if (m_throwKind == 2)
            throw lang::Exception(lang::Format("worker failed"));
        if (m_throwKind == 3)
            throw 42;
    }
    FuncBase* clone() const override { return new Probe(*this); }

private:
    int m_throwKind;
};

std::atomic<int> Probe::s_alive{0};
std::atomic<int> Probe::s_calls{0};

// Runs a Mutex operation on another thread and reports its result.
class Other
{
public:
    explicit Other(Mutex m) : m_mutex(m) {}

    bool tryLockOnce()
    {
        {
            // The scope ends the joined thread before m_result is read, so probe has finished
            // writing it.
            Thread t(lang::Func1<void, void (Other::*)(), Other*>(&Other::probe, this), true);
        }
        return m_result;
    }

private:
    Mutex m_mutex;
    bool m_result = false;

    void probe()
    {
        m_result = m_mutex.tryLock();
        // Unlocking after a successful try leaves the mutex as it was for the owner's next checks.
        if (m_result)
            m_mutex.unlock();
    }
};

template <class Pred>
bool waitFor(Pred done)
{
    // Polls once a millisecond for at most 5000 tries, then checks one last time.
    for (int i = 0; i < 5000 && !done(); ++i)
        Thread::sleep(1);
    return done();
}

} // namespace

TEST(Thread, RunsItsOwnCopyAndSwallowsEveryException)
{
    Probe::s_calls = 0;
    for (int kind = 0; kind < 4; ++kind)
    {
        Probe work(kind);
        {
            Thread t(work, true);
        }
        EXPECT_EQ(1, Probe::s_alive) << "kind " << kind; // the clone is gone after the join
    }
    // One call per kind, counting the three that throw.
    EXPECT_EQ(4, Probe::s_calls);
}

TEST(Thread, DetachedThreadRunsOnAfterItsObject)
{
    Probe::s_calls = 0;
    {
        Probe work(0);
        // The thread is not joined, so it may still run after this scope; waitFor waits for its
        // call and the deletion of its clone.
        lang::Ptr<Thread> t = new Thread(work, false);
    }
    EXPECT_TRUE(waitFor([] { return Probe::s_calls == 1 && Probe::s_alive == 0; }));
}

TEST(Thread, SleepLastsAtLeastTheRequestedTime)
{
    const auto start = std::chrono::steady_clock::now();
    Thread::sleep(1500);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    Thread::yield();
}

TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    Mutex m;
    Other other(m);
    EXPECT_TRUE(other.tryLockOnce());

    m.lock();
    EXPECT_TRUE(m.tryLock()); // the owner may lock again
    m.unlock();
    EXPECT_FALSE(other.tryLockOnce()); // still held once
    m.unlock();
    EXPECT_TRUE(other.tryLockOnce());

    Mutex copy = m; // copies share the lock
    {
        // The lock is held through the copy only while this scope lasts.
        lang::MutexLock hold(copy);
        EXPECT_FALSE(other.tryLockOnce());
    }
    EXPECT_TRUE(other.tryLockOnce());
}
