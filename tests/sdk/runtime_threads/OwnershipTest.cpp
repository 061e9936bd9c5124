#include "AutoPtr.h"
#include "RegKey.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
    static int destroyed;
    ~Derived() override { ++destroyed; }
};
int Derived::destroyed = 0;

TEST(AutoPtr, DeletesThroughTheVirtualDestructor) {
    Derived::destroyed = 0;
    { vorn::TAutoPtr<Base> holder(new Derived); }
    EXPECT_EQ(1, Derived::destroyed);
    { vorn::TAutoPtr<Base> empty; }
    EXPECT_EQ(1, Derived::destroyed);
}

TEST(AutoPtr, ReleaseAndReset) {
    Derived::destroyed = 0;
    Derived* object = new Derived;
    {
        vorn::TAutoPtr<Base> holder(object);
        EXPECT_EQ(object, holder.release());
        EXPECT_EQ(nullptr, holder.get());
    }
    EXPECT_EQ(0, Derived::destroyed);
    vorn::TAutoPtr<Base> holder(object);
    holder.reset(new Derived);
    EXPECT_EQ(1, Derived::destroyed);
    holder.reset();
    EXPECT_EQ(2, Derived::destroyed);
}

TEST(OwnerPtr, DeletesOnlyWhenItOwns) {
    Derived::destroyed = 0;
    { vorn::TOwnerPtr<Base> owning(new Derived, true); }
    EXPECT_EQ(1, Derived::destroyed);
    Derived notOwned;
    {
        vorn::TOwnerPtr<Base> borrowing(&notOwned, false);
        EXPECT_FALSE(borrowing.owns());
        EXPECT_EQ(&notOwned, borrowing.get());
    }
    EXPECT_EQ(1, Derived::destroyed);
}

TEST(OwnerPtr, CopyTakesTheOwnershipAndTheSourceKeepsItsPointer) {
    Derived::destroyed = 0;
    Derived* object = new Derived;
    vorn::TOwnerPtr<Base> source(object);
    {
        vorn::TOwnerPtr<Base> copy(source);
        EXPECT_TRUE(copy.owns());
        EXPECT_FALSE(source.owns());
        EXPECT_EQ(object, source.get());
        EXPECT_EQ(object, copy.get());
    }
    EXPECT_EQ(1, Derived::destroyed);  // deleted by the copy, once
}

TEST(OwnerPtr, AssignmentDeletesWhatItOwnedAndTakesTheOwnership) {
    Derived::destroyed = 0;
    Derived* first = new Derived;
    Derived* second = new Derived;
    vorn::TOwnerPtr<Base> a(first);
    vorn::TOwnerPtr<Base> b(second);
    a = b;
    EXPECT_EQ(1, Derived::destroyed);  // first
    EXPECT_EQ(second, a.get());
    EXPECT_TRUE(a.owns());
    EXPECT_FALSE(b.owns());
    b = a;  // same object: ownership moves back
    EXPECT_TRUE(b.owns());
    EXPECT_FALSE(a.owns());
    EXPECT_EQ(1, Derived::destroyed);
    a.reset();
    EXPECT_EQ(1, Derived::destroyed);  // a did not own it
    b.reset();
    EXPECT_EQ(2, Derived::destroyed);
}

TEST(RegKey, ClosesTheKeyWhenTheScopeEnds) {
    std::wstring path = L"Software\\Quillhaven\\Tests\\RegKey" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    HKEY opened = nullptr;
    {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        vorn::CRegKey guard(key);
        opened = key;
        DWORD subkeys = 99;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(nullptr, key);
    DWORD subkeys = 0;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr));
    RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST(RegKey, CloseIsSafeOnAnEmptyVariableAndTwice) {
    HKEY key = nullptr;
    vorn::CRegKey guard(key);
    guard.Close();
    guard.Close();
    EXPECT_EQ(nullptr, key);
}

}  // namespace
