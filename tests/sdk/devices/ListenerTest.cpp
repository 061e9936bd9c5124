// Device listeners: event codes to callbacks and update types, filters, and
// registration applied by the poll thread after its next pass with the drives
// already present reported as connected.

#include "DeviceTestSupport.h"

#include "DeviceFilter.h"
#include "DeviceListener.h"
#include "DevicePoll.h"
#include "SafeLogCapture.h"
#include "ThreadMutex.h"
#include "UFDImpl.h"
#include "VEXSDK.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vorn::CDeviceListener;
using vorn::CUFD;

namespace {

// One callback as it was received. Devices are compared by address, and updateType is -1 for
// callbacks that carry no type, which keeps them distinct from an update of type 0.
struct Call {
    std::string what;
    vorn::CUFDImpl* device;
    int updateType;
    bool operator==(const Call& other) const {
        return what == other.what && device == other.device && updateType == other.updateType;
    }
};

// Callbacks run on the poll thread: the record is locked.
class RecordingListener : public CDeviceListener {
public:
    explicit RecordingListener(const vorn::CDeviceFilter* filter = nullptr) : CDeviceListener(filter) {}
    void connected(CUFD& device) override { add({"connected", device.getImpl(), -1}); }
    void disconnected(CUFD& device) override { add({"disconnected", device.getImpl(), -1}); }
    void updated(CUFD& device, int type) override { add({"updated", device.getImpl(), type}); }
    void onEvent4(CUFD& device) override { add({"event4", device.getImpl(), -1}); }

    // Returns a copy made under the lock, so a test can examine it while the poll thread goes on
    // adding calls.
    std::vector<Call> calls() {
        vorn::CThreadMutexGuard guard(m_lock);
        return m_calls;
    }
    void clear() {
        vorn::CThreadMutexGuard guard(m_lock);
        m_calls.clear();
    }
    // Waits until `count` calls arrived.
    std::vector<Call> waitFor(size_t count, DWORD timeoutMs = 30000) {
        const DWORD start = GetTickCount();
        while (calls().size() < count && GetTickCount() - start < timeoutMs) Sleep(10);
        // After a time-out this is whatever has arrived, possibly too few calls, so callers must
        // assert the size before they index. More than count can come back as well.
        return calls();
    }

private:
    void add(const Call& call) {
        vorn::CThreadMutexGuard guard(m_lock);
        m_calls.push_back(call);
    }
    vorn::CThreadMutex m_lock;
    std::vector<Call> m_calls;
};

// Accepts only the drive with the serial number.
class SerialFilter : public vorn::CDeviceFilter {
public:
    explicit SerialFilter(const wchar_t* serial) : m_serial(serial) {}
    // The copy has its own serial string and does not depend on the filter it was made from.
    vorn::CDeviceFilter* clone() const override { return new SerialFilter(*this); }
    bool accept(const CUFD& device) override {
        // An empty handle is refused, and the null test must come first because the comparison
        // dereferences the implementation.
        return device.getImpl() != nullptr && device.getImpl()->serialNumber() == m_serial;
    }

private:
    std::wstring m_serial;
};

// Pins the full table of codes 1 to 17, each giving exactly one callback. Codes 5 to 12 become an
// update of type code minus 4, so 12 gives 8; code 3 gives type 0; codes 13 to 17 fold onto types
// already used: 5, 5, 3, 4 and 5.
TEST(DeviceListenerImpl, EventCodesCallTheirCallbacks) {
    vorn::CDeviceRegistry subject;
    vorn::CUFDImpl device(devtest::record(L"SER-CODES", 1u << 4));
    struct Case {
        int code;
        Call expected;
    };
    const Case cases[] = {
        {1, {"connected", &device, -1}}, {2, {"disconnected", &device, -1}}, {3, {"updated", &device, 0}},
        {4, {"event4", &device, -1}},    {5, {"updated", &device, 1}},       {6, {"updated", &device, 2}},
        {7, {"updated", &device, 3}},    {8, {"updated", &device, 4}},       {9, {"updated", &device, 5}},
        {10, {"updated", &device, 6}},   {11, {"updated", &device, 7}},      {12, {"updated", &device, 8}},
        {13, {"updated", &device, 5}},   {14, {"updated", &device, 5}},      {15, {"updated", &device, 3}},
        {16, {"updated", &device, 4}},   {17, {"updated", &device, 5}},
    };
    RecordingListener listener;
    for (const Case& c : cases) {
        // Without this the calls of earlier codes would add up and the size check below would fail
        // from the second case on.
        listener.clear();
        CUFD handle(&device);
        int code = c.code;
        listener.impl()->notify(subject, handle, code);
        const std::vector<Call> calls = listener.calls();
        ASSERT_EQ(1u, calls.size()) << c.code;
        EXPECT_EQ(c.expected, calls[0]) << c.code;
    }
    // Codes without an update type yield 0, the same value that code 3 delivers, so a result of 0
    // does not prove that the code was an update.
    EXPECT_EQ(0, vorn::CDeviceListenerImpl::updateTypeOf(1));
    EXPECT_EQ(0, vorn::CDeviceListenerImpl::updateTypeOf(18));
}

// Tries the neighbours on both sides of the valid range, 0 and 18, and a negative code. Each must
// reach no callback and log one assertion.
TEST(DeviceListenerImpl, CodesOutsideTheRangeOnlyAssert) {
    vorn::CDeviceRegistry subject;
    vorn::CUFDImpl device(devtest::record(L"SER-RANGE", 1u << 4));
    RecordingListener listener;
    for (int code : {0, 18, -1}) {
        // Cleared for each code, so that the count of 1 below belongs to this code alone.
        devtest::SafeLogCapture::instance().clear();
        CUFD handle(&device);
        listener.impl()->notify(subject, handle, code);
        EXPECT_TRUE(listener.calls().empty()) << code;
        EXPECT_EQ(1, devtest::SafeLogCapture::instance().countOnThisThread(L"vex_assert --- [false]")) << code;
    }
}

TEST(DeviceListenerImpl, FilterRefusesOtherDrives) {
    vorn::CDeviceRegistry subject;
    vorn::CUFDImpl wanted(devtest::record(L"SER-WANTED", 1u << 4));
    vorn::CUFDImpl other(devtest::record(L"SER-OTHER", 1u << 5));
    SerialFilter filter(L"SER-WANTED");
    RecordingListener listener(&filter);
    // The refused drive goes first: had the filter let it through, it would be calls[0] and the
    // size would be 2.
    for (vorn::CUFDImpl* device : {&other, &wanted}) {
        CUFD handle(device);
        int code = 1;
        listener.impl()->notify(subject, handle, code);
    }
    const std::vector<Call> calls = listener.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(&wanted, calls[0].device);
}

// Tests against the real poll thread and the process-wide registry. SetUp guarantees a running
// thread, without which arrive() could not queue anything, and TearDown removes what the test
// brought in.
class PollRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        // The poll thread runs from the first registration on.
        RecordingListener starter;
        // This listener is destroyed when SetUp returns, yet the tests count on the thread to keep
        // running after that.
        starter.registerListener();
        ASSERT_TRUE(vorn::DevicePollSingleton::Instance()->isRunning());
        devtest::waitForPass();
    }
    void TearDown() override {
        // A drive left present would be reported as connected to the listeners of later tests. A
        // drive the test has already removed gets a second removal here.
        for (const vorn::CDeviceParams& params : m_arrived) devtest::queueRemoval(params);
        devtest::waitForQueue();
    }
    void arrive(const wchar_t* serial, unsigned int letters) {
        vorn::CDeviceParams params = devtest::record(serial, letters);
        // A failed assertion leaves only this helper, not the test, and the record is then not
        // kept for TearDown.
        ASSERT_TRUE(devtest::queueArrival(params));
        m_arrived.push_back(params);
    }
    std::vector<vorn::CDeviceParams> m_arrived;
};

TEST_F(PollRegistration, ListenerHearsOfDrivesAlreadyPresentAtTheNextPass) {
    // The drives arrive in reverse order of their serial numbers, so the checks below show that
    // the report at registration follows the serial number and not the arrival.
    arrive(L"SER-P2", 1u << 9);
    arrive(L"SER-P1", 1u << 8);
    ASSERT_TRUE(devtest::waitForQueue());
    vorn::CUFDImpl* p1 = devtest::presentDevice(L"SER-P1").getImpl();
    vorn::CUFDImpl* p2 = devtest::presentDevice(L"SER-P2").getImpl();
    ASSERT_NE(nullptr, p1);
    ASSERT_NE(nullptr, p2);

    RecordingListener listener;
    listener.registerListener();
    const std::vector<Call> first = listener.waitFor(2);
    ASSERT_EQ(2u, first.size());
    EXPECT_EQ((Call{"connected", p1, -1}), first[0]);
    EXPECT_EQ((Call{"connected", p2, -1}), first[1]);
    // Attached to every code.
    vorn::CDeviceRegistry* registry = vorn::DeviceRegistrySingleton::Instance();
    // The count must be exactly 1 for each code; 2 would mean that the listener was attached twice
    // and heard events double.
    for (int code = 1; code <= 17; ++code) EXPECT_EQ(1u, registry->countListener(listener.impl(), code)) << code;

    // Later events of the poll thread reach it too.
    ASSERT_TRUE(devtest::queueRemoval(devtest::record(L"SER-P2", 0)));
    // The first two calls are still recorded, so the wait is for a total of three and the new call
    // has index 2.
    const std::vector<Call> later = listener.waitFor(3);
    ASSERT_EQ(3u, later.size());
    EXPECT_EQ((Call{"disconnected", p2, -1}), later[2]);
}

TEST_F(PollRegistration, ListenerGoneBeforeTheNextPassIsNeverAttached) {
    arrive(L"SER-Q1", 1u << 10);
    ASSERT_TRUE(devtest::waitForQueue());
    vorn::CDevicePoll* poll = vorn::DevicePollSingleton::Instance();
    // With the thread held, no pass can attach the listener between registering and unregistering;
    // otherwise the pending count of 1 would depend on timing.
    ASSERT_TRUE(devtest::pausePoll());
    vorn::CDeviceRegistry* registry = vorn::DeviceRegistrySingleton::Instance();
    {
        RecordingListener listener;
        listener.registerListener();
        EXPECT_EQ(1u, poll->pendingListenerCount());
        listener.unregisterListener();
        EXPECT_EQ(0u, poll->pendingListenerCount());
        ASSERT_TRUE(poll->resume());
        // The listener is still alive while these passes run, so a wrong attachment would show up
        // as a call for the drive that is present.
        devtest::waitForPass();
        EXPECT_TRUE(listener.calls().empty());
        EXPECT_EQ(0u, registry->countListener(listener.impl(), 1));
    }
    poll->resume();
}

TEST_F(PollRegistration, RefusedDriveIsNotReportedAtRegistration) {
    arrive(L"SER-R1", 1u << 11);
    arrive(L"SER-R2", 1u << 12);
    ASSERT_TRUE(devtest::waitForQueue());
    SerialFilter filter(L"SER-R2");
    RecordingListener listener(&filter);
    listener.registerListener();
    // A complete pass goes by before the calls are read. Waiting for one call alone could return
    // before a wrong report of the second drive had come in.
    devtest::waitForPass();
    const std::vector<Call> calls = listener.waitFor(1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(devtest::presentDevice(L"SER-R2").getImpl(), calls[0].device);
}

TEST_F(PollRegistration, DestroyedListenerLeavesEveryList) {
    vorn::CDeviceRegistry* registry = vorn::DeviceRegistrySingleton::Instance();
    vorn::CDeviceListenerImpl* impl = nullptr;
    {
        RecordingListener listener;
        listener.registerListener();
        devtest::waitForPass();
        // Kept for the lookup after the block, where the object no longer exists. There it serves
        // as an address to count and must not be dereferenced by the test.
        impl = listener.impl();
        // Proves that the listener was attached at all; without it the zero counts below would
        // also hold for a listener that never got that far.
        EXPECT_EQ(1u, registry->countListener(impl, 17));
    }
    for (int code = 1; code <= 17; ++code) EXPECT_EQ(0u, registry->countListener(impl, code));
}

}  // namespace
