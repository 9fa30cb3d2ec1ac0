/*
 * Tests lang::Object reference counting through Ptr, that a copied Object starts with no
 * references, calls and clones of bound Func1/Func3 objects, and Tuple equality. Tracked bumps a
 * caller's counter when it is destroyed, which shows exactly when Ptr deletes it.
 */
#include <lang/Func1>
#include <lang/Func3>
#include <lang/Object>
#include <lang/Ptr>
#include <lang/String>
#include <lang/Tuple>
#include <gtest/gtest.h>
#include <memory>

using lang::Ptr;

namespace
{

class Tracked : public lang::Object
{
public:
    explicit Tracked(int* destroyed) : m_destroyed(destroyed) {}
    ~Tracked() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

class Derived : public Tracked
{
public:
    using Tracked::Tracked;
};

class Recorder
{
public:
    lang::String m_log;

    void tick() { m_log.append("tick;"); }
    int joined(lang::String a, lang::String b)
    {
        m_log.append(a).append("+").append(b);
        return 0;
    }
};

} // namespace

TEST(Ptr, CountsReferencesAndDestroysAtZero)
{
    int destroyed = 0;
    Tracked* raw = new Tracked(&destroyed);
    // A new Object has no references until a Ptr takes it.
    EXPECT_EQ(0, raw->references());
    {
        Ptr<Tracked> a(raw);
        Ptr<Tracked> b = a;
        EXPECT_EQ(2, raw->references());
        b = b; // self-assignment keeps the object
        // Re-assigning the pointer that a already holds leaves the count at 2.
        a = raw;
        EXPECT_EQ(2, raw->references());
        b.reset();
        EXPECT_EQ(1, raw->references());
        // Moving hands over the reference without changing the count, and leaves the source null.
        Ptr<Tracked> moved(std::move(a));
        EXPECT_EQ(nullptr, a.ptr());
        EXPECT_EQ(1, raw->references());
        EXPECT_EQ(0, destroyed);
    }
    EXPECT_EQ(1, destroyed);

    Ptr<Derived> d = new Derived(&destroyed);
    // Converting Ptr<Derived> to Ptr<Tracked> shares one count on the same object, so only the
    // second reset destroys it.
    Ptr<Tracked> base = d;
    EXPECT_EQ(2, d->references());
    d = nullptr;
    base = nullptr;
    EXPECT_EQ(2, destroyed);
}

TEST(Object, CopiesStartWithoutReferences)
{
    int destroyed = 0;
    Ptr<Tracked> a = new Tracked(&destroyed);
    Tracked copy(*a);
    EXPECT_EQ(0, copy.references());
    // Neither copy construction nor copy assignment carries the source's count over.
    copy = *a;
    EXPECT_EQ(0, copy.references());
    EXPECT_EQ(1, a->references());
}

TEST(Func, CallsAndClonesBoundMembers)
{
    Recorder r;
    lang::Func1<void, void (Recorder::*)(), Recorder*> tick(&Recorder::tick, &r);
    lang::Func3<int, int (Recorder::*)(lang::String, lang::String), Recorder*, lang::String, lang::String> join(
        &Recorder::joined, &r, "left", "right");
    // The clone keeps the bound object and both strings, so calling it logs left+right.
    std::unique_ptr<lang::FuncBase> copy(join.clone());
    tick.call();
    copy->call();
    EXPECT_EQ("tick;left+right", r.m_log);
}

TEST(Tuple, HoldsTwoValuesInOrder)
{
    lang::Tuple<lang::String, bool> t("name", true);
    EXPECT_EQ("name", t.first);
    EXPECT_TRUE(t.second);
    EXPECT_EQ(t, (lang::Tuple<lang::String, bool>("name", true)));
    EXPECT_NE(t, (lang::Tuple<lang::String, bool>()));
}
