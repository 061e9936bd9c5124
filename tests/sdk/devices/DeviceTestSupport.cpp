/*
 * Feeds drive records to the running poll thread as arrival and removal events, and lets a test
 * wait until they have taken effect. The usual order is to build a record, queue it, wait for the
 * queue to drain, then look the drive up in the registry or collect the messages posted to a
 * window. Queue, pass counter and registry are reached through process-wide singletons, so a drive
 * left behind by one test is still there for the next. The waits sleep in short steps and are
 * bounded by tick counts.
 */
#include "DeviceTestSupport.h"

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DevicePollImpl.h"
#include "PlatformFactory.h"
#include "VEXSDK.h"

namespace devtest {

// The process id in the path keeps test programs that run at the same time apart. The text needs
// at most 17 + 10 characters and a terminator, well within the 64 of the buffer.
void useOwnSimulatorRoot() {
    wchar_t root[64];
    wsprintfW(root, L"C:\\qhsim-devtest-%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"QH_SIM_ROOT", root);
}

FakeTraits& fakeTraits() {
    static FakeTraits traits;
    return traits;
}

vorn::CDeviceParams record(const wchar_t* serial, unsigned int letters, vorn::CVendorDeviceTraits* traits) {
    vorn::CDeviceParams params;
    params.setSerialNumber(serial);
    params.setDriveLetters(letters);
    params.setTypeFlags(vorn::CDeviceParams::TYPE_REMOVABLE);
    params.setStatus(vorn::kStatusOk);  // as the arrival's execution sets it
    // Null selects the shared fake family, so a record leaves here with traits set; a test that
    // needs none has to clear them afterwards.
    params.setTraits(traits != nullptr ? traits : &fakeTraits());
    return params;
}

bool queueArrival(const vorn::CDeviceParams& params) {
    vorn::CDevicePollImpl* impl = vorn::DevicePollSingleton::Instance()->implementation();
    if (impl == nullptr) return false;
    ReadyConnectEvent event(params);
    impl->RegisterEvent(event);
    return true;
}

bool queueRemoval(const vorn::CDeviceParams& params) {
    vorn::CDevicePollImpl* impl = vorn::DevicePollSingleton::Instance()->implementation();
    if (impl == nullptr) return false;
    vorn::CDeviceEvent* event = vorn::PlatformFactorySingleton::Instance()->createDeviceEventDisconnect();
    if (event == nullptr) return false;
    event->params() = params;
    impl->RegisterEvent(*event);
    // The factory's event is owned here and freed right after registration, so nothing may refer
    // to this object later.
    delete event;
    return true;
}

bool waitForPass(DWORD timeoutMs) {
    vorn::CDevicePoll* poll = vorn::DevicePollSingleton::Instance();
    const unsigned long start = poll->passes();
    const DWORD begun = GetTickCount();
    // Two counts are needed because a pass may be half done when start is read. With start 7, that
    // pass ends as 8 and may have missed the caller's change; the one that ends as 9 began
    // afterwards.
    while (poll->isRunning() && poll->passes() < start + 2) {
        // The unsigned difference stays right when the tick count wraps to zero.
        if (GetTickCount() - begun > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

bool pausePoll(DWORD settleMs) {
    vorn::CDevicePoll* poll = vorn::DevicePollSingleton::Instance();
    const unsigned long before = poll->passes();
    if (!poll->pause()) return false;
    // A pass under way still ends and counts itself; a thread already past
    // its count holds at once, and only the bound ends this wait.
    const DWORD begun = GetTickCount();
    while (poll->passes() == before && GetTickCount() - begun < settleMs) Sleep(5);
    return true;
}

bool waitForQueue(DWORD timeoutMs) {
    vorn::CDevicePollImpl* impl = vorn::DevicePollSingleton::Instance()->implementation();
    if (impl == nullptr) return false;
    const DWORD start = GetTickCount();
    while (impl->eventCount() != 0) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    // An empty queue shows only that the event was taken, not that its pass has ended. This second
    // wait has a full time-out of its own, so the call can last about twice timeoutMs.
    return waitForPass(timeoutMs);
}

vorn::CUFD presentDevice(const wchar_t* serial) {
    const auto& devices = vorn::DeviceRegistrySingleton::Instance()->manager().devices();
    auto found = devices.find(serial);
    return vorn::CUFD(found != devices.end() ? found->second : nullptr);
}

namespace {

const wchar_t kWindowClass[] = L"QhDeviceTestWindow";

ATOM windowClass() {
    // The static initialiser registers the class once per process; a second RegisterClassW with
    // the same name would fail.
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassW(&wc);
    }();
    return atom;
}

bool isDriveMessage(UINT message) {
    // Both ends belong to the range. The notify message is excluded, so collect() dispatches it
    // instead of counting it as a drive message.
    return message >= vorn::WM_VEX_DEVICE_CONNECTED && message <= vorn::WM_VEX_DEVICE_EVENT4 &&
           message != vorn::WM_VEX_NOTIFY_UPDATE;
}

}  // namespace

TestWindow::TestWindow() {
    windowClass();
    m_hWnd = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
}

TestWindow::~TestWindow() {
    destroy();
}

void TestWindow::destroy() {
    if (m_hWnd != nullptr) {
        // The listener goes first, so that it does not outlive the window it posts to. Clearing
        // m_hWnd below lets the destructor follow an explicit destroy() without doing this twice.
        vorn::removeHWNDListener(m_hWnd);
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    // Messages posted to the window are dropped with it.
    MSG message;
    // The null window makes this match all windows of the calling thread, so drive messages still
    // waiting for another test window are lost too; collect those first.
    while (PeekMessageW(&message, nullptr, vorn::WM_VEX_DEVICE_CONNECTED, vorn::WM_VEX_DEVICE_EVENT4, PM_REMOVE)) {
    }
}

std::vector<Posted> collect(HWND window, size_t count, DWORD timeoutMs) {
    std::vector<Posted> result;
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // The size is tested before peeking, so messages beyond count stay queued for the next
        // collect().
        while (result.size() < count && PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
            if (isDriveMessage(message.message)) {
                result.push_back({message.message, message.wParam, message.lParam});
            } else {
                DispatchMessageW(&message);
            }
        }
        if (result.size() >= count || GetTickCount() - start > timeoutMs) break;
        Sleep(10);
    }
    return result;
}

std::vector<Posted> collectFor(HWND window, DWORD timeMs) {
    // The largest size_t is a count that is not reached, so the full time is waited out.
    return collect(window, ~static_cast<size_t>(0), timeMs);
}

// Relies on ids being given without gaps from 1: the first unknown id is the one the next new
// drive will get. Asking does not use it up.
int nextFreeId() {
    int id = 1;
    while (vorn::getCUFDById(id) != nullptr) ++id;
    return id;
}

}  // namespace devtest
