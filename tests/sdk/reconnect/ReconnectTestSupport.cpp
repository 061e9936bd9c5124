/*
 * Gives the reconnection tests their waits, their recorded reports and a fixture that feeds
 * made-up drives to the poll thread. The fixture first registers its window as a listener; hold
 * then queues an arrival, waits for its connected message and returns the device object. Triggers
 * and reports are signalled through manual-reset events, so a test may start waiting after they
 * were set. At the end the fixture lets reconnections finish before it queues the removals of the
 * held drives and destroys the window.
 */
#include "ReconnectTestSupport.h"

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DevicePollImpl.h"
#include "SDKUtils.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "VEXSDK.h"

namespace rtest {

Probe::Probe() : started(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Probe::~Probe() {
    CloseHandle(started);
}

bool Probe::waitDeleted(DWORD ms) const {
    const DWORD start = GetTickCount();
    while (deleted.load() == 0) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        if (GetTickCount() - start > ms) return false;
        Sleep(10);
    }
    return true;
}

RecordingCallback::RecordingCallback() : m_reported(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RecordingCallback::~RecordingCallback() {
    CloseHandle(m_reported);
}

void RecordingCallback::onDone(vorn::STATUS value) {
    status = value;
    thread = GetCurrentThreadId();
    ++done;
    // Set last, so a test released by waitReport finds the count and the status already written.
    SetEvent(m_reported);
}

void RecordingCallback::onError(vorn::STATUS value, const wchar_t* message) {
    status = value;
    text = message != nullptr ? message : L"";
    thread = GetCurrentThreadId();
    ++errors;
    SetEvent(m_reported);
}

bool queueStampedArrival(const vorn::CDeviceParams& params, DWORD tick) {
    vorn::CDevicePollImpl* impl = vorn::DevicePollSingleton::Instance()->implementation();
    if (impl == nullptr) return false;
    StampedConnectEvent event(params, tick);
    impl->RegisterEvent(event);
    return true;
}

void Reconnect::SetUp() {
    vorn::addHWNDListener(m_window.get(), nullptr);
    devtest::waitForPass();
    ASSERT_NE(nullptr, vorn::CSDKUtils::getSDKWindow());
}

void Reconnect::TearDown() {
    EXPECT_TRUE(waitIdle());
    for (const vorn::CDeviceParams& params : m_held) devtest::queueRemoval(params);
    devtest::waitForQueue();
    m_window.destroy();
}

vorn::CDeviceParams Reconnect::recordOf(const wchar_t* serial, unsigned int letters) const {
    return devtest::record(serial, letters);
}

vorn::CUFDImpl* Reconnect::hold(const wchar_t* serial, unsigned int letters) {
    vorn::CDeviceParams params = recordOf(serial, letters);
    EXPECT_TRUE(devtest::queueArrival(params));
    m_held.push_back(params);
    const std::vector<devtest::Posted> connected = devtest::collect(m_window.get(), 1);
    EXPECT_EQ(1u, connected.size());
    // The checks above do not end the function, so an empty result must leave before connected[0]
    // is read.
    if (connected.empty()) return nullptr;
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
    return devtest::presentDevice(serial).getImpl();
}

bool Reconnect::waitIdle(DWORD ms) const {
    vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
    const DWORD start = GetTickCount();
    while (manager->pendingCount() != 0 || manager->runningCount() != 0) {
        if (GetTickCount() - start > ms) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace rtest
