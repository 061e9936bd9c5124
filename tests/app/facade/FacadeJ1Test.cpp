// The smart-drive facade on a simulated smart drive (a data domain with a
// private area and a CD domain), as an administrator: the flags Init gives,
// the launcher refusals (its archive, its cookie), login and logout, failed
// attempts, hint, trust of this computer with its token file, settings kept
// on the drive, a create with progress, the letter's files following the
// area, and the answers without a device object. Neither the passwords nor
// the token reach the traces or the SDK's log.

#include "UFDOperationsJ1.h"

#include "q7/Cookie.h"

#include "LogCapture.h"
#include "PasswordDigest.h"
#include "SessionTestSupport.h"
#include "VEXDeviceMap.h"
#include "sim/SmartState.h"

#include "../device_config/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// plug stores the digest of this password on the simulated drive, so a login works without a
// create having run first. The trust test also searches the logs for the plain text.
const wchar_t kPassword[] = L"Zone-Pass7";
const wchar_t kWrongPassword[] = L"Wrong-Pass9";
// At 512 bytes a sector this is 4,194,304 bytes, or 4 MiB.
const uint32_t kPrivateSectors = 8192;

// Uses the SDK's own digest class, so the simulated drive holds the password in the SDK's form.
// The bytes are copied out because the digest object ends with the function.
std::vector<uint8_t> digestOf(const wchar_t* password) {
    vorn::CPasswordDigest digest(password);
    return std::vector<uint8_t>(digest.getDigest(), digest.getDigest() + vorn::CPasswordDigest::SIZE);
}

// Two lower-case digits a byte with no separators: 0x0a, 0xff gives "0aff".
std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two digits and the terminating zero.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

// Fixture for one smart drive at a time. It builds the facade directly, without the factory, and
// keeps the result of Init aside, so that a test can also examine a facade whose Init refused the
// drive.
class FacadeJ1 : public sstest::SessionTest {
protected:
    void TearDown() override {
        // Withdraws any trust a test left on this computer, and must run while the facade still
        // exists. The facade is null if the test never built one.
        if (m_operations) m_operations->RevokeTrust();
        m_operations.reset();
        // A test may already have released the drive object, hence the null check. Otherwise the
        // handle leaves the map before the object is destroyed.
        if (m_drive) GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
        m_drive.reset();
        sstest::SessionTest::TearDown();
    }
    // A smart drive whose data domain has a private area of the password (of
    // all its sectors with wholeDomain), in the device map; its device id.
    std::wstring plug(bool wholeDomain = false) {
        m_id = L"j1" + std::to_wstring(GetCurrentProcessId());
        m_drive = smartDrive(m_id.c_str());
        EXPECT_TRUE(m_drive);
        if (!m_drive) return L"";
        sim::DriveState state;
        // The state is read, changed in one field and written back, so the rest of the drive's
        // description stays as the simulator made it.
        EXPECT_TRUE(m_sim->state(m_id, state));
        // Giving the private area all the sectors leaves a public area of zero.
        state.domains[0].privateSectors = wholeDomain ? state.domains[0].sectors : kPrivateSectors;
        EXPECT_TRUE(m_sim->setState(m_id, state));
        sim::SmartState smart;
        sim::loadSmartState(m_sim->folder(m_id), smart);
        // The private area's password is kept apart from its size, in the smart state, so both
        // stores must be written for a usable area.
        smart.areas[0].digest = digestOf(kPassword);
        smart.areas[0].maxAttempts = 10;
        EXPECT_TRUE(sim::saveSmartState(m_sim->folder(m_id), smart));
        // Mapped last, once the simulated drive is complete.
        return addToMap(m_drive.get());
    }
    // Separate from plug so that a second object for the same simulated drive can be mapped later.
    std::wstring addToMap(vorn::CUFDImpl* drive) {
        drive->setStatus(vorn::kStatusOk);
        // One bit for each letter, with A as bit 0: data on E and the CD on F give 0x10 | 0x20 =
        // 0x30.
        drive->setDriveLetters((1u << (m_sim->letter(m_id, 0) - L'A')) | (1u << (m_sim->letter(m_id, 1) - L'A')));
        return GetSDKDeviceManager()->Add(vorn::CUFD(drive));
    }
    // Each call destroys the previous facade, so a reference from an earlier call must not be used
    // afterwards.
    CUFDOperationsJ1& facade(const std::wstring& id) {
        m_operations.reset(new CUFDOperationsJ1);
        m_initResult = m_operations->Init(id);
        return *m_operations;
    }
    // Loaded from the drive's folder on each call, so it shows what the drive has stored by now
    // and not what plug wrote.
    sim::SmartState smartState() {
        sim::SmartState smart;
        sim::loadSmartState(m_sim->folder(m_id), smart);
        return smart;
    }
    // Counts what is in the simulator's log, so a test clears that log before the step it wants to
    // measure.
    size_t vendorCommands() { return vendorOpcodes(m_id.c_str()).size(); }

    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    std::unique_ptr<CUFDOperationsJ1> m_operations;
    bool m_initResult = false;
};

struct FlagCase {
    const char* name;
    bool wholeDomain;  // no public area left
    DWORD flags;
};

class J1Flags : public FacadeJ1, public testing::WithParamInterface<FlagCase> {};

TEST_P(J1Flags, AdministratorGetsLoginTrustPasswordAndFormatWithAPublicArea) {
    // The expected flags are those of an administrator, so a run without such rights stops here
    // instead of failing on the flags.
    ASSERT_TRUE(CUFDOperationsJ1::IsAdmin());
    CUFDOperationsJ1& j1 = facade(plug(GetParam().wholeDomain));
    ASSERT_TRUE(m_initResult);
    EXPECT_EQ(GetParam().flags, j1.GetSupportedOperations());
    EXPECT_TRUE(j1.IsSupported());
    EXPECT_TRUE(j1.IsSecured());
    EXPECT_FALSE(j1.IsLoggedIn());
    EXPECT_FALSE(j1.IsWriteProtected());
}

// Without a public area bit 0x08 is missing: 0x1F is 11111 in binary, 0x17 is 10111.
INSTANTIATE_TEST_SUITE_P(Areas, J1Flags,
                         testing::Values(FlagCase{"PublicArea", false, 0x1F}, FlagCase{"NoPublicArea", true, 0x17}),
                         [](const testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST_F(FacadeJ1, LauncherOnTheCdLetterRefusesTheDriveAfterTheFlags) {
    const std::wstring id = plug();
    // Volume 1 is the CD domain. The archive must be in its folder before facade() runs, because
    // Init is what looks for it.
    const std::wstring zip = m_sim->volumeFolder(m_id, 1) + L"\\Dockhub.zip";
    { std::ofstream(std::string(zip.begin(), zip.end()).c_str()) << "zip"; }
    CUFDOperationsJ1& j1 = facade(id);
    EXPECT_FALSE(m_initResult);
    // The flags are already filled in when Init refuses the drive, so a caller has to go by Init's
    // result and not by the flags.
    EXPECT_EQ(0x1Fu, j1.GetSupportedOperations());
    EXPECT_TRUE(j1.IsDockhubExeExist());
}

TEST_F(FacadeJ1, LauncherCookieWithACdAreaRefusesTheDrive) {
    const std::wstring id = plug();
    // The launcher marks the drive in its own cookie.
    ASSERT_EQ(vorn::kStatusOk, q7::CCookie(m_drive.get()).write(L"DH App", L"Second Time", 1));
    CUFDOperationsJ1& j1 = facade(id);
    EXPECT_FALSE(m_initResult);
    EXPECT_TRUE(j1.IsDockhubCookieExist());
    EXPECT_TRUE(j1.HasCD());
    // There is no archive this time; the cookie alone makes IsDockhubExist true.
    EXPECT_FALSE(j1.IsDockhubExeExist());
    EXPECT_TRUE(j1.IsDockhubExist());
    EXPECT_EQ(0x1Fu, j1.GetSupportedOperations());
}

TEST_F(FacadeJ1, LoginLogoutAndFailedAttempts) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    // The limit that plug wrote into the smart state.
    EXPECT_EQ(10, j1.GetMaxNOA());
    EXPECT_EQ(0, j1.GetCurNOA());

    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1.Login(kWrongPassword));
    // One wrong password counts as one attempt, and the successful login below sets the count back
    // to 0.
    EXPECT_EQ(1, j1.GetCurNOA());
    EXPECT_FALSE(j1.IsLoggedIn());
    EXPECT_FALSE(j1.IsLoggedInByApp());

    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(kPassword));
    EXPECT_TRUE(j1.IsLoggedIn());
    EXPECT_TRUE(j1.IsLoggedInByApp());
    EXPECT_EQ(0, j1.GetCurNOA());

    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
    EXPECT_FALSE(j1.IsLoggedIn());
    EXPECT_FALSE(j1.IsLoggedInByApp());

    // Forced: the volume is flushed first.
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(kPassword));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(true));
    EXPECT_FALSE(j1.IsLoggedIn());

    // A flush that fails leaves the zone open.
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(kPassword));
    sim::Fault fault;
    fault.match = "volume:flush";
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    // The forced logout stops at the failed flush and reports an error instead of closing an area
    // whose data may not have been written.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1.Logout(true));
    EXPECT_TRUE(j1.IsLoggedIn());
    // An unforced logout succeeds where the forced one has just failed.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
}

// False for any path whose attributes cannot be read, which includes a missing file.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates an empty file, or empties an existing one, and closes it at once so that no handle is
// open on the volume when the next login or logout switches it. A fatal failure here leaves only
// this function, not the calling test.
void touch(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
    CloseHandle(file);
}

TEST_F(FacadeJ1, TheLettersFilesFollowTheArea) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    const std::wstring root = std::wstring(1, j1.GetDriveLetter()) + L":\\";
    touch(root + L"public.txt");
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(kPassword));
    // The letter has not changed, but it now shows the private area, where this file does not
    // exist.
    EXPECT_FALSE(exists(root + L"public.txt"));
    touch(root + L"zone.txt");
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
    EXPECT_TRUE(exists(root + L"public.txt"));
    EXPECT_FALSE(exists(root + L"zone.txt"));
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(kPassword));
    // The second login finds the file again: a logout hides the area's content and does not
    // discard it.
    EXPECT_TRUE(exists(root + L"zone.txt"));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
}

TEST_F(FacadeJ1, LockedVolumeGivesMediaLockFail) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    sim::Fault fault;
    fault.match = "volume:lock";
    // The fault has to outlast a single hit, since both the lock probe and the login below must
    // meet it.
    fault.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    EXPECT_TRUE(j1.IsDeviceLocked());
    // The password is right, so the lock alone causes the failure, and it has its own code instead
    // of the general error that a wrong password gives.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL, j1.Login(kPassword));
    EXPECT_FALSE(j1.IsLoggedInByApp());
    // Removed so that TearDown does not work against a volume that still refuses to be locked.
    ASSERT_TRUE(m_sim->clearFaults(m_id));
}

TEST_F(FacadeJ1, HintAndPassword) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.SetHint(L"the usual"));
    EXPECT_STREQ(L"the usual", j1.GetHint());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
              j1.ChangePassword(kPassword, L"Next-Pass3", L"the next"));
    // The hint passed with the new password replaces the one set above.
    EXPECT_STREQ(L"the next", j1.GetHint());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1.Login(kPassword));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(L"Next-Pass3"));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
}

TEST_F(FacadeJ1, TrustOfThisComputer) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    qh::test::DebugOutputCapture capture;
    // The log capture is one shared instance, so lines from earlier tests are dropped first.
    qh::test::LogCapture::instance().clear();

    m_sim->clearLog(m_id);
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1.CreateTrust(L""));
    // No command reached the drive, so the empty password was refused before that.
    EXPECT_EQ(0u, vendorCommands());
    EXPECT_FALSE(j1.IsTrustExist());

    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.CreateTrust(kPassword));
    ASSERT_TRUE(j1.IsTrustExist());
    // This copy must outlive token, which refers into it.
    const sim::SmartState smart = smartState();
    ASSERT_EQ(1u, smart.areas.at(0).trustedHosts.size());
    const std::vector<uint8_t>& token = smart.areas.at(0).trustedHosts[0].hostId;
    ASSERT_EQ(64u, token.size());
    // The file holds the drive's 64 bytes and nothing else.
    CTrustToken file;
    // The file's name and folder are derived from the serial number, so the test finds the file
    // without asking the facade.
    ASSERT_TRUE(file.SetSerialNumber(j1.GetSerialNumber()));
    const std::wstring path =
        std::wstring((LPCWSTR)file.GetTrustFileDirectory()) + L"\\" + (LPCWSTR)file.GetTrustFileName();
    std::ifstream in(std::string(path.begin(), path.end()).c_str(), std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Drive and file must hold the same bytes.
    EXPECT_EQ(token, stored);

    EXPECT_TRUE(j1.RevokeTrust());
    EXPECT_FALSE(j1.IsTrustExist());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1.TrustLogin());

    EXPECT_FALSE(j1.IsLoggedIn());
    // Nothing secret in the traces or the SDK's log.
    std::wstring logged = capture.Text();
    for (const auto& line : qh::test::LogCapture::instance().lines()) logged += line.second + L"\n";
    EXPECT_EQ(std::wstring::npos, logged.find(kPassword));
    const std::string hex = hexOf(token);
    // The first 16 digits stand for 8 bytes of the token. Searching for the start alone also finds
    // a dump that was cut short.
    EXPECT_EQ(std::wstring::npos, logged.find(std::wstring(hex.begin(), hex.begin() + 16)));
    // Hex may be logged in either case, 4f or 4F, so the search is repeated with capitals.
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(std::wstring::npos, logged.find(std::wstring(upper.begin(), upper.begin() + 16)));
}

TEST_F(FacadeJ1, TrustLoginOpensWithoutThePassword) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    // Creating the trust takes the password; the login after it takes none.
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.CreateTrust(kPassword));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.TrustLogin());
    EXPECT_TRUE(j1.IsLoggedIn());
    EXPECT_FALSE(j1.IsLoggedInByApp());  // only a password login sets it
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
}

TEST_F(FacadeJ1, SettingsStayOnTheDrive) {
    const std::wstring id = plug();
    CUFDOperationsJ1& j1 = facade(id);
    ASSERT_TRUE(m_initResult);
    EXPECT_TRUE(j1.GetLoginConfirm());
    EXPECT_TRUE(j1.GetLogoutConfirm());
    EXPECT_TRUE(j1.GetWelcomeConfirm());
    EXPECT_EQ(0, j1.GetLanguage());
    EXPECT_FALSE(j1.IsDockhubCookieExist());

    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.SetLoginConfirm(false));
    // Writes the default value on purpose, to show that an explicit true is read back as true.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.SetLogoutConfirm(true));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.SetWelcomeConfirm(false));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.SetLanguage(0x0407));

    // A new drive object and facade (a new activation) read them back.
    m_operations.reset();
    GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
    // Only the device parameters are copied, so nothing else the old object held is carried over
    // and the values below must come from the drive. It is built while m_drive still points to the
    // source.
    std::unique_ptr<vorn::CUFDImpl> fresh(new vorn::CUFDImpl(static_cast<const vorn::CDeviceParams&>(*m_drive)));
    m_drive = std::move(fresh);
    // The serial number is unchanged, so the new object gets the same id.
    ASSERT_EQ(id, addToMap(m_drive.get()));
    CUFDOperationsJ1& again = facade(id);
    ASSERT_TRUE(m_initResult);
    EXPECT_FALSE(again.GetLoginConfirm());
    EXPECT_TRUE(again.GetLogoutConfirm());
    EXPECT_FALSE(again.GetWelcomeConfirm());
    EXPECT_EQ(0x0407, again.GetLanguage());
}

TEST_F(FacadeJ1, WithoutADeviceObjectEveryOperationAnswersItsFixedValue) {
    const std::wstring id = plug();
    CUFDOperationsJ1& j1 = facade(id);
    ASSERT_TRUE(m_initResult);
    // Only the map entry goes; the object itself lives on in m_drive until the end of the test.
    GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
    const UFD_RESULT general = CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
    EXPECT_FALSE(j1.IsSecured());
    EXPECT_FALSE(j1.IsLoggedIn());
    EXPECT_FALSE(j1.IsWriteProtected());
    // The password is right, so the error comes from the absent device alone.
    EXPECT_EQ(general, j1.Login(kPassword));
    EXPECT_EQ(general, j1.Logout(false));
    EXPECT_EQ(general, j1.SetHint(L"h"));
    EXPECT_EQ(general, j1.ChangePassword(kPassword, L"x", L"h"));
    EXPECT_EQ(general, j1.DisableWriteProtected());
    EXPECT_EQ(general, j1.CreateTrust(kPassword));
    EXPECT_EQ(general, j1.TrustLogin());
    EXPECT_EQ(general, j1.CreateSecuredArea(kPassword, L"", 1 << 20, nullptr, TRUE));
    EXPECT_EQ(0, j1.GetCurNOA());
    EXPECT_EQ(INFINIT_MAX_NOA, j1.GetMaxNOA());
    EXPECT_TRUE(j1.GetHint().IsEmpty());
    EXPECT_EQ(0u, j1.GetPublicCapacity());
    EXPECT_EQ(0u, j1.GetSafeCapacity());
    EXPECT_EQ(0u, j1.GetFixFormatSize(1 << 20));
    // With a device and nothing stored this answers true, so false here is the fixed answer and
    // not the default.
    EXPECT_FALSE(j1.GetLoginConfirm());
    EXPECT_FALSE(j1.GetWelcomeConfirm());
    EXPECT_FALSE(j1.Reconnect());
    // Succeeds without a device too, so this result says nothing about whether the drive is there.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.EnableRemovable());
    // The stored cookie handle still answers.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.SetLanguage(0x0409));
    EXPECT_EQ(0x0409, j1.GetLanguage());
    // Released only now, after the cookie calls above. TearDown then finds a null pointer and
    // skips the removal, which has already been done.
    m_drive.reset();
}

// Collects each progress value in the vector whose address is in the window's user data; that is
// zero until the test sets it, hence the null check.
LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FORMAT_PROGRESS) {
        auto* seen = reinterpret_cast<std::vector<WPARAM>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (seen != nullptr) seen->push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(FacadeJ1, CreateReportsProgressToTheWindow) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ProgressProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QhJ1Progress";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    std::vector<WPARAM> seen;
    // The window keeps a raw pointer to seen, which therefore has to outlive it.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
    CWnd progress(window);

    // Asks for 8 MiB, twice the area that plug set up, adjusted by the facade so that the capacity
    // can be compared exactly afterwards.
    const ULONGLONG size = j1.GetFixFormatSize(8ull << 20);
    ASSERT_GT(size, 0u);
    // The drive already has a private area, so this create replaces one.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
              j1.CreateSecuredArea(kPassword, L"new hint", size, &progress, TRUE));
    ASSERT_FALSE(seen.empty());
    // The last report must be exactly 100; with the sorted order below, no value can be higher.
    EXPECT_EQ(100u, seen.back());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(size, j1.GetSafeCapacity());
    EXPECT_TRUE(j1.IsSecured());

    DestroyWindow(window);
}

TEST_F(FacadeJ1, EraseStraightAfterALogoutLeavesTheWholeDomainPublic) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    // The logout's pulse leaves the drive not ready for a while; the erase
    // follows at once.
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Login(kPassword));
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.Logout(false));
    // No window is passed, so the erase must work without anyone to report to.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1.EraseSecuredArea(nullptr, TRUE));
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(m_id, state));
    // Read from the simulator itself, so the check does not rest on the facade's own answers
    // below.
    EXPECT_EQ(0u, state.domains[0].privateSectors);
    EXPECT_FALSE(j1.IsSecured());
    EXPECT_EQ(0u, j1.GetSafeCapacity());
    EXPECT_EQ(512ull * state.domains[0].sectors, j1.GetPublicCapacity());
    // The password was right before the erase; with the private area gone there is nothing left to
    // open.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1.Login(kPassword));
}

TEST_F(FacadeJ1, AreaSizes) {
    CUFDOperationsJ1& j1 = facade(plug());
    ASSERT_TRUE(m_initResult);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(m_id, state));
    // 512 times 8192 sectors is 4,194,304 bytes. With the public capacity below it adds up to the
    // whole data domain.
    EXPECT_EQ(512ull * kPrivateSectors, j1.GetSafeCapacity());
    EXPECT_EQ(512ull * (state.domains[0].sectors - kPrivateSectors), j1.GetPublicCapacity());
    // Only a value above zero is required, since the exact sizes are the facade's own choice.
    EXPECT_GT(j1.GetMinPartitionSize(), 0u);
    EXPECT_GT(j1.GetFixFormatSize(4ull << 20), 0u);
}

}  // namespace
