// Drive ids across the SDK's last release and a new start: the ids stay
// taken, the handles stored under them are emptied, and a drive object made
// later (even at the same address) gets a new id. An id that cannot be stored
// is never handed out: this program replaces the allocation functions so that
// a thread can make the id table's allocations fail.

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "LogHandler.h"
#include "DeviceTestSupport.h"
#include "SDK.h"
#include "UFDImpl.h"
#include "WMListeningMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

namespace {

// The thread whose allocations of the size fail; 0 none.
std::atomic<DWORD> g_failingThread{0};
std::atomic<std::size_t> g_failingSize{0};

}  // namespace

void* operator new(std::size_t size) {
    if (g_failingThread.load() == GetCurrentThreadId() && size == g_failingSize.load()) throw std::bad_alloc();
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

using devtest::Posted;
using devtest::TestWindow;
using vorn::CUFD;

namespace {

void startSdk() {
    devtest::useOwnSimulatorRoot();
    ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
    // Shorter passes than the 250 ms of a real process keep the waits short.
    vorn::DevicePollSingleton::Instance()->setInterval(50);
}

// The id of the drive's arrival as the window hears it; 0 when no message
// came, -1 when the arrival was not handled.
int arrivalId(HWND window, const vorn::CDeviceParams& params) {
    // Generous bounds: the machine may be loaded, and the waits end with the message.
    if (!devtest::queueArrival(params) || !devtest::waitForQueue(30000)) return -1;
    const std::vector<Posted> posted = devtest::collect(window, 1, 30000);
    if (posted.size() != 1 || posted[0].message != UINT(vorn::WM_VEX_DEVICE_CONNECTED)) return 0;
    return static_cast<int>(posted[0].wParam);
}

TEST(DeviceIds, StaleIdAfterFiniAndInit) {
    startSdk();
    const vorn::CDeviceParams params = devtest::record(L"IDS-A", 1u << 7);
    int first = 0;
    {
        TestWindow window;
        vorn::addHWNDListener(window.get(), nullptr);
        devtest::waitForPass();
        const int expected = devtest::nextFreeId();
        first = arrivalId(window.get(), params);
        ASSERT_EQ(expected, first);
    }
    CUFD* stored = vorn::getCUFDById(first);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(vorn::kStatusOk, stored->getStatus());

    vorn::SDK::fini();
    // The same stored handle, emptied: every call answers 300.
    ASSERT_EQ(stored, vorn::getCUFDById(first));
    EXPECT_TRUE(stored->isEmpty());
    EXPECT_EQ(vorn::kStatusNotConnected, stored->getStatus());
    wchar_t text[64];
    unsigned int length = 64;
    EXPECT_EQ(vorn::kStatusNotConnected, stored->getDeviceId(text, length));
    EXPECT_EQ(64u, length);

    startSdk();
    {
        TestWindow window;
        vorn::addHWNDListener(window.get(), nullptr);
        devtest::waitForPass();
        // The drive is new to the new start: a new object and the next id.
        EXPECT_EQ(first + 1, arrivalId(window.get(), params));
        ASSERT_NE(nullptr, vorn::getCUFDById(first + 1));
        EXPECT_EQ(devtest::presentDevice(L"IDS-A"), *vorn::getCUFDById(first + 1));
        EXPECT_TRUE(vorn::getCUFDById(first)->isEmpty());
        devtest::queueRemoval(params);
        devtest::waitForQueue();
    }
    vorn::SDK::fini();
}

// The id table's entries (the standard library's tree nodes) cannot be
// allocated on this thread; the log lines' buffers still can.
class FailingIdEntries {
public:
    FailingIdEntries() {
        g_failingSize.store(sizeof(std::_Rb_tree_node<std::pair<const int, CUFD>>));
        g_failingThread.store(GetCurrentThreadId());
    }
    ~FailingIdEntries() { g_failingThread.store(0); }
};

TEST(DeviceIds, AnIdThatCannotBeStoredIsNotHandedOut) {
    // The log handler is made on its first use, with allocations of any size;
    // it must exist before the failing scope, whichever test runs first.
    ASSERT_NE(nullptr, vorn::getLogHandler());
    vorn::CWMListeningMgr manager;
    vorn::CUFDImpl first(devtest::record(L"IDS-NOMEM", 0));
    vorn::CUFDImpl second(devtest::record(L"IDS-NEXT", 0));
    const CUFD firstHandle(&first);
    const CUFD secondHandle(&second);
    {
        FailingIdEntries failing;
        EXPECT_EQ(0, manager.getCUFDId(firstHandle));
    }
    EXPECT_EQ(nullptr, manager.getCUFD(1));
    // The next drive gets the first id, and the first drive the one after.
    EXPECT_EQ(1, manager.getCUFDId(secondHandle));
    EXPECT_EQ(2, manager.getCUFDId(firstHandle));
    ASSERT_NE(nullptr, manager.getCUFD(1));
    EXPECT_EQ(&second, manager.getCUFD(1)->getImpl());
    EXPECT_EQ(&first, manager.getCUFD(2)->getImpl());
}

TEST(DeviceIds, ObjectAtTheAddressOfAReleasedOneGetsANewId) {
    vorn::CWMListeningMgr manager;
    alignas(vorn::CUFDImpl) unsigned char storage[sizeof(vorn::CUFDImpl)];
    vorn::CUFDImpl* old = new (storage) vorn::CUFDImpl(devtest::record(L"IDS-OLD", 0));
    vorn::CUFDImpl other(devtest::record(L"IDS-OTHER", 0));
    EXPECT_EQ(1, manager.getCUFDId(CUFD(old)));
    EXPECT_EQ(2, manager.getCUFDId(CUFD(&other)));

    manager.releaseDevices({old});
    old->~CUFDImpl();
    ASSERT_NE(nullptr, manager.getCUFD(1));
    EXPECT_TRUE(manager.getCUFD(1)->isEmpty());
    EXPECT_EQ(&other, manager.getCUFD(2)->getImpl());  // not released: kept

    vorn::CUFDImpl* reborn = new (storage) vorn::CUFDImpl(devtest::record(L"IDS-NEW", 0));
    ASSERT_EQ(static_cast<void*>(reborn), static_cast<void*>(storage));
    EXPECT_EQ(3, manager.getCUFDId(CUFD(reborn)));
    EXPECT_EQ(3, manager.getCUFDId(CUFD(reborn)));
    EXPECT_TRUE(manager.getCUFD(1)->isEmpty());
    reborn->~CUFDImpl();
}

}  // namespace
