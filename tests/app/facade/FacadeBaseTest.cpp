// What the facade's base class does for every family, on simulated classic
// drives through a variant of the test's own that implements nothing of a
// family: the base Init (identity, trust-token serial, the autorun flag),
// identity queries, volume lock and flush through the device seam, the
// autorun entry on the drive, the launcher tests, progress to a window, the
// SDK results, and the answers without a device object.

#include "UFDOperations.h"

#include "DeviceConfig.h"
#include "SDK.h"
#include "SessionTestSupport.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"

#include "../device_config/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The family part left out: every family operation fails as a variant does
// without its service. Cookie reads are answered from a table.
class BaseOnlyOperations : public CUFDOperations {
public:
    // Adds no family step, so a test sees the base class's own result.
    bool Init(const std::wstring& id) override { return CUFDOperations::Init(id); }
    // Follows the supported operations that the base Init worked out; the first test below expects
    // login not to be among them.
    bool IsSupported() override { return CanLogin(); }
    bool IsSecured() override { return false; }
    bool IsWriteProtected() override { return false; }
    bool IsLoggedIn() override { return false; }
    UFD_RESULT Login(const CString&) override { return general(); }
    UFD_RESULT Logout(bool) override { return general(); }
    int GetCurNOA() override { return 0; }
    int GetMaxNOA() override { return INFINIT_MAX_NOA; }
    CString GetHint() override { return CString(); }
    UFD_RESULT SetHint(const CString&) override { return general(); }
    // Its use here is to set m_hProgressWnd, the window that onProgress reports to, as a real
    // variant's long operation would. It still returns the general error, and a null window clears
    // the handle.
    UFD_RESULT CreateSecuredArea(const CString&, const CString&, ULONGLONG, CWnd* window, BOOL) override {
        m_hProgressWnd = window != nullptr ? window->GetSafeHwnd() : nullptr;
        return general();
    }
    UFD_RESULT EraseSecuredArea(CWnd*, BOOL) override { return general(); }
    // Succeeds, unlike the other UFD_RESULT overrides of this class, which return general().
    UFD_RESULT EnableRemovable() override { return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS; }
    UFD_RESULT ChangePassword(const CString&, const CString&, const CString&) override { return general(); }
    ULONGLONG GetPublicCapacity() override { return 0; }
    ULONGLONG GetSafeCapacity() override { return 0; }
    ULONGLONG GetMinPartitionSize() override { return 0; }
    ULONGLONG GetFixFormatSize(ULONGLONG) override { return 0; }
    UFD_RESULT DisableWriteProtected() override { return general(); }
    bool GetLoginConfirm() override { return true; }
    UFD_RESULT SetLoginConfirm(bool) override { return general(); }
    bool GetLogoutConfirm() override { return true; }
    UFD_RESULT SetLogoutConfirm(bool) override { return general(); }
    bool GetWelcomeConfirm() override { return true; }
    UFD_RESULT SetWelcomeConfirm(bool) override { return general(); }
    LANGID GetLanguage() override { return 0; }
    UFD_RESULT SetLanguage(LANGID) override { return general(); }
    UFD_RESULT TrustLogin() override { return general(); }
    UFD_RESULT CreateTrust(const CString&) override { return general(); }
    bool Reconnect() override { return false; }
    using CUFDOperations::ReadCookie;
    // Logs each request as application/key and stores 1 whatever it returns, so a caller has to go
    // by the return value. The using declaration above keeps the base's shorter overload visible,
    // which this override would otherwise hide.
    bool ReadCookie(LPCWSTR application, LPCWSTR key, int& value) override {
        asked.push_back(std::wstring(application) + L"/" + key);
        value = 1;
        return readable;
    }

    bool flush() { return Flush(); }
    CString volumeLabel() { return GetVolumeLabel(); }

    // Requests in the order they were made, so back() is the latest. `readable` is the answer that
    // ReadCookie gives.
    std::vector<std::wstring> asked;
    bool readable = false;

private:
    static UFD_RESULT general() { return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR; }
};

class FacadeBase : public sstest::SessionTest {
protected:
    void TearDown() override {
        // The facade goes first, then the map entry, and the CUFDImpl last, because the CUFD
        // passed to Remove is built on its pointer.
        m_operations.reset();
        if (m_drive) GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
        m_drive.reset();
        sstest::SessionTest::TearDown();
    }
    // A classic drive of the configuration type (1 gives it a CD letter), in
    // the device map as the SDK client puts it there; its device id.
    std::wstring plug(uint32_t configType = 3, const wchar_t* serial = nullptr) {
        // One id per process keeps programs that run side by side apart.
        m_id = L"fb" + std::to_wstring(GetCurrentProcessId());
        m_drive = classicDrive(m_id.c_str(), "4.70", configType);
        EXPECT_TRUE(m_drive);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded above and an empty id returned.
        if (!m_drive) return L"";
        m_drive->setStatus(vorn::kStatusOk);
        // Bit 0 stands for A. A volume on F sets 1 << 5 = 0x20; with a CD on G the mask becomes
        // 0x60. Type 3 has no second letter to ask for.
        unsigned int letters = 1u << (m_sim->letter(m_id, 0) - L'A');
        if (configType != 3) letters |= 1u << (m_sim->letter(m_id, 1) - L'A');
        m_drive->setDriveLetters(letters);
        // Changes the device object alone: the simulator keeps its own serial number, which is
        // what serial() reads.
        if (serial != nullptr) m_drive->setSerialNumber(serial);
        // Created before the map is asked, so that a test can call Init even when Add refuses the
        // drive and returns an empty id.
        m_operations.reset(new BaseOnlyOperations);
        return GetSDKDeviceManager()->Add(vorn::CUFD(m_drive.get()));
    }
    std::wstring serial() const {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(m_id, state));
        return sim::fromUtf8(state.identity.serial);
    }

    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    std::unique_ptr<BaseOnlyOperations> m_operations;
};

TEST_F(FacadeBase, InitTakesTheDrivesIdentity) {
    const std::wstring id = plug();
    // The expected value comes from the simulator's state, not from the device object, so it
    // checks the id independently.
    ASSERT_EQ(serial(), id);
    ASSERT_TRUE(m_operations->Init(id));
    // The default prefix reports XP SP2: autorun is offered, nothing else.
    EXPECT_EQ(8, m_operations->GetSystemKind());
    EXPECT_EQ(2, m_operations->GetServicePackMajor());
    // Compares the whole mask, so any further operation bit would fail the test.
    EXPECT_EQ(static_cast<DWORD>(E_SUPPORTED_OPERATIONS_AUTORUN), m_operations->GetSupportedOperations());
    EXPECT_TRUE(m_operations->CanAutorun());
    EXPECT_FALSE(m_operations->CanLogin() || m_operations->CanTrust() || m_operations->CanChangePassword() ||
                 m_operations->CanFormat());

    EXPECT_TRUE(m_operations->IsSame(id.c_str()));
    // Identity is compared exactly: neither other letter case nor an appended character matches.
    // The check needs a simulated serial number with at least one capital letter, or the lowered
    // copy would be equal.
    CString lower(id.c_str());
    lower.MakeLower();
    EXPECT_FALSE(m_operations->IsSame(lower));
    EXPECT_FALSE(m_operations->IsSame((id + L"0").c_str()));
    EXPECT_TRUE(m_operations->IsValid());
    EXPECT_STREQ(id.c_str(), m_operations->GetSerialNumber());
    EXPECT_EQ(m_sim->letter(m_id, 0), m_operations->GetDriveLetter());
    // Position 0 means that the version begins with 4.70; more text may follow.
    EXPECT_EQ(0, m_operations->GetFirmwareVersion().Find(L"4.70"));
    EXPECT_STREQ(vorn::SDK::GetVersionString(), m_operations->GetSDKVersion());
    EXPECT_EQ(GetSDKDeviceManager()->Find(id)->GetCapacity(), m_operations->GetTotalCapacity());
    EXPECT_GT(m_operations->GetTotalCapacity(), 0u);
    EXPECT_FALSE(m_operations->HasCD());
    EXPECT_EQ(0, m_operations->GetCDDriveLetter());
    EXPECT_FALSE(m_operations->IsTrustExist());
    // With no trust present, revoking reports false instead of counting as done.
    EXPECT_FALSE(m_operations->RevokeTrust());
}

struct SerialCase {
    const wchar_t* serial;
    bool stored;  // kept by the device map (17 characters at most)
};

// Serial numbers that the base Init must turn down. Four of them get into the device map, which
// shows that finding the drive there is not enough for Init to succeed.
class RefusedSerial : public FacadeBase, public testing::WithParamInterface<SerialCase> {};

TEST_P(RefusedSerial, BaseInitFails) {
    const std::wstring id = plug(3, GetParam().serial);
    // Add's answer tells whether the map took the drive: an empty id means refused. For the empty
    // serial number, Init is therefore called with an empty id.
    EXPECT_EQ(GetParam().stored, !id.empty());
    EXPECT_FALSE(m_operations->Init(id));
    // Even autorun is missing, which a successful Init offers on the same simulated system.
    EXPECT_EQ(0u, m_operations->GetSupportedOperations());
    EXPECT_FALSE(m_operations->IsTrustExist());
}

INSTANTIATE_TEST_SUITE_P(Serials, RefusedSerial,
                         testing::Values(SerialCase{L"", false}, SerialCase{L"..\\x", true}, SerialCase{L"A:B", true},
                                         SerialCase{L"..", true}, SerialCase{L"a/b", true}));

TEST_F(FacadeBase, VolumeLockAndFlushGoThroughTheSeam) {
    const std::wstring id = plug();
    ASSERT_TRUE(m_operations->Init(id));
    EXPECT_FALSE(m_operations->IsDeviceLocked());
    EXPECT_TRUE(m_operations->flush());

    sim::Fault fault;
    // A refused lock is what IsDeviceLocked reports as locked. The fault serves a single request,
    // so the second call gets the lock again.
    fault.match = "volume:lock";
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    EXPECT_TRUE(m_operations->IsDeviceLocked());
    EXPECT_FALSE(m_operations->IsDeviceLocked());  // the fault was used once

    // The same object can be reused, as the lock fault has been consumed by now and only the
    // matched operation differs.
    fault.match = "volume:flush";
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    EXPECT_FALSE(m_operations->flush());

    // A limited user cannot open the raw volume: never locked, no flush.
    ASSERT_TRUE(m_sim->setAdministrator(false));
    EXPECT_FALSE(m_operations->IsDeviceLocked());
    EXPECT_FALSE(m_operations->flush());
    ASSERT_TRUE(m_sim->setAdministrator(true));
}

TEST_F(FacadeBase, AutorunEntryNamesThisProgram) {
    const std::wstring id = plug();
    ASSERT_TRUE(m_operations->Init(id));
    EXPECT_FALSE(m_operations->GetAutorunOn());
    ASSERT_TRUE(m_operations->SetAutorunOn(true));
    EXPECT_TRUE(m_operations->GetAutorunOn());

    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The module path is a full one, so a backslash is found; C:\\out\\t.exe gives t.exe.
    const std::wstring program = wcsrchr(module, L'\\') + 1;
    // The file is read in the simulator's folder for the volume, so the entry is checked without
    // relying on the facade's own GetAutorunOn.
    const std::wstring inf = m_sim->volumeFolder(m_id, 0) + L"\\Autorun.inf";
    wchar_t value[MAX_PATH] = {};
    GetPrivateProfileStringW(L"Launcher PC", L"open", L"", value, MAX_PATH, inf.c_str());
    EXPECT_STREQ(program.c_str(), value);

    ASSERT_TRUE(m_operations->SetAutorunOn(false));
    EXPECT_FALSE(m_operations->GetAutorunOn());
    // The default "?" would come back if the key were gone. An empty value thus shows that
    // switching off leaves the entry in place and blanks it.
    GetPrivateProfileStringW(L"Launcher PC", L"open", L"?", value, MAX_PATH, inf.c_str());
    EXPECT_STREQ(L"", value);
}

TEST_F(FacadeBase, LauncherOnTheCdLetterOrByItsCookie) {
    // Type 1 provides the second letter, without which HasCD would be false and the launcher tests
    // below would have no CD to look at.
    const std::wstring id = plug(1);
    ASSERT_TRUE(m_operations->Init(id));
    ASSERT_TRUE(m_operations->HasCD());
    const wchar_t cd = m_sim->letter(m_id, 1);
    EXPECT_EQ(cd, m_operations->GetCDDriveLetter());

    EXPECT_FALSE(m_operations->IsDockhubExeExist());
    EXPECT_FALSE(m_operations->IsDockhubCookieExist());
    EXPECT_FALSE(m_operations->IsDockhubExist());
    // Shows that the negative answer came from asking for the cookie, and which one was asked for
    // last.
    ASSERT_FALSE(m_operations->asked.empty());
    EXPECT_EQ(L"DH App/Second Time", m_operations->asked.back());

    m_operations->readable = true;
    EXPECT_TRUE(m_operations->IsDockhubExist());  // cookie and a CD area

    m_operations->readable = false;
    // The cookie is unreadable again, so the file on the CD has to suffice by itself. The path is
    // narrowed character by character, which needs a plain ASCII folder name. The temporary stream
    // closes at the end of its statement, so the file is complete before the next check.
    const std::wstring zip = m_sim->volumeFolder(m_id, 1) + L"\\Dockhub.zip";
    std::ofstream(std::string(zip.begin(), zip.end()).c_str()) << "zip";
    EXPECT_TRUE(m_operations->IsDockhubExeExist());
    EXPECT_TRUE(m_operations->IsDockhubExist());

    int value = 0;
    // Cleared so that the comparison proves exactly one request. The shorter overload supplies the
    // application name itself and ends in the override above.
    m_operations->asked.clear();
    m_operations->ReadCookie(L"Lang", value);
    EXPECT_EQ(std::vector<std::wstring>{L"Brimsel/Lang"}, m_operations->asked);
}

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FORMAT_PROGRESS) {
        // The pointer is null until the test stores its vector, and messages already arrive during
        // window creation. A progress message with a nonzero lParam is not recorded and would show
        // up as a missing value.
        auto* seen = reinterpret_cast<std::vector<WPARAM>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (seen != nullptr && lParam == 0) seen->push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(FacadeBase, ProgressReachesTheWindowWhileItExists) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ProgressProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QhFacadeProgress";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    std::vector<WPARAM> seen;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));

    BaseOnlyOperations operations;
    CWnd wnd(window);
    // Called only to hand over the window; its error result is expected and ignored.
    operations.CreateSecuredArea(L"", L"", 0, &wnd, TRUE);
    operations.onProgress(0);
    operations.onProgress(37);
    operations.onProgress(100);
    // No messages are pumped between the calls and this line, so the values must have been
    // delivered directly, as SendMessage does; posted messages would still be waiting.
    EXPECT_EQ((std::vector<WPARAM>{0, 37, 100}), seen);

    // Started only now, so that the captured text belongs to the report after the window's end.
    qh::test::DebugOutputCapture capture;
    DestroyWindow(window);
    // The facade still holds the old handle. It has to notice that no window is behind it: nothing
    // is added to the three values, and the debug output says so.
    operations.onProgress(50);
    EXPECT_EQ(3u, seen.size());
    EXPECT_NE(std::wstring::npos, capture.Text().find(L"!IsWindow"));
}

TEST_F(FacadeBase, WithoutADeviceObjectTheQueriesAnswerTheirFixedValues) {
    // Uses an object of its own, since m_operations stays null until plug() is called. Init fails
    // because the map has no such id, and each query must then cope with a missing device.
    BaseOnlyOperations operations;
    EXPECT_FALSE(operations.Init(L"NOSUCHDRIVE"));
    EXPECT_FALSE(operations.IsValid());
    EXPECT_EQ(0u, operations.GetTotalCapacity());
    EXPECT_EQ(0, operations.GetDriveLetter());
    EXPECT_TRUE(operations.GetSerialNumber().IsEmpty());
    EXPECT_TRUE(operations.GetFirmwareVersion().IsEmpty());
    EXPECT_FALSE(operations.HasCD());
    EXPECT_FALSE(operations.IsDeviceLocked());
    EXPECT_FALSE(operations.flush());
    EXPECT_FALSE(operations.IsDockhubExeExist());
}

// One SDK status, the facade result expected for it and a piece of the debug output that names the
// branch taken.
struct ErrorCase {
    vorn::STATUS status;
    UFD_RESULT result;
    const wchar_t* line;
};

class SdkResults : public testing::TestWithParam<ErrorCase> {};

TEST_P(SdkResults, MapToTheFacadesThreeResults) {
    qh::test::DebugOutputCapture capture;
    EXPECT_EQ(GetParam().result, CUFDOperationsErrors::GetError(GetParam().status));
    // Builds the text from the status name and number, ending in (202) for status 202.
    const std::wstring first = std::wstring(L"SDK result == ") + vorn::getStatusName(GetParam().status) + L"(" +
                               std::to_wstring(GetParam().status) + L")";
    EXPECT_NE(std::wstring::npos, capture.Text().find(first)) << capture.Text();
    EXPECT_NE(std::wstring::npos, capture.Text().find(GetParam().line));
}

// 201 and 202 are neighbours with different results, so the media lock failure is matched by its
// exact value and not by a range.
INSTANTIATE_TEST_SUITE_P(Statuses, SdkResults,
                         testing::Values(ErrorCase{0, CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
                                                   L"E_UFDOPERATIONS_ERRORS_SUCCESS"},
                                         ErrorCase{202, CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL,
                                                   L"E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL"},
                                         ErrorCase{1, CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR,
                                                   L"default = E_UFDOPERATIONS_ERRORS_GENERAL_ERROR"},
                                         ErrorCase{201, CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR,
                                                   L"default = E_UFDOPERATIONS_ERRORS_GENERAL_ERROR"},
                                         ErrorCase{300, CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR,
                                                   L"default = E_UFDOPERATIONS_ERRORS_GENERAL_ERROR"}));

// Having nothing to delete counts as success. DialogTest::TearDown relies on this when plugDrive()
// was not called or failed before it created the facade.
TEST(GlobalInstance, DeletingWithoutAnInstanceIsTrue) {
    EXPECT_TRUE(DeleteUFDOperations());
    EXPECT_FALSE(IsUFDOperationsCreated());
    EXPECT_EQ(nullptr, GetUFDOperations());
}

}  // namespace
