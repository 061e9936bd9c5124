// Window listeners: the drive messages posted to registered windows with
// 1-based ids that are never reused, filters, windows that are gone, and the
// mapping of ids back to drive handles.

#include "DeviceTestSupport.h"

#include "DeviceFilter.h"
#include "UFDImpl.h"
#include "VEXSDK.h"
#include "WMListeningMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using devtest::Posted;
using devtest::TestWindow;
using vorn::CUFD;

namespace {

// Lets a single drive through by an exact, case-sensitive match of the serial number; an empty
// handle is refused before its implementation is touched.
class SerialFilter : public vorn::CDeviceFilter {
public:
    explicit SerialFilter(const wchar_t* serial) : m_serial(serial) {}
    vorn::CDeviceFilter* clone() const override { return new SerialFilter(*this); }
    bool accept(const CUFD& device) override {
        return device.getImpl() != nullptr && device.getImpl()->serialNumber() == m_serial;
    }

private:
    std::wstring m_serial;
};

// Has no SetUp that starts the poll thread: a test that feeds drives must register a window and
// wait for a pass first. Drives are removed after each test, but the ids given to them remain, so
// tests measure ids from nextFreeId() and not from 1.
class WindowMessages : public ::testing::Test {
protected:
    void TearDown() override {
        for (const vorn::CDeviceParams& params : m_arrived) devtest::queueRemoval(params);
        devtest::waitForQueue();
    }
    // Returns the registry's own object, so that tests can compare it by address, or null when the
    // event could not be queued. Each call waits for its drive, which makes consecutive arrivals
    // reach the windows in call order.
    vorn::CUFDImpl* arrive(const wchar_t* serial, unsigned int letters) {
        vorn::CDeviceParams params = devtest::record(serial, letters);
        if (!devtest::queueArrival(params)) return nullptr;
        // Stored before the wait, so that TearDown removes the drive even if the wait times out.
        m_arrived.push_back(params);
        EXPECT_TRUE(devtest::waitForQueue()) << "arrival of " << serial;
        return devtest::presentDevice(serial).getImpl();
    }
    void leave(const wchar_t* serial) {
        // The record has no drive letters: the serial number alone must be enough to find the
        // drive.
        devtest::queueRemoval(devtest::record(serial, 0));
        EXPECT_TRUE(devtest::waitForQueue()) << "removal of " << serial;
    }
    std::vector<vorn::CDeviceParams> m_arrived;
};

TEST_F(WindowMessages, WindowRegisteredAfterTwoArrivalsGetsTwoConnectedMessages) {
    // The thread starts with the first listener; the drives arrive before the window registers.
    TestWindow starter;
    vorn::addHWNDListener(starter.get(), nullptr);
    devtest::waitForPass();
    // Taken before the arrivals, because earlier tests may have used up ids. If 1 to 5 are given,
    // this is 6 and the two drives must get 6 and 7.
    const int firstId = devtest::nextFreeId();
    vorn::CUFDImpl* a = arrive(L"WM-A", 1u << 4);
    vorn::CUFDImpl* b = arrive(L"WM-B", 1u << 5);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    const std::vector<Posted> toStarter = devtest::collect(starter.get(), 2);
    ASSERT_EQ(2u, toStarter.size());

    TestWindow window;
    // Both drives are already present, so the two messages expected here come from the
    // registration itself and not from a new arrival.
    vorn::addHWNDListener(window.get(), nullptr);
    const std::vector<Posted> posted = devtest::collect(window.get(), 2);
    ASSERT_EQ(2u, posted.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), posted[i].message);
        EXPECT_EQ(0, posted[i].lParam);
    }
    // Ids in the registry's order (serial numbers), given on first use.
    EXPECT_EQ(WPARAM(firstId), posted[0].wParam);
    EXPECT_EQ(WPARAM(firstId + 1), posted[1].wParam);
    ASSERT_NE(nullptr, vorn::getCUFDById(firstId));
    EXPECT_EQ(a, vorn::getCUFDById(firstId)->getImpl());
    EXPECT_EQ(b, vorn::getCUFDById(firstId + 1)->getImpl());
    // The starter window heard of the same drives with the same ids.
    EXPECT_EQ(posted[0].wParam, toStarter[0].wParam);
    EXPECT_EQ(posted[1].wParam, toStarter[1].wParam);
}

TEST_F(WindowMessages, RemovalAndReturnKeepTheId) {
    TestWindow window;
    vorn::addHWNDListener(window.get(), nullptr);
    devtest::waitForPass();
    vorn::CUFDImpl* c = arrive(L"WM-C", 1u << 6);
    // Takes the first connected message off the queue, so that the later collect() sees just the
    // removal and the return.
    const std::vector<Posted> connected = devtest::collect(window.get(), 1);
    ASSERT_EQ(1u, connected.size());
    const WPARAM id = connected[0].wParam;

    leave(L"WM-C");
    // The registry must hand back the same object for a returning serial number; the id stays the
    // same along with it.
    EXPECT_EQ(c, arrive(L"WM-C", 1u << 6));
    const std::vector<Posted> posted = devtest::collect(window.get(), 2);
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_DISCONNECTED), posted[0].message);
    EXPECT_EQ(id, posted[0].wParam);
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), posted[1].message);
    EXPECT_EQ(id, posted[1].wParam);
}

TEST_F(WindowMessages, UpdatesAndEventFourCarryTheirTypes) {
    TestWindow window;
    vorn::addHWNDListener(window.get(), nullptr);
    devtest::waitForPass();
    vorn::CUFDImpl* d = arrive(L"WM-D", 1u << 7);
    ASSERT_EQ(1u, devtest::collect(window.get(), 1).size());

    // Another volume of the drive: changed, update type 0.
    vorn::CDeviceParams second = devtest::record(L"WM-D", 1u << 8);
    // The serial number is already present, so this arrival counts as a change of that drive and
    // not as a second connection.
    ASSERT_TRUE(devtest::queueArrival(second));
    // The calls below deliver on the test's own thread. Without this wait they could overtake the
    // queued arrival and change the order of the messages.
    ASSERT_TRUE(devtest::waitForQueue());
    // Cross-process codes delivered by the registry.
    vorn::CDeviceRegistry* registry = vorn::DeviceRegistrySingleton::Instance();
    // The four codes give, in turn, update type 1, update type 4, the event 4 message and update
    // type 8.
    registry->handlePrivateMessage(d, 5);
    registry->handlePrivateMessage(d, 8);
    registry->handlePrivateMessage(d, 4);
    registry->handlePrivateMessage(d, 12);
    const std::vector<Posted> posted = devtest::collect(window.get(), 5);
    ASSERT_EQ(5u, posted.size());
    // The zero in the middle is not compared; the loop checks instead that all five messages carry
    // the id of the first.
    const Posted expected[] = {{vorn::WM_VEX_DEVICE_UPDATED, 0, 0},
                               {vorn::WM_VEX_DEVICE_UPDATED, 0, 1},
                               {vorn::WM_VEX_DEVICE_UPDATED, 0, 4},
                               {vorn::WM_VEX_DEVICE_EVENT4, 0, 0},
                               {vorn::WM_VEX_DEVICE_UPDATED, 0, 8}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i].message, posted[i].message) << i;
        EXPECT_EQ(expected[i].lParam, posted[i].lParam) << i;
        EXPECT_EQ(posted[0].wParam, posted[i].wParam) << i;
    }
}

TEST_F(WindowMessages, FilterRefusesForOneWindowOnly) {
    TestWindow filtered;
    TestWindow open;
    SerialFilter filter(L"WM-F");
    vorn::addHWNDListener(filtered.get(), &filter);
    vorn::addHWNDListener(open.get(), nullptr);
    devtest::waitForPass();
    const int before = devtest::nextFreeId();
    arrive(L"WM-E", 1u << 9);
    arrive(L"WM-F", 1u << 10);
    const std::vector<Posted> toOpen = devtest::collect(open.get(), 2);
    ASSERT_EQ(2u, toOpen.size());
    // Waits a fixed time rather than for one message, so that a wrongly posted second one would be
    // caught.
    const std::vector<Posted> toFiltered = devtest::collectFor(filtered.get(), 300);
    ASSERT_EQ(1u, toFiltered.size());
    // Index 1 is the second arrival, the drive the filter accepts; both windows must get the same
    // id for it.
    EXPECT_EQ(toOpen[1].wParam, toFiltered[0].wParam);
    EXPECT_EQ(devtest::presentDevice(L"WM-F"), *vorn::getCUFDById(static_cast<int>(toFiltered[0].wParam)));
    // Both drives used up an id, although one of the windows refused the first of them.
    EXPECT_EQ(before + 2, devtest::nextFreeId());
}

TEST_F(WindowMessages, SecondRegistrationOfAWindowKeepsTheFirstListenerAndFilter) {
    vorn::CWMListeningMgr* manager = vorn::WMListeningMgrSingleton::Instance();
    TestWindow window;
    const size_t before = manager->listenerCount();
    SerialFilter onlyG(L"WM-G");
    vorn::addHWNDListener(window.get(), &onlyG);
    // Has no filter. Had it replaced the first registration or added another, the drive that onlyG
    // refuses would be posted too.
    vorn::addHWNDListener(window.get(), nullptr);
    EXPECT_EQ(before + 1, manager->listenerCount());
    devtest::waitForPass();
    // The refused drive comes first, so a message for it would already be queued when the accepted
    // one arrives.
    arrive(L"WM-H", 1u << 11);
    arrive(L"WM-G", 1u << 12);
    const std::vector<Posted> posted = devtest::collectFor(window.get(), 300);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(devtest::presentDevice(L"WM-G"), *vorn::getCUFDById(static_cast<int>(posted[0].wParam)));
    vorn::removeHWNDListener(window.get());
    EXPECT_EQ(before, manager->listenerCount());
    vorn::removeHWNDListener(window.get());  // unknown now: nothing happens
    EXPECT_EQ(before, manager->listenerCount());
}

TEST_F(WindowMessages, DestroyedWindowGetsNothingButNewDrivesStillTakeIds) {
    TestWindow window;
    const HWND handle = window.get();
    vorn::addHWNDListener(handle, nullptr);
    devtest::waitForPass();
    // Called directly because window.destroy() would also remove the listener, and this test needs
    // one whose window is gone.
    DestroyWindow(handle);  // still registered
    const int next = devtest::nextFreeId();
    vorn::CUFDImpl* i = arrive(L"WM-I", 1u << 13);
    // The id is given when the drive is handled, whether or not a window is left to receive the
    // message.
    EXPECT_EQ(next + 1, devtest::nextFreeId());
    EXPECT_EQ(i, vorn::getCUFDById(next)->getImpl());
    EXPECT_TRUE(devtest::collectFor(handle, 200).empty());
    vorn::removeHWNDListener(handle);
}

// Ids start at 1, so 0 and negative values are never valid, and the next free id is unknown until
// a drive takes it.
TEST_F(WindowMessages, UnknownIdsGiveNull) {
    EXPECT_EQ(nullptr, vorn::getCUFDById(0));
    EXPECT_EQ(nullptr, vorn::getCUFDById(-1));
    EXPECT_EQ(nullptr, vorn::getCUFDById(devtest::nextFreeId()));
}

TEST(WMListeningMgrIds, IdsAreGivenOnceInOrder) {
    // A manager of its own, apart from the process-wide one, so the ids can be checked from 1.
    vorn::CWMListeningMgr manager;
    vorn::CUFDImpl a(devtest::record(L"ID-A", 0));
    vorn::CUFDImpl b(devtest::record(L"ID-B", 0));
    EXPECT_EQ(1, manager.getCUFDId(CUFD(&a)));
    EXPECT_EQ(2, manager.getCUFDId(CUFD(&b)));
    // Asking again for a known drive returns its id and uses up no new one, which is why the next
    // id below is 3.
    EXPECT_EQ(1, manager.getCUFDId(CUFD(&a)));
    // An empty handle is given an id like any other.
    EXPECT_EQ(3, manager.getCUFDId(CUFD()));
    ASSERT_NE(nullptr, manager.getCUFD(2));
    EXPECT_EQ(&b, manager.getCUFD(2)->getImpl());
    // Looking up an id that has not been given returns null; with three ids handed out, 4 is the
    // first of those.
    EXPECT_EQ(nullptr, manager.getCUFD(4));
}

}  // namespace
