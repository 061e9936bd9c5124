/*
 * Exercises vorn::CEvent on real Windows events: start state, manual and automatic reset,
 * time-outs, a set from another thread, sharing by name and a failed creation. A wait of 0 ms
 * serves as a probe of the state. On an auto-reset event a successful probe also uses up the
 * signal, so the order of the expectations matters there.
 */
#include "Event.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The process id keeps two runs at the same time from meeting in one named system object.
std::wstring uniqueName(const wchar_t* what) {
    return std::wstring(L"qh_runtime_threads_event_") + what + L"_" + std::to_wstring(GetCurrentProcessId());
}

TEST(Event, InitialState) {
    vorn::CEvent reset(true, false);
    vorn::CEvent signalled(true, true);
    ASSERT_TRUE(reset.isValid());
    EXPECT_FALSE(reset.wait(0));
    EXPECT_TRUE(signalled.wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    vorn::CEvent event(true, false);
    EXPECT_TRUE(event.set());
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.waitForever());
    EXPECT_TRUE(event.reset());
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, AutoResetReleasesOneWait) {
    vorn::CEvent event(false, true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
    EXPECT_TRUE(event.set());
    EXPECT_TRUE(event.waitForever());
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, WaitTimesOutOnAResetEvent) {
    vorn::CEvent event(true, false);
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.wait(50));
}

DWORD WINAPI setLater(LPVOID parameter) {
    Sleep(50);
    static_cast<vorn::CEvent*>(parameter)->set();
    return 0;
}

TEST(Event, SetFromAnotherThreadEndsTheWait) {
    vorn::CEvent event(false, false);
    HANDLE thread = CreateThread(nullptr, 0, &setLater, &event, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(event.waitForever());
    // The thread holds the address of the local event and may still be inside set() when the wait
    // returns, so it has to end before the event goes out of scope.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST(Event, ObjectsOfOneNameShareTheSystemEvent) {
    std::wstring name = uniqueName(L"shared");
    vorn::CEvent first(true, false, name.c_str());
    vorn::CEvent second(true, false, name.c_str());
    EXPECT_NE(first.getHandle(), second.getHandle());
    EXPECT_TRUE(first.set());
    EXPECT_TRUE(second.wait(0));
    EXPECT_TRUE(second.reset());
    EXPECT_FALSE(first.wait(0));
}

TEST(Event, WithoutSystemObjectEveryCallFails) {
    // The name belongs to a mutex: the event cannot be created.
    std::wstring name = uniqueName(L"taken_by_mutex");
    // Windows keeps events and mutexes in one namespace, so this handle must be open before the
    // event's constructor runs.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, mutex);
    vorn::CEvent event(true, true, name.c_str());
    EXPECT_FALSE(event.isValid());
    EXPECT_EQ(nullptr, event.getHandle());
    EXPECT_FALSE(event.set());
    EXPECT_FALSE(event.reset());
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.waitForever());
    CloseHandle(mutex);
}

}  // namespace
