// Transparent reconnection on the simulator: the time from a kind's trigger to
// its update message (0x527) for kinds 9 (classic detach/attach), 11 (smart
// detach/attach) and 12 (a limited user's composite switch), each with a
// 300 ms off-bus time; the median of 5 runs is printed beside the off-bus
// time. Kinds 12 and 11 run in a second process of this program, as a limited
// user on a drive whose commands travel over HID.

#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "Q7TransparentReconnect.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SimTestSupport.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "TransparentReconnectKinds.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"

#include "sim/Control.h"
#include "sim/Pnp.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const uint32_t kOffBusMs = 300;
const int kRuns = 5;

double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * double(counter.QuadPart) / double(frequency.QuadPart);
}

std::vector<vorn::CDeviceParams> g_keys;

void writeKeys(const sim::DriveSpec& driveDef) {
    for (unsigned int flags : {1u, 2u, 4u}) {
        vorn::CDeviceParams key;
        key.setSerialNumber(vorn::toWString(driveDef.state.identity.serial.c_str()).c_str());
        key.setVendor(vorn::toWString(driveDef.state.identity.vendor.c_str()).c_str());
        key.setUsbVendorId(driveDef.state.identity.usbVendorId);
        key.setUsbProductId(driveDef.state.identity.usbProductId);
        if (flags != 4u) key.setVersion(vorn::CVersion(vorn::toWString(driveDef.state.identity.firmware.c_str())));
        key.setTypeFlags(flags);
        vorn::CRegistryHandler::writeDeviceKey(key);
        g_keys.push_back(key);
    }
}

// Waits until the window heard nothing for a second.
void settle(HWND window) {
    while (!devtest::collectFor(window, 1000).empty()) {
    }
}

// Milliseconds from the trigger to the update, negative on failure.
double runOnce(int kind, vorn::CUFDImpl* device, HWND window) {
    const double start = nowMs();
    if (kind == 12) {
        // The limited user's service lookup switches the drive.
        if (!vorn::CSDKUtils::enablePrivateCommands(device)) return -1;
    } else {
        vorn::CDeviceHandle* handle =
            new vorn::CDeviceHandle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        vorn::CTransparentReconnect* reconnection =
            kind == 9 ? static_cast<vorn::CTransparentReconnect*>(
                            new vorn::CTransparentReconnectDetachAttach(handle, device, 20, 0, 1, nullptr, nullptr))
                      : new vorn::CQ7TransparentReconnectDetachAttach(handle, device, 20, 0, 1, nullptr, nullptr);
        if (!vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(reconnection, device->serialNumber(),
                                                                                  false)) {
            return -1;
        }
    }
    const std::vector<devtest::Posted> posted = devtest::collect(window, 1, 30000);
    const double elapsed = nowMs() - start;
    if (posted.size() != 1 || posted[0].message != vorn::WM_VEX_DEVICE_UPDATED) return -1;
    return elapsed;
}

bool benchKind(sim::Simulator& simulator, const std::wstring& root, int kind) {
    const bool classic = kind == 9;
    const wchar_t* id = classic ? L"bench9" : kind == 11 ? L"bench11" : L"bench12";
    sim::DriveSpec driveDef = sim::defaultDrive(classic ? sim::Model::Classic : sim::Model::Smart, id);
    driveDef.state.attentionAtAttach = false;
    writeKeys(driveDef);
    if (!simulator.create(driveDef) || !simulator.setReattachDelay(id, kOffBusMs)) return false;
    // Kind 12 starts in disk mode; the smart drive's detach/attach is sent
    // over HID in composite mode.
    if (kind == 12 && !sim::setHidMode(root, id, 0)) return false;
    if (kind == 11 && !sim::setHidMode(root, id, 1)) return false;
    devtest::TestWindow window;
    vorn::addHWNDListener(window.get(), nullptr);
    if (!simulator.plug(id)) return false;
    const std::wstring serial = vorn::toWString(driveDef.state.identity.serial.c_str());
    vorn::CUFDImpl* device = nullptr;
    const double waitStart = nowMs();
    while (device == nullptr && nowMs() - waitStart < 30000) {
        devtest::collectFor(window.get(), 100);
        device = devtest::presentDevice(serial.c_str()).getImpl();
    }
    if (device == nullptr) {
        std::printf("kind %2d: the drive did not arrive\n", kind);
        return false;
    }
    settle(window.get());
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        if (kind == 12 && run > 0) {
            // Back to disk mode for the next switch.
            simulator.unplug(id);
            sim::setHidMode(root, id, 0);
            simulator.plug(id);
            devtest::collect(window.get(), 1, 30000);
            settle(window.get());
        }
        const double ms = runOnce(kind, device, window.get());
        if (ms < 0) {
            std::printf("kind %2d: run %d failed\n", kind, run + 1);
            return false;
        }
        times.push_back(ms);
        settle(window.get());
    }
    std::sort(times.begin(), times.end());
    std::printf("kind %2d: off-bus time %4u ms, trigger to 0x527 median of %d: %8.1f ms (min %8.1f, max %8.1f)\n", kind,
                kOffBusMs, kRuns, times[kRuns / 2], times.front(), times.back());
    std::fflush(stdout);
    simulator.unplug(id);
    return true;
}

// One half of the benchmark in this process: kind 9 as an administrator, or
// kinds 12 and 11 as a limited user.
bool benchAs(bool limited) {
    const std::wstring root = qh::test::env(L"QH_SIM_ROOT");
    if (root.empty()) return false;
    bool ok = true;
    sim::Simulator simulator(root);
    simulator.setAdministrator(!limited);
    if (vorn::SDK::init(limited ? vorn::SDK::E_SDK_FLAG_NON_ADMIN : 0, 0) != vorn::kStatusOk) return false;
    vorn::DevicePollSingleton::Instance()->setInterval(50);
    if (limited) {
        ok = benchKind(simulator, root, 12);
        ok = benchKind(simulator, root, 11) && ok;
    } else {
        ok = benchKind(simulator, root, 9);
    }
    vorn::SDK::fini();
    simulator.unplugAll();
    for (const vorn::CDeviceParams& key : g_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
    return ok;
}

}  // namespace

// Without an argument both halves run in processes of their own, whose
// current folder is a temporary one: the SDK's log files land there and go
// with it.
int wmain(int argc, wchar_t** argv) {
    const std::wstring half = argc > 1 ? argv[1] : L"";
    if (half == L"admin" || half == L"limited") return benchAs(half == L"limited") ? 0 : 1;
    std::wstring root = qh::test::env(L"QH_SIM_ROOT");
    const bool ownRoot = root.empty();
    if (ownRoot) {
        root = simtest::makeTempFolder(L"qhsim");
        SetEnvironmentVariableW(L"QH_SIM_ROOT", root.c_str());
    }
    const std::wstring logs = simtest::makeTempFolder(L"qhbenchlog");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(logs.c_str());
    const std::wstring self = L"\"" + qh::test::besideProgram(L"bench_sdk_reconnect.exe") + L"\" ";
    bool ok = qh::test::runProcess(self + L"admin", 300000) == 0;
    ok = qh::test::runProcess(self + L"limited", 300000) == 0 && ok;
    SetCurrentDirectoryW(previous);
    simtest::deleteTree(logs);
    if (ownRoot) simtest::deleteTree(root);
    return ok ? 0 : 1;
}
