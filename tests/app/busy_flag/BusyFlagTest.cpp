// The busy flag: set and cleared directly and by its scope (also when the
// scope is left by an exception), and read by another thread while one
// thread holds the scope.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "BusyFlag.h"

namespace {

TEST(BusyFlag, StartsClearAndFollowsSet) {
    CBusyFlag flag;
    EXPECT_FALSE(flag.IsBusy());
    flag.Set(TRUE);
    EXPECT_TRUE(flag.IsBusy());
    flag.Set(TRUE);
    EXPECT_TRUE(flag.IsBusy());
    flag.Set(FALSE);
    EXPECT_FALSE(flag.IsBusy());
}

TEST(BusyFlag, ScopeSetsItForItsLifeAndClearsItAfterAnException) {
    CBusyFlag flag;
    {
        CBusyFlagScope scope(flag);
        EXPECT_TRUE(flag.IsBusy());
    }
    EXPECT_FALSE(flag.IsBusy());
    try {
        CBusyFlagScope scope(flag);
        EXPECT_TRUE(flag.IsBusy());
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag.IsBusy());
}

struct Handshake {
    CBusyFlag* flag;
    HANDLE set;      // the owner holds the scope
    HANDLE readSet;  // the reader has read it
    HANDLE cleared;  // the owner's scope ended
    BOOL seenWhileSet = FALSE;
    BOOL seenAfter = TRUE;
};

DWORD WINAPI Reader(LPVOID parameter) {
    Handshake* h = static_cast<Handshake*>(parameter);
    if (WaitForSingleObject(h->set, 30000) != WAIT_OBJECT_0) return 1;
    h->seenWhileSet = h->flag->IsBusy();
    SetEvent(h->readSet);
    if (WaitForSingleObject(h->cleared, 30000) != WAIT_OBJECT_0) return 2;
    h->seenAfter = h->flag->IsBusy();
    return 0;
}

TEST(BusyFlag, AnotherThreadSeesTheScopesValue) {
    CBusyFlag flag;
    Handshake h;
    h.flag = &flag;
    h.set = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    h.readSet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    h.cleared = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Reader, &h, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    {
        CBusyFlagScope scope(flag);
        SetEvent(h.set);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h.readSet, 30000));
    }
    SetEvent(h.cleared);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000));
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(h.seenWhileSet);
    EXPECT_FALSE(h.seenAfter);
    CloseHandle(thread);
    CloseHandle(h.set);
    CloseHandle(h.readSet);
    CloseHandle(h.cleared);
}

}  // namespace
