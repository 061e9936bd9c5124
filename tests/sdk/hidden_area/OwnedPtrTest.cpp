// The owning pointer: ownership moves on copy and assignment, the same object
// held twice is deleted once, and a held buffer is freed as an array.

#include "OwnedPtr.h"

#include <gtest/gtest.h>

namespace {

using vorn::TOwnedPtr;

struct Counted {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    virtual ~Counted() { ++*m_deaths; }
    int* m_deaths;
};

struct Derived : Counted {
    Derived(int* deaths, int* derivedDeaths) : Counted(deaths), m_derivedDeaths(derivedDeaths) {}
    ~Derived() override { ++*m_derivedDeaths; }
    int* m_derivedDeaths;
};

TEST(OwnedPtr, DestructorDeletesOnlyWhatItOwns) {
    int deaths = 0;
    Counted kept(&deaths);
    { TOwnedPtr<Counted> borrowed(&kept, false); }
    EXPECT_EQ(0, deaths);
    int derivedDeaths = 0;
    { TOwnedPtr<Counted> owned(new Derived(&deaths, &derivedDeaths)); }
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(1, derivedDeaths);  // through the virtual destructor
}

TEST(OwnedPtr, CopyMovesTheOwnershipAndTheSourceKeepsItsPointer) {
    int deaths = 0;
    TOwnedPtr<Counted> source(new Counted(&deaths));
    Counted* object = source.get();
    {
        TOwnedPtr<Counted> copy(source);
        EXPECT_TRUE(copy.owns());
        EXPECT_FALSE(source.owns());
        EXPECT_EQ(object, source.get());
        EXPECT_EQ(object, copy.get());
    }
    EXPECT_EQ(1, deaths);
}

TEST(OwnedPtr, AssignmentCases) {
    int deaths = 0;
    // Different objects: the held one goes, the other's flag is taken.
    TOwnedPtr<Counted> holder(new Counted(&deaths));
    TOwnedPtr<Counted> other(new Counted(&deaths));
    Counted* second = other.get();
    holder = other;
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(second, holder.get());
    EXPECT_TRUE(holder.owns());
    EXPECT_FALSE(other.owns());

    // The same object: the holder owns when either did, and it is kept.
    TOwnedPtr<Counted> alias(second, false);
    alias = holder;
    EXPECT_EQ(1, deaths);
    EXPECT_TRUE(alias.owns());
    EXPECT_FALSE(holder.owns());

    // Assigning a holder to itself changes nothing.
    TOwnedPtr<Counted>& self = alias;
    alias = self;
    EXPECT_TRUE(alias.owns());
    EXPECT_EQ(1, deaths);

    // A borrowed object is not deleted when replaced.
    Counted stack(&deaths);
    TOwnedPtr<Counted> borrowed(&stack, false);
    borrowed = alias;
    EXPECT_EQ(1, deaths);
    EXPECT_TRUE(borrowed.owns());
    alias.reset();
    EXPECT_EQ(1, deaths);
    borrowed.reset();
    EXPECT_EQ(2, deaths);
}

TEST(OwnedPtr, ReleaseGivesTheObjectUp) {
    int deaths = 0;
    Counted* object = nullptr;
    {
        TOwnedPtr<Counted> holder(new Counted(&deaths));
        object = holder.release();
        EXPECT_EQ(nullptr, holder.get());
        EXPECT_FALSE(holder.owns());
    }
    EXPECT_EQ(0, deaths);
    delete object;
    EXPECT_EQ(1, deaths);
}

struct Item {
    ~Item() { ++s_deaths; }
    static int s_deaths;
};
int Item::s_deaths = 0;

TEST(OwnedPtr, BufferIsFreedAsAnArray) {
    Item::s_deaths = 0;
    {
        TOwnedPtr<Item[]> items(new Item[3]);
        TOwnedPtr<Item[]> other(items);  // the copy owns now
        EXPECT_FALSE(items.owns());
        EXPECT_EQ(&items[2], &other[2]);
    }
    EXPECT_EQ(3, Item::s_deaths);  // every element destroyed: freed as an array
}

}  // namespace
