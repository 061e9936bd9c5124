/*
 * Starts the SDK client once for the test program and lets a test plug a simulated drive with a
 * facade on it. The environment's window receives the SDK's drive messages and passes them to the
 * shared g_client, through which drives enter and leave the device map. The window belongs to the
 * test's thread, so its procedure runs while that thread handles messages; plugDrive() and
 * TearDown() therefore wait with pumpUntil() rather than sleep. plugDrive() writes keys and
 * simulator state, plugs the drive, then creates the facade. ApplicationWindow stands apart and
 * gives MFC a main window while it lives.
 */
#include "DialogTestBed.h"

#include <afxwin.h>

#include <memory>

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "PasswordDigest.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SdkClientSupport.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "TrustToken.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "VEXDeviceMap.h"
#include "resource.h"
#include "sim/Pnp.h"
#include "sim/SmartState.h"

namespace qh::dlgtest {

namespace {

// Set before the window exists and cleared after it is destroyed, so the window procedure does not
// meet a deleted client.
clienttest::TestClient* g_client = nullptr;

// The application's main window in small: the SDK's drive messages to the client.
LRESULT CALLBACK clientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The range test relies on the SDK's message ids lying between these two. A message in the
    // range is answered with 0 even when its drive is unknown or no branch below takes it.
    if (g_client != nullptr && message >= vorn::WM_VEX_DEVICE_CONNECTED && message <= vorn::WM_VEX_DEVICE_EVENT4) {
        vorn::CUFD* stored = vorn::getCUFDById(static_cast<int>(wParam));
        if (stored != nullptr) {
            // The handlers get a local copy, not a reference to the entry behind the pointer that
            // getCUFDById returned.
            const vorn::CUFD device = *stored;
            // EVENT4 counts as an arrival just as CONNECTED does. An update reaches the client
            // only with UPDATE_TYPE_NULL_EVENT in lParam; updates of other types are dropped.
            if (message == vorn::WM_VEX_DEVICE_CONNECTED || message == vorn::WM_VEX_DEVICE_EVENT4)
                g_client->OnDeviceArrived(device);
            else if (message == vorn::WM_VEX_DEVICE_DISCONNECTED)
                g_client->OnDeviceRemoved(device);
            else if (message == vorn::WM_VEX_DEVICE_UPDATED && lParam == vorn::UPDATE_TYPE_NULL_EVENT)
                g_client->OnDeviceChanged(device);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A failed ASSERT leaves SetUp at that point, but GoogleTest still calls TearDown, which is why
// TearDown checks the window and the client before it touches them.
class BedEnvironment : public testing::Environment {
public:
    void SetUp() override {
        m_root = qh::test::makeTempFolder(L"qhdlg");
        // Set before the client starts and before a test constructs its m_sim, which is given no
        // root as an argument.
        SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());
        sim::Simulator(m_root).setAdministrator(true);
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        ASSERT_EQ(kEnglish, CUTMLString::SetLanguage(kEnglish));

        g_client = new clienttest::TestClient;
        clienttest::registerServices(g_client);
        ASSERT_EQ(0, g_client->Start());
        vorn::DevicePollSingleton::Instance()->setInterval(50);

        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = clientWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QhDialogTestClientWindow";
        RegisterClassW(&windowClass);
        // Created without WS_VISIBLE on the thread that also runs the tests, so a test's message
        // loop, pumpUntil() or a modal dialog's, serves this window too.
        m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
        ASSERT_NE(nullptr, m_window);
        vorn::addHWNDListener(m_window, nullptr);
    }
    void TearDown() override {
        // Order matters: the listener goes before its window, so the SDK holds no dead handle; the
        // window goes before the client it calls; the client stops before the simulator's folder
        // is deleted.
        if (m_window != nullptr) {
            vorn::removeHWNDListener(m_window);
            DestroyWindow(m_window);
        }
        if (g_client != nullptr) {
            g_client->Stop();
            delete g_client;
            g_client = nullptr;
        }
        qh::test::deleteTree(m_root);
        SetEnvironmentVariableW(L"QH_SIM_ROOT", nullptr);
    }

private:
    std::wstring m_root;
    HWND m_window = nullptr;
};

// Registered during static initialization, thus before RUN_ALL_TESTS. GoogleTest takes ownership
// and deletes the object, so nothing here may delete it.
testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new BedEnvironment);

std::vector<uint8_t> digestOf(const std::wstring& password) {
    vorn::CPasswordDigest digest(password.c_str());
    return std::vector<uint8_t>(digest.getDigest(), digest.getDigest() + vorn::CPasswordDigest::SIZE);
}

}  // namespace

// Handles all waiting messages before it asks the condition, so a message already queued can
// fulfil it, and the condition is asked at least once even with a bound of 0.
bool DialogTest::pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, 32 ms.
        if (GetTickCount() - start > timeoutMs) return false;
        // Wakes on new input or after 50 ms, so a condition that another thread fulfils without a
        // message is noticed as well.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

void DialogTest::SetUp() {
    ASSERT_NE(nullptr, g_client) << "the SDK did not start";
    ASSERT_EQ(kEnglish, CUTMLString::SetLanguage(kEnglish));
}

void DialogTest::TearDown() {
    // Trust is revoked while the facade still exists. The token is then deleted by serial number
    // too, which works when plugDrive() failed before it created a facade.
    if (CUFDOperations* operations = GetUFDOperations()) {
        if (operations->IsTrustExist()) operations->RevokeTrust();
    }
    DeleteUFDOperations();
    if (!m_serial.empty()) {
        CTrustToken token;
        if (token.SetSerialNumber(m_serial.c_str())) token.DeleteTrustToken();
    }
    if (!m_simId.empty()) {
        m_sim.unplug(m_simId);
        // The map drops the drive once the removal message has been handled, so this wait has to
        // pump. The drive is removed from the simulator only after that and after pending
        // re-enumerations.
        EXPECT_TRUE(pumpUntil([this] { return GetSDKDeviceManager()->Find(m_serial) == nullptr; }));
        EXPECT_TRUE(sim::waitReenumerations(30000));
        m_sim.remove(m_simId);
    }
    for (const vorn::CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
    m_keys.clear();
    CUTMLString::SetLanguage(kEnglish);
}

// A volume's record gets ids and version, or with `bare` -1 for both ids and no version. The HID
// record keeps its ids in either case but has no version. Each key is remembered in m_keys for
// TearDown.
void DialogTest::writeKeys(const sim::DriveSpec& driveDef, std::initializer_list<unsigned int> typeFlags, bool bare) {
    const sim::Identity& identity = driveDef.state.identity;
    for (unsigned int flags : typeFlags) {
        const bool hid = flags == vorn::CDeviceParams::TYPE_HID;
        const bool noIds = bare && !hid;
        vorn::CDeviceParams key;
        key.setSerialNumber(vorn::toWString(identity.serial.c_str()).c_str());
        key.setVendor(vorn::toWString(identity.vendor.c_str()).c_str());
        key.setUsbVendorId(noIds ? -1 : identity.usbVendorId);
        key.setUsbProductId(noIds ? -1 : identity.usbProductId);
        if (!hid && !noIds) key.setVersion(vorn::CVersion(vorn::toWString(identity.firmware.c_str())));
        key.setTypeFlags(flags);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        m_keys.push_back(key);
    }
}

// Meant for one drive per test: a second call would overwrite m_simId and m_serial, by which
// TearDown finds the drive. Both are set before the steps that can fail, so a half-finished call
// is cleaned up too.
CUFDOperations* DialogTest::plugDrive(const DriveOptions& options) {
    static int counter = 0;
    const bool smart = options.family == Family::Smart;
    m_options = options;
    // The process id separates programs running at the same time, the counter the drives of one
    // program: in process 1234 a classic drive and then a smart one become dc1234n1 and dj1234n2.
    m_simId = std::wstring(smart ? L"dj" : L"dc") + std::to_wstring(GetCurrentProcessId()) + L"n" +
              std::to_wstring(++counter);
    sim::DriveSpec driveDef = sim::defaultDrive(smart ? sim::Model::Smart : sim::Model::Classic, m_simId);
    driveDef.state.attentionAtAttach = false;
    if (smart) {
        sim::Domain cd;
        cd.type = sim::kDomainCdRom;
        cd.lun = 1;
        cd.sectors = 4096;
        driveDef.state.domains.push_back(cd);
        // An administrator's composite drive: the volumes' records carry no ids.
        writeKeys(driveDef,
                  {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM, vorn::CDeviceParams::TYPE_HID},
                  true);
    } else {
        driveDef.state.identity.firmware = options.classicFirmware;
        driveDef.state.identity.revision = options.classicFirmware;
        sim::setClassicConfiguration(driveDef, 2, 8192);
        driveDef.state.classic.failedAttempts = options.attempts;
        driveDef.state.classic.maxAttempts = options.maxAttempts;
        writeKeys(driveDef, {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM}, false);
    }
    m_serial = vorn::toWString(driveDef.state.identity.serial.c_str());
    if (!m_sim.create(driveDef)) {
        ADD_FAILURE() << "the simulated drive was not created";
        return nullptr;
    }
    // A smart drive gets its zone, password digest and counters written into the stored state
    // before it is plugged, so it arrives with them. With 1000 sectors in the first domain, 333
    // become private.
    if (smart) {
        sim::DriveState state;
        EXPECT_TRUE(m_sim.state(m_simId, state));
        sim::SmartState area;
        sim::loadSmartState(m_sim.folder(m_simId), area);
        area.areas[0].maxAttempts = options.maxAttempts;
        area.areas[0].attempts = options.attempts;
        if (options.zone) {
            state.domains[0].privateSectors = state.domains[0].sectors / 3;
            area.areas[0].digest = digestOf(options.password);
        }
        EXPECT_TRUE(m_sim.setState(m_simId, state));
        EXPECT_TRUE(sim::saveSmartState(m_sim.folder(m_simId), area));
    }
    if (!m_sim.plug(m_simId)) {
        ADD_FAILURE() << "the simulated drive was not plugged";
        return nullptr;
    }
    if (!pumpUntil([this] { return GetSDKDeviceManager()->Find(m_serial) != nullptr; })) {
        ADD_FAILURE() << "the drive did not reach the device map";
        return nullptr;
    }
    if (!CreateUFDOperations(m_serial)) {
        ADD_FAILURE() << "CreateUFDOperations failed";
        return nullptr;
    }
    CUFDOperations* operations = GetUFDOperations();
    if (options.zone && !smart) {
        // The drive reaches the map before its volume has a letter and a size.
        if (!pumpUntil(
                [operations] { return operations->GetDriveLetter() != 0 && operations->GetPublicCapacity() > 0; })) {
            ADD_FAILURE() << "the drive's volume did not come";
            return nullptr;
        }
        // A classic zone is made through the facade instead, from a third of the public capacity
        // as adjusted by GetFixFormatSize, so the drive has to be plugged first.
        const ULONGLONG size = operations->GetFixFormatSize(operations->GetPublicCapacity() / 3);
        if (operations->CreateSecuredArea(options.password.c_str(), options.hint.c_str(), size, nullptr, TRUE) !=
            CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) {
            ADD_FAILURE() << "the zone was not created";
            return nullptr;
        }
        // The configure resets the counter.
        sim::DriveState state;
        EXPECT_TRUE(m_sim.state(m_simId, state));
        state.classic.failedAttempts = options.attempts;
        EXPECT_TRUE(m_sim.setState(m_simId, state));
    } else if (options.zone && !options.hint.empty()) {
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->SetHint(options.hint.c_str()));
    }
    if (options.zone) {
        EXPECT_TRUE(operations->IsSecured());
    }
    return operations;
}

void DialogTest::setLanguage(LANGID language) {
    EXPECT_EQ(language, CUTMLString::SetLanguage(language)) << "language " << language << " is not offered";
}

wchar_t DialogTest::letter() const {
    return m_simId.empty() ? 0 : m_sim.letter(m_simId, 0);
}

uint32_t DialogTest::driveAttempts() const {
    if (m_options.family == Family::Classic) {
        sim::DriveState state;
        m_sim.state(m_simId, state);
        return state.classic.failedAttempts;
    }
    sim::SmartState area;
    sim::loadSmartState(m_sim.folder(m_simId), area);
    return area.areas[0].attempts;
}

}  // namespace qh::dlgtest

namespace qh::dlgtest {

void DialogTest::setDriveAttempts(uint32_t attempts) {
    if (m_options.family == Family::Classic) {
        sim::DriveState state;
        EXPECT_TRUE(m_sim.state(m_simId, state));
        state.classic.failedAttempts = attempts;
        EXPECT_TRUE(m_sim.setState(m_simId, state));
        return;
    }
    // The whole state is loaded and saved back, so that only the counter changes.
    sim::SmartState area;
    sim::loadSmartState(m_sim.folder(m_simId), area);
    area.areas[0].attempts = attempts;
    EXPECT_TRUE(sim::saveSmartState(m_sim.folder(m_simId), area));
}

}  // namespace qh::dlgtest

namespace qh::dlgtest {

// Keeps the MFC types out of the header. `app` stays empty when the program already has a CWinApp.
struct ApplicationWindow::State {
    std::unique_ptr<CWinApp> app;
    CWnd window;
    CWnd* previous = nullptr;
};

ApplicationWindow::ApplicationWindow() : m_state(new State) {
    // The CWinApp constructor registers the object, so the AfxGetApp() call below finds it. MFC
    // allows one such object, hence the test.
    if (AfxGetApp() == nullptr) m_state->app.reset(new CWinApp(L"Quillhaven"));
    CWinApp* app = AfxGetApp();
    m_state->window.CreateEx(0, AfxRegisterWndClass(0), L"Quillhaven", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    EXPECT_NE(nullptr, m_state->window.GetSafeHwnd());
    if (app != nullptr) {
        m_state->previous = app->m_pMainWnd;
        app->m_pMainWnd = &m_state->window;
    }
}

ApplicationWindow::~ApplicationWindow() {
    // The former main window is put back first: MFC posts WM_QUIT when the window in m_pMainWnd is
    // destroyed, and that would end the thread's next message loop. The state goes last, since it
    // may own the CWinApp.
    if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = m_state->previous;
    m_state->window.DestroyWindow();
    delete m_state;
}

HWND ApplicationWindow::hwnd() const {
    return m_state->window.GetSafeHwnd();
}

}  // namespace qh::dlgtest
