// The Windows 98 and Windows Me transports in Wine's Windows 98 and Me modes:
// the maker's driver stood in for by the simulator, ASPI by a library of our
// own; the driver's entry and version from the Windows 98 registry.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DriverWin98.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "SCSICommands.h"
#include "SCSIExecWin98.h"
#include "SDKUtils.h"
#include "SimTestSupport.h"
#include "TestSupport.h"
#include "VEXCommands.h"
#include "VendorDeviceTraitsVEX.h"
#include "VendorIdentity.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vorn;

namespace {

// Checks the transports by what arrives at the simulator: a test sends a command, picks the
// records with the transport's tag out of the drive's log and reads their bytes. Both fixtures
// skip on any other platform, and as the skip returns before the base SetUp, their TearDown tests
// m_sim first. The Windows 98 tests call the transport in this process. The Windows Me tests write
// a DLL override, start a child with a mode name and take its exit code, 0 for success, while the
// drive's log is read here.
int platform() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

// Reads four bytes as a little-endian number: 0E 00 00 00 gives 14. A record too short for the
// field gives 0xFFFFFFFF instead of a read past its end. The top byte is widened to unsigned
// before the shift, because a value of 0x80 or more would not fit a signed int.
unsigned long field(const sim::LogRecord& r, size_t offset) {
    if (r.request.size() < offset + 4) return 0xFFFFFFFFul;
    const uint8_t* p = r.request.data() + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// Copies the matching records in log order, so index 0 is the earliest request of that transport.
std::vector<sim::LogRecord> recordsOf(const std::vector<sim::LogRecord>& log, const char* op) {
    std::vector<sim::LogRecord> out;
    for (const auto& r : log)
        if (r.op == op) out.push_back(r);
    return out;
}

class Win98Test : public simtest::SimTest {
protected:
    void SetUp() override {
        if (platform() != CPlatformType::E_PLATFORM_WIN98SE) GTEST_SKIP() << "Windows 98 SE only";
        simtest::SimTest::SetUp();
    }
    void TearDown() override {
        if (m_sim) simtest::SimTest::TearDown();
    }
    // Type 3 is what the default drive already reports, so another type alone changes the
    // definition. The SDK side is then described by hand, and the end of the path must be the
    // simulator's drive id, here classic.
    void plugClassic(uint32_t type = 3) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
        driveDef.state.attentionAtAttach = false;
        if (type != 3) sim::setClassicConfiguration(driveDef, type, 8192);
        ASSERT_TRUE(m_sim->create(driveDef));
        ASSERT_TRUE(m_sim->plug(driveDef.id));
        m_drive.setTraits(&m_traits);
        m_drive.setVersion(CVersion(L"4.70"));
        m_drive.setPath(L"\\\\.\\QHSIM98-classic", 0);
    }

    // m_drive is given a pointer to this object, so it is declared first and thus destroyed last.
    CVendorDeviceTraitsVEX m_traits;
    CDeviceParams m_drive;
};

TEST_F(Win98Test, PlatformTransportIsTheMakersDriver) {
    // The cast checks the concrete class the factory chose, since a non-null transport alone would
    // not tell which one it is.
    EXPECT_NE(dynamic_cast<CSCSIExecWin98*>(PlatformFactorySingleton::Instance()->getSCSIExec()), nullptr);
    EXPECT_TRUE(CSDKUtils::isAdmin());  // Windows 98 SE: no probe
}

TEST_F(Win98Test, CommandWithoutUnitByteTravelsInTheShortRecord) {
    plugClassic();
    CDeviceHandle handle(&m_drive);
    // The handle is passed on without a call to open. The tests below open it first because they
    // need the raw handle.
    CVEXGetConfigurationCommand configuration;
    ASSERT_TRUE(executePrivateCommand(handle, configuration));
    EXPECT_EQ(configuration.getType(), 3u);

    const auto records = recordsOf(m_sim->log(L"classic"), "win98");
    ASSERT_EQ(records.size(), 1u);
    const sim::LogRecord& r = records[0];
    EXPECT_EQ(r.ioctl, 0x220000u);
    // The short record is eight four-byte fields, at offsets 0 to 28. The form with a unit number
    // adds a ninth at offset 32, which makes the 36 bytes checked in the next test.
    EXPECT_EQ(r.inLength, 32u);
    EXPECT_EQ(r.outLength, 32u);
    EXPECT_EQ(field(r, 0), 0u);   // execute
    EXPECT_EQ(field(r, 8), 14u);  // block length
    EXPECT_EQ(field(r, 16), 32u);
    EXPECT_EQ(field(r, 20), 1u);  // data from the drive
    EXPECT_EQ(field(r, 28), 0u);
    EXPECT_EQ(r.cdb.size(), 14u);
    // The signature fills the end of the 14-byte command block, from index 10 up to the last byte.
    EXPECT_EQ(std::string(r.cdb.begin() + 10, r.cdb.end()),
              std::string(VEX_PRIVATE_SIGNATURE, VEX_PRIVATE_SIGNATURE + VEX_PRIVATE_SIGNATURE_LEN));
}

TEST_F(Win98Test, UnitNumberNeedsANewEnoughDriver) {
    plugClassic(2);
    CDeviceHandle handle(&m_drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);

    // Emptied first, so the assertion text found below must come from constructing the transport
    // with the old version.
    qh::test::LogCapture::instance().clear();
    CSCSIExecWin98 old(L"6.0.1873.0");
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"vex_assert --- [fResult]"));
    EXPECT_FALSE(old.supportsUnitNumber());
    CSCSIWriteBufferCommand refused(0, 1);
    // The refusal happens inside the transport: the call fails and the drive's log stays empty, so
    // no shortened form of the command was sent in its place.
    EXPECT_FALSE(old.executeOnHandle(handle.get(), refused));
    EXPECT_TRUE(m_sim->log(L"classic").empty());
    CSCSIInquiryCommand inquiry;  // no unit byte: the version does not matter
    EXPECT_TRUE(old.executeOnHandle(handle.get(), inquiry));

    // Differs from the old version in the last number alone, 1 instead of 0, so the two objects
    // pin the exact point at which unit numbers become available.
    CSCSIExecWin98 fresh(L"6.0.1873.1");
    EXPECT_TRUE(fresh.supportsUnitNumber());
    CSCSIWriteBufferCommand block(3, 1);
    std::memset(block.getData(), 0xC5, 2048);
    ASSERT_TRUE(fresh.executeOnHandle(handle.get(), block));
    const auto records = recordsOf(m_sim->log(L"classic"), "win98");
    // One record is the inquiry sent through the old transport and the other the write through the
    // new one. The refused command left none, so the write is at index 1.
    ASSERT_EQ(records.size(), 2u);
    const sim::LogRecord& r = records[1];
    EXPECT_EQ(r.inLength, 36u);
    EXPECT_EQ(field(r, 0), 2u);   // execute with a unit number
    EXPECT_EQ(field(r, 20), 0u);  // data to the drive
    EXPECT_EQ(field(r, 32), 0u);  // unit 0
    EXPECT_EQ(r.dataLength, 2048u);
    ASSERT_FALSE(r.dataOut.empty());
    EXPECT_EQ(r.dataOut[0], 0xC5);
}

TEST_F(Win98Test, ReadinessIsTheDriversRequest) {
    plugClassic();
    CDeviceHandle handle(&m_drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CSDKUtils::WaitForReady(handle));
    // The configuration query, then the driver request instead of REQUEST SENSE.
    const auto records = recordsOf(m_sim->log(L"classic"), "win98");
    // WaitForReady made two requests, but the driver request is not logged under the win98 tag, so
    // the configuration query is the single record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cdb[0], 0xFF);

    CSCSIExecWin98* driver = dynamic_cast<CSCSIExecWin98*>(PlatformFactorySingleton::Instance()->getSCSIExec());
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->driverRequest(handle.get()));
    // The handle stays open while the drive goes away, so the two checks below show that readiness
    // follows the drive and not the mere existence of a handle.
    ASSERT_TRUE(m_sim->unplug(L"classic"));
    EXPECT_FALSE(driver->driverRequest(handle.get()));
    EXPECT_FALSE(CSDKUtils::WaitForReady(handle));
}

// The driver's entries under the USB class key; every entry this test made
// is removed again.
class DriverEntries {
public:
    // Makes sure the parent key exists, as RegCreateKeyExW opens a key that is already there. The
    // parent is not recorded in m_names, so the destructor leaves it in place.
    DriverEntries() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClass, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (key) RegCloseKey(key);
    }
    // Runs on any way out of the test, including a failed ASSERT. RegDeleteKeyW refuses a key that
    // has subkeys, which is enough here because the entries hold values alone.
    ~DriverEntries() {
        for (const std::wstring& name : m_names) RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kClass + name).c_str());
        for (const std::wstring& file : m_files) DeleteFileW(file.c_str());
    }
    // An entry with the nine values; `skip` leaves one of them out.
    void add(const std::wstring& name, const std::wstring& matchingId, const std::wstring& driver,
             const wchar_t* skip = nullptr) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClass + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // Recorded as soon as the key exists, so it is removed later whatever happens to its
        // values.
        m_names.push_back(name);
        const std::pair<const wchar_t*, std::wstring> values[] = {
            {L"MatchingDeviceId", matchingId}, {L"DevLoader", L"*ntkern"}, {L"DriverDate", L"1-1-2003"},
            {L"DriverDesc", L"Secure Drive"},  {L"EnumName", L"USB"},      {L"InfPath", L"QHDRV.INF"},
            {L"InfSection", L"QHDRV"},         {L"NTMPDriver", driver},    {L"ProviderName", L"Quillhaven"},
        };
        for (const auto& v : values) {
            if (skip != nullptr && std::wstring(skip) == v.first) continue;
            // The size is in bytes and includes the terminating null: USB takes (3 + 1) * 2 = 8.
            RegSetValueExW(key, v.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second.c_str()),
                           static_cast<DWORD>((v.second.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
    // Copies a fixture into the system folder under a name of its own.
    std::wstring install(const wchar_t* fixtureVariable, const std::wstring& name) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring target = std::wstring(system) + L"\\" + name;
        const std::wstring source = qh::test::unixToDos(qh::test::env(fixtureVariable));
        EXPECT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE)) << "fixture " << source.size();
        // The full path is kept for deletion, while the caller gets the bare file name, which is
        // the form stored in the NTMPDriver value.
        m_files.push_back(target);
        return name;
    }

private:
    static constexpr const wchar_t* kClass = L"System\\CurrentControlSet\\Services\\Class\\USB\\";
    std::vector<std::wstring> m_names;
    std::vector<std::wstring> m_files;
};

TEST_F(Win98Test, DriverVersionFromTheRegistryEntryOfTheMaker) {
    DriverEntries entries;
    // The process id in the file names keeps two runs at the same time from overwriting or
    // deleting each other's fixtures.
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring oldFile = entries.install(L"QH_DRIVER_OLD", L"qhold" + pid + L".sys");
    const std::wstring newFile = entries.install(L"QH_DRIVER_NEW", L"qhnew" + pid + L".sys");
    const std::wstring newerFile = entries.install(L"QH_DRIVER_NEWER", L"qhnwr" + pid + L".sys");

    entries.add(L"QHTEST-0", L"USB\\VID_2F1C&PID_1001", oldFile);
    {
        CDriverWin98 driver(VORN_USB_VENDOR_ID);
        EXPECT_EQ(std::wstring(driver.entry().ntmpDriver), oldFile);
        EXPECT_EQ(driver.getDriverVersion(), L"6.0.1873.0");
        // Built without a version, the transport takes it from the registry entry, so the old file
        // alone decides that unit numbers are not supported.
        CSCSIExecWin98 transport;
        EXPECT_FALSE(transport.supportsUnitNumber());
    }
    entries.add(L"QHTEST-1", L"USB\\VID_2F1C&PID_1002", newFile);
    entries.add(L"QHTEST-2", L"USB\\VID_2F1C&PID_2000", newerFile, L"InfPath");  // incomplete: skipped
    qh::test::LogCapture::instance().clear();
    entries.add(L"QHTEST-3", L"USB\\VID_1234&PID_9999", newerFile);  // another vendor
    {
        CDriverWin98 driver(VORN_USB_VENDOR_ID);
        EXPECT_EQ(std::wstring(driver.entry().matchingDeviceId), L"USB\\VID_2F1C&PID_1002");
        EXPECT_EQ(std::wstring(driver.entry().providerName), L"Quillhaven");
        EXPECT_EQ(driver.getDriverVersion(), L"6.0.1873.1");
        EXPECT_TRUE(
            qh::test::LogCapture::instance().contains(L"nThisVID == nOtherVID || nThisVID == 0 || nOtherVID == 0"));
        CSCSIExecWin98 transport;
        EXPECT_TRUE(transport.supportsUnitNumber());
    }
    entries.add(L"QHTEST-4", L"USB\\VID_2F1C&PID_1003", newerFile);
    {
        CDriverWin98 driver(VORN_USB_VENDOR_ID);
        EXPECT_EQ(driver.getDriverVersion(), L"6.1.0.0");
        EXPECT_TRUE(CSCSIExecWin98().supportsUnitNumber());
    }
    // No entry carries this vendor number. The object still holds a readable entry, with zero ids
    // and no version, so callers need not handle a missing one.
    CDriverWin98 nobody(0x0BAD);
    EXPECT_EQ(std::wstring(nobody.entry().matchingDeviceId), L"USB\\VID_0&PID_0");
    EXPECT_EQ(nobody.getDriverVersion(), L"");
}

// The Windows Me transport runs in a child whose DLL override (Wine's
// per-program setting) picks the library: none, or our stand-in beside the
// child instead of Wine's own.
class WinMeTest : public simtest::SimTest {
protected:
    void SetUp() override {
        if (platform() != CPlatformType::E_PLATFORM_WINME) GTEST_SKIP() << "Windows Me only";
        simtest::SimTest::SetUp();
    }
    void TearDown() override {
        if (!m_sim) return;
        // A null value deletes the variable. These settings and the override key outlive a single
        // test otherwise, and would reach the next child.
        SetEnvironmentVariableW(L"QH_ASPI_MODE", nullptr);
        SetEnvironmentVariableW(L"QH_ASPI_DRIVE", nullptr);
        RegDeleteKeyW(HKEY_CURRENT_USER, kOverrides);
        simtest::SimTest::TearDown();
    }
    // Sets the scene and then runs the child, in that order, because a process receives its
    // environment when it starts. mode goes to the child as an argument and selects its checks,
    // while aspiMode travels in the environment. The result is the child's exit code.
    DWORD child(const wchar_t* mode, const wchar_t* aspiMode, bool withLibrary) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::wstring order = withLibrary ? L"native" : L"";
        RegSetValueExW(key, L"wnaspi32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                       static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        SetEnvironmentVariableW(L"QH_ASPI_MODE", aspiMode);
        SetEnvironmentVariableW(L"QH_ASPI_DRIVE", L"classic");
        const std::wstring program = qh::test::unixToDos(qh::test::env(L"QH_WIN9X_CHILD"));
        return qh::test::runProcess(L"\"" + program + L"\" " + mode);
    }
    // Prepares the simulator side alone, since the child describes the drive to the SDK itself.
    void plugClassic() {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
        driveDef.state.attentionAtAttach = false;
        ASSERT_TRUE(m_sim->create(driveDef));
        ASSERT_TRUE(m_sim->plug(driveDef.id));
    }
    static constexpr const wchar_t* kOverrides = L"Software\\Wine\\AppDefaults\\Win9xChild.exe\\DllOverrides";
};

TEST_F(WinMeTest, WithoutTheLibraryEveryCommandFails) {
    plugClassic();
    EXPECT_EQ(child(L"missing", L"ready", false), 0u);
    EXPECT_TRUE(m_sim->log(L"classic").empty());
}

TEST_F(WinMeTest, LibraryThatIsNotReadyIsNotKept) {
    // No drive is plugged, as this mode ends after loading and sends no command.
    EXPECT_EQ(child(L"broken", L"broken", true), 0u);
}

TEST_F(WinMeTest, LibraryWithoutHostAdapters) {
    EXPECT_EQ(child(L"noadapters", L"noadapters", true), 0u);
}

TEST_F(WinMeTest, CommandsReachTheDriveThroughAspi) {
    plugClassic();
    EXPECT_EQ(child(L"run", L"ready", true), 0u);
    const auto records = recordsOf(m_sim->log(L"classic"), "aspi");
    // The three are the configuration query, the inquiry and the read. The child also addresses
    // target 2, but that command does not arrive at this drive.
    ASSERT_EQ(records.size(), 3u);
    // SRB_ExecSCSICmd as sent: command 2, adapter 0, event notify and direction, target 1.
    const sim::LogRecord& vendor = records[0];
    ASSERT_EQ(vendor.request.size(), 80u);
    EXPECT_EQ(vendor.request[0], 2);
    EXPECT_EQ(vendor.request[2], 0);
    // 0x48 is 0x40 for event notification plus 0x08 for data coming from the device.
    EXPECT_EQ(vendor.request[3], 0x48);
    EXPECT_EQ(vendor.request[8], 1);
    EXPECT_EQ(vendor.request[9], 0);
    EXPECT_EQ(field(vendor, 12), 32u);  // SRB_BufLen
    EXPECT_EQ(vendor.request[20], 14);  // SRB_SenseLen
    EXPECT_EQ(vendor.request[21], 14);  // SRB_CDBLen
    EXPECT_EQ(vendor.cdb.size(), 14u);
    EXPECT_EQ(vendor.cdb[1], 0x60);
    EXPECT_EQ(records[1].cdb[0], 0x12);
    EXPECT_EQ(records[2].cdb[0], 0x28);
    // The read of sector 0x7FFFFFFF did reach the drive, which answered with status 2, check
    // condition. The failure seen by the child is therefore the drive's answer and no refusal in
    // the transport.
    EXPECT_EQ(records[2].scsiStatus, 2);
}

TEST_F(WinMeTest, RequestThatNeverCompletesIsAbandonedAfterTheWait) {
    plugClassic();
    // The child gives its transport a wait of 300 and accepts between 300 and 10000 milliseconds,
    // so 0 means that the call neither gave up early nor stayed blocked.
    EXPECT_EQ(child(L"hang", L"hang", true), 0u);
}

}  // namespace
