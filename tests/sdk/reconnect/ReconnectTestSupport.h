#pragma once
// Helpers of the transparent-reconnection tests: a reconnection whose trigger
// the test controls, a status callback that records its reports, and a
// fixture whose window hears the drive messages of drives fed to the poll
// thread.

#include "DeviceTestSupport.h"
#include "StatusCallback.h"
#include "TransparentReconnect.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace rtest {

// What a probe reconnection tells the test.
struct Probe {
    Probe();
    ~Probe();
    std::atomic<int> execs{0};
    std::atomic<int> deleted{0};
    bool execResult = true;
    HANDLE started;  // set when the trigger runs
    bool waitStarted(DWORD ms = 10000) const { return WaitForSingleObject(started, ms) == WAIT_OBJECT_0; }
    // Waits until the reconnection object is gone.
    bool waitDeleted(DWORD ms = 10000) const;
};

class ProbeReconnect : public vorn::CTransparentReconnect {
public:
    ProbeReconnect(Probe& probe, vorn::CUFDImpl* device, int kind, int timeoutSeconds, unsigned char removeOnFailure,
                   vorn::CStatusCallback* callback, const unsigned long* data = nullptr)
        : CTransparentReconnect(nullptr, device, timeoutSeconds, 0, removeOnFailure, callback, data),
          m_probe(probe),
          m_kind(kind) {}
    ~ProbeReconnect() override { ++m_probe.deleted; }
    int kind() const override { return m_kind; }

protected:
    bool execImpl() override {
        ++m_probe.execs;
        SetEvent(m_probe.started);
        return m_probe.execResult;
    }

private:
    Probe& m_probe;
    int m_kind;
};

// Records every report.
class RecordingCallback : public vorn::CStatusCallback {
public:
    RecordingCallback();
    ~RecordingCallback() override;
    void onDone(vorn::STATUS status) override;
    void onError(vorn::STATUS status, const wchar_t* text) override;
    bool waitReport(DWORD ms = 10000) const { return WaitForSingleObject(m_reported, ms) == WAIT_OBJECT_0; }

    std::atomic<int> done{0};
    std::atomic<int> errors{0};
    std::atomic<vorn::STATUS> status{-1};
    std::wstring text;
    std::atomic<DWORD> thread{0};

private:
    HANDLE m_reported;
};

// An arrival created at a given tick, ready at once.
class StampedConnectEvent : public devtest::ReadyConnectEvent {
public:
    StampedConnectEvent(const vorn::CDeviceParams& params, DWORD tick) : ReadyConnectEvent(params) {
        m_creationTick = tick;
    }
    vorn::CDeviceEvent* clone() const override { return new StampedConnectEvent(*this); }
};
bool queueStampedArrival(const vorn::CDeviceParams& params, DWORD tick);

// The drive messages of drives fed to the poll thread reach this window.
class Reconnect : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A drive of the fake family present with the letters; its device object.
    vorn::CUFDImpl* hold(const wchar_t* serial, unsigned int letters = 0);
    vorn::CDeviceParams recordOf(const wchar_t* serial, unsigned int letters = 0) const;
    // Waits until no reconnection is pending or running.
    bool waitIdle(DWORD ms = 30000) const;

    devtest::TestWindow m_window;
    std::vector<vorn::CDeviceParams> m_held;
};

}  // namespace rtest
