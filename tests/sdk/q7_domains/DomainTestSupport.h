#pragma once
// The domain changes end to end: the SDK started with its poll thread, a
// window that hears the drive's messages, and a simulated smart drive
// connected as an administrator's composite drive, whose per-drive keys are
// written first so that each arrival is ready at once.

#include "DeviceParams.h"
#include "DeviceTestSupport.h"
#include "SimTestSupport.h"
#include "StatusCallback.h"
#include "TestSupport.h"
#include "UFDImpl.h"

#include "sim/Pnp.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace domtest {

// The CD domain beside the data domain: 16 MiB, room for a data domain with
// a partition of whole cylinders when it changes type.
const uint32_t kCdSectors = 32768;

class Recorder : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS value) override {
        status = value;
        ++done;
    }
    void onError(vorn::STATUS value, const wchar_t*) override {
        status = value;
        ++errors;
    }
    std::atomic<int> done{0};
    std::atomic<int> errors{0};
    std::atomic<vorn::STATUS> status{-1};
};

// A second SDK process that holds the drive while this one changes it; its
// exit code is 100 + the update type when it heard exactly one update and
// nothing else.
class SecondProcess {
public:
    explicit SecondProcess(const std::wstring& serial);
    ~SecondProcess();
    bool ready();
    DWORD finish();

private:
    std::wstring m_readyName, m_doneName;
    HANDLE m_ready, m_done;
    std::unique_ptr<qh::test::ChildProcess> m_child;
    bool m_finished = false;
};

class DomainsTest : public simtest::SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The smart drive (data domain of `dataSectors`, then the CD domain) plugged and connected: its device object.
    vorn::CUFDImpl* plugSmart(const wchar_t* id, uint32_t dataSectors);
    std::wstring serial() const { return m_serial; }
    // Volume arrivals journalled since the last call (or the plug).
    size_t volumeArrivals();
    // The messages the window hears until a second passes without one: the
    // drive's events after a change have settled.
    std::vector<devtest::Posted> settled();
    // Writes the domain's sectors as its own image for the native check,
    // with its line in the manifest.
    void keepImage(const std::string& name, size_t domain);

    std::unique_ptr<devtest::TestWindow> m_window;
    std::vector<vorn::CDeviceParams> m_keys;
    std::wstring m_id, m_serial;
    uint64_t m_journal = 0;
};

}  // namespace domtest
