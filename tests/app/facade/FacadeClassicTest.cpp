// The classic facade variants and the factory on simulated classic drives:
// the factory picks R7 or R8 by generation and refuses other generations,
// plain disks and unknown ids; the flags of each; create with progress
// (also from the SDK's worker thread), login and logout, hint, password
// change and settings; the differences between R7 and R8 without a device
// object.

#include "UFDOperationsR7.h"
#include "UFDOperationsR8.h"

#include "CookieImpl.h"
#include "LogCapture.h"
#include "SDK.h"
#include "SessionTestSupport.h"
#include "VEXDeviceMap.h"

#include "../device_config/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every zone created below opens with this password. The trust test also searches the captured
// traces for this exact text, so it must be a string that cannot turn up there by chance.
const wchar_t kPassword[] = L"Deposit-7";

// Scoped switch for one bit of the SDK's global flags. The destructor puts back the whole saved
// word, so any other flag changed while the object lives is undone as well.
class MessageQueueMode {
public:
    // The saved word is read in the initializer, before the body changes the bit.
    explicit MessageQueueMode(bool on) : m_saved(vorn::SDK::GetGlobals()) {
        if (on)
            vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_MESSAGE_QUEUE;
        else
            vorn::SDK::GetGlobals() &= ~static_cast<unsigned int>(vorn::SDK::E_SDK_FLAG_MESSAGE_QUEUE);
    }
    ~MessageQueueMode() { vorn::SDK::GetGlobals() = m_saved; }

private:
    unsigned int m_saved;
};

// Fixture that owns the drive objects, while the device map gets only handles built from their raw
// pointers. A test plugs a drive, passes the returned id to the factory and works with the single
// global facade.
class FacadeClassic : public sstest::SessionTest {
protected:
    void TearDown() override {
        // The facade goes first, while the drive it was created for is still mapped and alive.
        DeleteUFDOperations();
        // The handles in the map were built from these pointers, so they are taken out before
        // clear() destroys the objects.
        for (auto& drive : m_drives) GetSDKDeviceManager()->Remove(vorn::CUFD(drive.get()));
        m_drives.clear();
        sstest::SessionTest::TearDown();
    }
    // A classic drive of the firmware in the device map; its device id.
    std::wstring plug(const wchar_t* tag, const char* firmware, uint32_t type = 2) {
        // The process id keeps test runs side by side apart, and the tag separates drives within
        // one run: process 1234 with tag "a" gives fc1234a. Two drives of one test need different
        // tags.
        const std::wstring id = L"fc" + std::to_wstring(GetCurrentProcessId()) + tag;
        std::unique_ptr<vorn::CUFDImpl> drive = classicDrive(id.c_str(), firmware, type);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty id returned, which the factory refuses.
        EXPECT_TRUE(drive);
        if (!drive) return L"";
        drive->setStatus(vorn::kStatusOk);
        EXPECT_TRUE(sdktest::families().vex.registerAPIs(drive.get()));
        // The cast gives null if the service is absent or of another class, and formatting is then
        // skipped without failing the test. Formatting gives the settings tests an empty store to
        // start from.
        auto* cookies = dynamic_cast<vorn::CCookieImpl*>(drive->getService("Cookie API"));
        if (cookies != nullptr) {
            EXPECT_EQ(vorn::kStatusOk, cookies->format(true));
        }
        // Both lists grow here, so back() of each names the latest drive. plugDisk adds to
        // m_drives only, after which their indexes no longer match.
        m_simIds.push_back(id);
        m_drives.push_back(std::move(drive));
        return GetSDKDeviceManager()->Add(vorn::CUFD(m_drives.back().get()));
    }
    // Unlike plug, this registers no vendor APIs and formats no cookie store: the object is built
    // straight from parameters that describe the attached disk.
    std::wstring plugDisk() {
        const std::wstring id = L"fd" + std::to_wstring(GetCurrentProcessId());
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, id);
        driveDef.state.attentionAtAttach = false;
        const wchar_t letter = plugNew(driveDef);
        vorn::CDeviceParams params;
        sdktest::describe(params, letter, &sdktest::families().any, L"1.00");
        params.setSerialNumber(sim::fromUtf8(driveDef.state.identity.serial).c_str());
        params.setStatus(vorn::kStatusOk);
        m_drives.emplace_back(new vorn::CUFDImpl(params));
        return GetSDKDeviceManager()->Add(vorn::CUFD(m_drives.back().get()));
    }

    std::vector<std::wstring> m_simIds;
    // Owns the objects behind the map's handles; an entry must leave the map before its object is
    // destroyed.
    std::vector<std::unique_ptr<vorn::CUFDImpl>> m_drives;
};

struct FactoryCase {
    const char* name;
    const char* firmware;
    int variant;  // 7, 8, or 0 for none
};

class Factory : public FacadeClassic, public testing::WithParamInterface<FactoryCase> {};

TEST_P(Factory, PicksTheVariantByGeneration) {
    // An instance from before is replaced, or gone when the drive is refused.
    ASSERT_TRUE(CreateUFDOperations(plug(L"a", "4.70")));
    ASSERT_TRUE(IsUFDOperationsCreated());

    // The first drive stays plugged, so the factory has to choose by id between two mapped drives.
    const std::wstring id = plug(L"b", GetParam().firmware);
    const bool created = CreateUFDOperations(id);
    EXPECT_EQ(GetParam().variant != 0, created);
    EXPECT_EQ(GetParam().variant != 0, IsUFDOperationsCreated());
    CUFDOperations* now = GetUFDOperations();
    // dynamic_cast on a null pointer gives null, so both checks also hold when the drive was
    // refused. For 5.10 the first cast must be null and the second not, which shows that an R8
    // facade is not an R7 one as well.
    EXPECT_EQ(GetParam().variant == 7, dynamic_cast<CUFDOperationsR7*>(now) != nullptr);
    EXPECT_EQ(GetParam().variant == 8, dynamic_cast<CUFDOperationsR8*>(now) != nullptr);
    if (now != nullptr) {
        EXPECT_TRUE(now->IsSame(id.c_str()));
    }
}

// The lambda turns name into the last part of the test's name, so names must be unique and contain
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Generations, Factory,
                         testing::Values(FactoryCase{"Asic2", "4.70", 7}, FactoryCase{"Asic3", "5.10", 8},
                                         FactoryCase{"Asic1", "3.20", 0}, FactoryCase{"Asic4", "6.10", 0},
                                         FactoryCase{"Asic6", "6.60", 0}),
                         [](const testing::TestParamInfo<FactoryCase>& info) { return info.param.name; });

TEST_F(FacadeClassic, FactoryRefusesPlainDisksUnknownIdsAndBadSerials) {
    EXPECT_FALSE(CreateUFDOperations(plugDisk()));
    EXPECT_FALSE(IsUFDOperationsCreated());
    EXPECT_FALSE(CreateUFDOperations(L"NOSUCHDRIVE"));
    EXPECT_FALSE(CreateUFDOperations(L""));
    EXPECT_FALSE(IsUFDOperationsCreated());

    // A serial that cannot name a file: the instance stays, its Init failed.
    const std::wstring id = plug(L"s", "4.70");
    // plug has already mapped the drive under its old serial, so it is removed and added again.
    // Add then returns the new serial as the id.
    m_drives.back()->setSerialNumber(L"A:B");
    GetSDKDeviceManager()->Remove(vorn::CUFD(m_drives.back().get()));
    ASSERT_EQ(L"A:B", GetSDKDeviceManager()->Add(vorn::CUFD(m_drives.back().get())));
    // False comes with an instance in place here, unlike the refusals above, so a false result
    // alone does not mean that no facade exists.
    EXPECT_FALSE(CreateUFDOperations(L"A:B"));
    EXPECT_TRUE(IsUFDOperationsCreated());
    EXPECT_FALSE(GetUFDOperations()->CanLogin());
    EXPECT_TRUE(DeleteUFDOperations());
    EXPECT_FALSE(IsUFDOperationsCreated());
    (void)id;
}

struct VariantCase {
    const char* name;
    const char* firmware;
    DWORD flags;  // on XP SP2, where the base adds autorun
};

class Variant : public FacadeClassic, public testing::WithParamInterface<VariantCase> {};

TEST_P(Variant, FlagsFollowTheGeneration) {
    ASSERT_TRUE(CreateUFDOperations(plug(L"f", GetParam().firmware)));
    CUFDOperations* facade = GetUFDOperations();
    EXPECT_EQ(GetParam().flags, facade->GetSupportedOperations());
    EXPECT_TRUE(facade->IsSupported());
    EXPECT_TRUE(facade->CanLogin());
    EXPECT_TRUE(facade->CanChangePassword());
    EXPECT_TRUE(facade->CanFormat());
    // The expectation is taken from the case's own flags, so one line covers the variant with
    // trust and the one without.
    EXPECT_EQ((GetParam().flags & E_SUPPORTED_OPERATIONS_TRUST) != 0, facade->CanTrust());
}

// Window procedure that collects the wParam of each progress message in a vector whose address the
// test stores in the window's user data.
LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FORMAT_PROGRESS) {
        // The user data is zero until the test sets it, so a message that came earlier would be
        // swallowed without being recorded.
        auto* seen = reinterpret_cast<std::vector<WPARAM>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (seen != nullptr) seen->push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Create with progress on both roads (the worker thread's with the message
// queue flag), then the zone's operations.
TEST_P(Variant, CreateLoginLogoutHintAndPassword) {
    for (bool queue : {false, true}) {
        SCOPED_TRACE(queue ? "worker thread" : "caller's thread");
        // Each pass starts without a facade. The first pass's drive stays mapped until TearDown,
        // which is why the second needs another tag.
        DeleteUFDOperations();
        const std::wstring id = plug(queue ? L"q" : L"p", GetParam().firmware);
        ASSERT_TRUE(CreateUFDOperations(id));
        CUFDOperations* facade = GetUFDOperations();
        EXPECT_FALSE(facade->IsSecured());

        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ProgressProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QhClassicProgress";
        // The result is ignored because the class outlives the window: a later pass fails to
        // register it again, and CreateWindowExW uses the one already there.
        RegisterClassW(&windowClass);
        HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                      windowClass.hInstance, nullptr);
        ASSERT_NE(nullptr, window);
        std::vector<WPARAM> seen;
        // The window holds a raw pointer to seen, so seen must live until DestroyWindow.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
        CWnd progress(window);

        // A third of the public capacity leaves room for both areas. The size is adjusted first
        // because the safe capacity is later compared with it exactly.
        const ULONGLONG size = facade->GetFixFormatSize(facade->GetPublicCapacity() / 3);
        ASSERT_GT(size, 0u);
        {
            // The flag covers the create alone; the block's end restores it before the zone is
            // used.
            MessageQueueMode mode(queue);
            EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
                      facade->CreateSecuredArea(kPassword, L"first hint", size, &progress, TRUE));
        }
        DestroyWindow(window);
        ASSERT_FALSE(seen.empty());
        // Equal neighbours pass, so 10, 10, 40 is accepted and 40, 10 is not. Sorted order also
        // makes the last value the largest, so the next check bounds them all.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_LE(seen.back(), 100u);
        EXPECT_TRUE(facade->IsSecured());
        EXPECT_EQ(size, facade->GetSafeCapacity());
        EXPECT_STREQ(L"first hint", facade->GetHint());

        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, facade->Login(L"Wrong-1"));
        EXPECT_FALSE(facade->IsLoggedIn());
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Login(kPassword));
        EXPECT_TRUE(facade->IsLoggedIn());
        // A password login is recorded as the application's own; the trust test below shows that a
        // trust login is not.
        EXPECT_TRUE(facade->IsLoggedInByApp());
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Logout(false));
        EXPECT_FALSE(facade->IsLoggedIn());
        EXPECT_FALSE(facade->IsLoggedInByApp());
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Login(kPassword));
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Logout(true));
        EXPECT_FALSE(facade->IsLoggedIn());

        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->SetHint(L"second"));
        EXPECT_STREQ(L"second", facade->GetHint());
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
                  facade->ChangePassword(kPassword, L"Deposit-8", L"third"));
        // The old password must stop working, otherwise the change would only have added a second
        // one.
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, facade->Login(kPassword));
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Login(L"Deposit-8"));
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Logout(false));
        EXPECT_FALSE(facade->IsWriteProtected());

        // The letter shows the zone's files while it is open.
        const std::wstring root = std::wstring(1, facade->GetDriveLetter()) + L":\\";
        // The paths are narrowed character by character for ofstream, which works because they
        // hold only ASCII.
        const std::wstring inPublic = root + L"public.txt", inZone = root + L"zone.txt";
        { std::ofstream(std::string(inPublic.begin(), inPublic.end()).c_str()) << "p"; }
        // The stream above is a temporary, so the file is closed before the login switches what
        // the letter shows.
        ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Login(L"Deposit-8"));
        // The path is the same as before, but the letter now shows the zone, so the public file
        // cannot be found until the logout.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(inPublic.c_str()));
        { std::ofstream(std::string(inZone.begin(), inZone.end()).c_str()) << "z"; }
        ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Logout(false));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(inPublic.c_str()));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(inZone.c_str()));
    }
}

// R7 offers no trust, but its trust operations work when called.
TEST_P(Variant, TrustOfThisComputer) {
    const std::wstring id = plug(L"t", GetParam().firmware);
    ASSERT_TRUE(CreateUFDOperations(id));
    CUFDOperations* facade = GetUFDOperations();
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
              facade->CreateSecuredArea(kPassword, L"", facade->GetFixFormatSize(facade->GetPublicCapacity() / 3),
                                        nullptr, TRUE));
    // Capturing starts after the create, so the search at the end covers the trust calls alone.
    qh::test::DebugOutputCapture capture;
    qh::test::LogCapture::instance().clear();
    // Emptying the drive's command log lets the check below prove that an empty password is
    // refused before any vendor command is sent.
    m_sim->clearLog(m_simIds.back());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, facade->CreateTrust(L""));
    EXPECT_TRUE(vendorOpcodes(m_simIds.back().c_str()).empty());

    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->CreateTrust(kPassword));
    ASSERT_TRUE(facade->IsTrustExist());
    // Used only to work out the token file's path from the serial number.
    CTrustToken file;
    ASSERT_TRUE(file.SetSerialNumber(id.c_str()));
    const std::wstring path =
        std::wstring((LPCWSTR)file.GetTrustFileDirectory()) + L"\\" + (LPCWSTR)file.GetTrustFileName();
    std::ifstream in(std::string(path.begin(), path.end()).c_str(), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<char> token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed here so that the test holds no handle on the token file when RevokeTrust runs.
    in.close();
    EXPECT_EQ(64u, token.size());

    EXPECT_FALSE(facade->IsLoggedIn());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->TrustLogin());
    EXPECT_TRUE(facade->IsLoggedIn());
    EXPECT_FALSE(facade->IsLoggedInByApp());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->Logout(false));
    EXPECT_TRUE(facade->RevokeTrust());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, facade->TrustLogin());

    // Debug output and SDK log are joined into one text, so a single search covers both.
    std::wstring logged = capture.Text();
    for (const auto& line : qh::test::LogCapture::instance().lines()) logged += line.second + L"\n";
    EXPECT_EQ(std::wstring::npos, logged.find(kPassword));
}

TEST_P(Variant, SettingsStayOnTheDrive) {
    const std::wstring id = plug(L"c", GetParam().firmware);
    ASSERT_TRUE(CreateUFDOperations(id));
    CUFDOperations* facade = GetUFDOperations();
    // These are the answers for an empty cookie store: confirmations on, language 0.
    EXPECT_TRUE(facade->GetLoginConfirm());
    EXPECT_TRUE(facade->GetLogoutConfirm());
    EXPECT_TRUE(facade->GetWelcomeConfirm());
    EXPECT_EQ(0, facade->GetLanguage());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->SetLoginConfirm(false));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->SetWelcomeConfirm(false));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, facade->SetLanguage(0x040C));
    // A fresh facade (a new activation) reads them back.
    ASSERT_TRUE(CreateUFDOperations(id));
    // The second create replaced the instance, so the old pointer must not be used any more.
    facade = GetUFDOperations();
    EXPECT_FALSE(facade->GetLoginConfirm());
    // Never set above, so it shows that storing the other two leaves this one at its default.
    EXPECT_TRUE(facade->GetLogoutConfirm());
    EXPECT_FALSE(facade->GetWelcomeConfirm());
    EXPECT_EQ(0x040C, facade->GetLanguage());

    // Without the device object R8 refuses to write, R7 writes through its cookie handle.
    GetSDKDeviceManager()->Remove(vorn::CUFD(m_drives.back().get()));
    const bool r8 = dynamic_cast<CUFDOperationsR8*>(facade) != nullptr;
    EXPECT_EQ(r8 ? CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR
                 : CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS,
              facade->SetLanguage(0x0410));
    // R8 answers 0 although 0x040C was stored, so its read needs the device object too; R7 reads
    // back what it has just written.
    EXPECT_EQ(r8 ? 0 : 0x0410, facade->GetLanguage());
    // False was stored earlier, so this cannot tell a value read from the drive from a fixed
    // answer.
    EXPECT_FALSE(facade->GetLoginConfirm());
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, facade->Login(kPassword));
    EXPECT_EQ(INFINIT_MAX_NOA, facade->GetMaxNOA());
    EXPECT_EQ(0, facade->GetCurNOA());
    EXPECT_FALSE(facade->Reconnect());
}

// The two words differ in bit 0x02 alone: 0x1D is 11101 in binary, 0x1F is 11111.
INSTANTIATE_TEST_SUITE_P(Generations, Variant,
                         testing::Values(VariantCase{"R7", "4.70", 0x1D}, VariantCase{"R8", "5.10", 0x1F}),
                         [](const testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

}  // namespace
