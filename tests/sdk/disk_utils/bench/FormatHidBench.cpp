// A limited user's format of a smart drive's domain through the HID disk
// interface, on the simulator: 256 MiB (FAT16) and 2 GiB (FAT32). Prints the
// time each took and the reports that travelled.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "FatServices.h"
#include "FormatConfig.h"
#include "HIDHandleMgr.h"
#include "HidDrive.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SimTestSupport.h"

#include "sim/Bus.h"
#include "sim/Control.h"
#include "sim/Pnp.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The counter starts at no particular time, so only the difference of two calls means anything.
double nowSeconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

bool formatOnce(sim::Simulator& simulator, const std::wstring& root, const wchar_t* id, uint32_t sectors) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
    driveDef.state.attentionAtAttach = false;
    driveDef.state.domains[0].sectors = sectors;
    if (!simulator.create(driveDef) || !simulator.plug(id)) return false;
    std::wstring hidPath;
    for (const sim::DevInterface& i : sim::driveInterfaces(root, id, sim::windowsFlavour()))
        if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) hidPath = i.path;
    if (hidPath.empty()) return false;
    const std::wstring serial(driveDef.state.identity.serial.begin(), driveDef.state.identity.serial.end());
    vorn::CDeviceParams drive;
    hidtest::describeHid(drive, hidPath.c_str(), serial.c_str());
    // The counts below are taken from the whole log, so what plugging in left there must go first.
    simulator.clearLog(id);

    vorn::CDeviceHandle handle(&drive);
    // The clock starts before the FAT kind is detected, so the size queries are part of the
    // measured time.
    const double start = nowSeconds();
    std::unique_ptr<vorn::CFatServices> fat(
        vorn::CFatServices::createFatServices(handle, vorn::CFatServices::KIND_DETECT, 0));
    vorn::CFormatConfigFat config;
    config.setVolumeLabel("BENCH");
    // When no FAT services could be made, the run still goes on to its printed line and the
    // clean-up, with a failure status.
    const vorn::STATUS status = fat ? fat->format(config, nullptr, 0) : vorn::kStatusFormatFailure;
    const double seconds = nowSeconds() - start;

    size_t writes = 0, out = 0, in = 0;
    for (const sim::LogRecord& r : simulator.log(id)) {
        if (r.op == "hid-out") ++out;
        if (r.op == "hid-in") ++in;
        // A sector write is counted by its command, apart from the reports that carried it: one
        // command with its data can take several reports.
        if (r.op == "hid" && r.cdb.size() > 2 && r.cdb[1] == 0x6A && r.cdb[2] == 0) ++writes;
    }
    std::printf(
        "%-8ls %8u sectors  %-6s  status %3u  %8.2f s  %6zu sector writes  %7zu reports out  %7zu in  "
        "%6.1f writes/s\n",
        id, sectors, dynamic_cast<vorn::CFat32Services*>(fat.get()) ? "FAT32" : "FAT16", status, seconds, writes, out,
        in, seconds > 0 ? writes / seconds : 0.0);
    // Each run can take long, so its line is pushed out at once and not held back until the next
    // one ends.
    std::fflush(stdout);
    // The shared handles are closed before their drive is removed, and the next run starts without
    // any.
    vorn::HIDHandleMgrSingleton::Instance()->closeAll();
    simulator.remove(id);
    return status == vorn::kStatusOk;
}

}  // namespace

int wmain() {
    vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_NON_ADMIN;
    if (vorn::CSDKUtils::isAdmin()) {
        std::printf("the benchmark runs as a limited user only\n");
        return 1;
    }
    const std::wstring root = simtest::makeTempFolder(L"qhsim");
    SetEnvironmentVariableW(L"QH_SIM_ROOT", root.c_str());
    bool ok = true;
    {
        // The inner scope destroys the simulator before its folder is deleted.
        sim::Simulator simulator(root);
        simulator.setAdministrator(false);
        // 2048 sectors of 512 bytes are 1 MiB, so 256 MiB are 524288 sectors. The call stands
        // before "&& ok", so the second size is also run when the first has failed.
        ok = formatOnce(simulator, root, L"256MiB", 256u * 2048) && ok;
        ok = formatOnce(simulator, root, L"2GiB", 2048u * 2048) && ok;
        simulator.unplugAll();
    }
    simtest::deleteTree(root);
    return ok ? 0 : 1;
}
