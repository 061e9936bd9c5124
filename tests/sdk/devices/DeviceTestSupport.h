#pragma once
// Helpers of the device-registry tests: a family that accepts any serial
// number, arrivals that are ready at once, the registry fed the way the poll
// thread feeds it, and waits for posted drive messages.

#include "DeviceEvent.h"
#include "DeviceParams.h"
#include "UFD.h"
#include "VendorDeviceTraits.h"

#include <windows.h>

#include <string>
#include <vector>

namespace devtest {

// Gives the process a simulator root of its own (the seam's simulator
// backend), so that the drives which other programs simulate in the prefix
// stay hidden from the poll thread. Called before the SDK starts.
void useOwnSimulatorRoot();

// A family that accepts every non-empty serial number and registers nothing.
class FakeTraits : public vorn::CVendorDeviceTraits {
public:
    int validate(vorn::CDeviceHandle&, vorn::CDeviceParams&, bool) override { return 0; }
    bool registerAPIs(vorn::CUFDImpl*) override {
        ++registrations;
        return true;
    }
    const wchar_t* getName() const override { return L"FAKE"; }
    bool checkSerialNumber(const wchar_t* serial) const override { return serial != nullptr && serial[0] != 0; }
    vorn::CDiskInterface* createDiskInterface() override { return nullptr; }
    vorn::CSCSICommand* createCommand(unsigned char*, unsigned long, unsigned short, unsigned char,
                                      unsigned char) override {
        return nullptr;
    }
    vorn::CSCSICommand* createCommand(unsigned long, unsigned short, unsigned char, unsigned char) override {
        return nullptr;
    }
    bool calculateCapacity(vorn::CDeviceHandle&, unsigned long long&) override { return false; }
    vorn::STATUS getLunsNum(vorn::CUFDImpl*, unsigned int&) override { return vorn::kStatusErrorOccured; }
    vorn::CHAUtils* createHAUtils(vorn::CUFDImpl*) override { return nullptr; }
    vorn::STATUS setFwVersion(vorn::CUFDImpl*) override { return vorn::kStatusOk; }

    int registrations = 0;
};

FakeTraits& fakeTraits();

// A drive record of the fake family: serial number, letters, removable flag.
vorn::CDeviceParams record(const wchar_t* serial, unsigned int letters, vorn::CVendorDeviceTraits* traits = nullptr);

// An arrival that is ready at once and never merges with another.
class ReadyConnectEvent : public vorn::CDeviceEventConnect {
public:
    explicit ReadyConnectEvent(const vorn::CDeviceParams& params) { m_params = params; }
    bool isEqual(const vorn::CDeviceEvent&) const override { return false; }
    vorn::CDeviceEvent* clone() const override { return new ReadyConnectEvent(*this); }
};

// Queues an arrival or removal with the running poll implementation; the poll
// thread hands it to the registry at its next pass. False without one.
bool queueArrival(const vorn::CDeviceParams& params);
bool queueRemoval(const vorn::CDeviceParams& params);
// Waits until the poll implementation's queue is empty and one more pass ran.
// The bounds are generous: a loaded machine can hold the poll thread for seconds.
bool waitForQueue(DWORD timeoutMs = 30000);
// Waits for one more complete poll pass (pending listeners are attached);
// false after the time-out. True at once when the thread does not run.
bool waitForPass(DWORD timeoutMs = 30000);

// Pauses the poll thread and waits until the pass under way has ended, so
// that no pass runs until it is resumed. False when it could not pause.
bool pausePoll(DWORD settleMs = 10000);

// The present device of the serial number, empty handle when none.
vorn::CUFD presentDevice(const wchar_t* serial);

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A hidden top-level window of the calling thread.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    HWND get() const { return m_hWnd; }
    void destroy();

private:
    HWND m_hWnd;
};

// Drive messages (0x524 to 0x528) posted to the window, collected for up to
// timeoutMs until `count` arrived; the calling thread's queue is pumped.
std::vector<Posted> collect(HWND window, size_t count, DWORD timeoutMs = 30000);
// What arrives within the time (for "nothing is posted").
std::vector<Posted> collectFor(HWND window, DWORD timeMs);

// The first id that getCUFDById does not know yet.
int nextFreeId();

}  // namespace devtest
