// The SDK client layer on simulated drives: the SDK started once with its
// debugger line, the device map and the device objects' queries, arrivals,
// removals and updates reaching the console, the hand-over when the active
// drive leaves (only to a drive the main window accepts), the named objects,
// and one SDK shut-down for two stops. One client serves the whole program,
// as in the application.

#include "SdkClientSupport.h"

#include "DeviceFilter.h"
#include "DeviceParams.h"
#include "DevicePoll.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SimTestSupport.h"
#include "StringConversion.h"
#include "UFDImpl.h"
#include "VEXConsoleListener.h"
#include "VEXDeviceMap.h"
#include "VEXServices.h"

#include "../device_config/DebugOutputCapture.h"
#include "DeviceTestSupport.h"
#include "SafeLogCapture.h"
#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using clienttest::Call;
using clienttest::console;
using clienttest::TestClient;
using vorn::CDeviceParams;

namespace {

// Made and deleted by ClientEnvironment and shared by all tests, so whatever a test changes on it
// must be reset for the next one.
TestClient* g_client = nullptr;

// Turns the SDK's window messages into direct client calls on the pumping thread. The tests
// therefore see arrivals and removals of simulated drives only while pumpUntil dispatches
// messages.
LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_client != nullptr && message >= vorn::WM_VEX_DEVICE_CONNECTED && message <= vorn::WM_VEX_DEVICE_EVENT4) {
        vorn::CUFD* stored = vorn::getCUFDById(static_cast<int>(wParam));
        // A message whose id no longer has a stored handle is dropped, yet still counts as
        // handled.
        if (stored != nullptr) {
            // The copy keeps the client's call independent of the stored entry behind the pointer.
            const vorn::CUFD device = *stored;
            // EVENT4 is treated as an arrival too. An update is passed on only with the null-event
            // type; other messages in the range are swallowed.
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

// Pumps the thread's messages until the condition holds; false after the bound.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // The queue is emptied before the condition is tested, because dispatching is what lets
        // ClientWindowProc change the calls and the map.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32. The condition is tested first, so success on the last round still counts.
        if (GetTickCount() - start > timeoutMs) return false;
        // The 50 ms limit makes the loop test the condition again even when no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

std::vector<Call>& calls() {
    // Gives the function something to refer to while there is no console, so callers can search or
    // clear without a null check.
    static std::vector<Call> none;
    return console() != nullptr ? console()->calls : none;
}

bool called(const Call& call) {
    return std::find(calls().begin(), calls().end(), call) != calls().end();
}

int countOf(const Call& call) {
    return static_cast<int>(std::count(calls().begin(), calls().end(), call));
}

// Runs once around the whole program. It holds one SDK reference of its own besides the client's,
// starts the client, and opens the window through which drive events reach it; TearDown undoes
// this and checks the reference counts on the way.
class ClientEnvironment : public testing::Environment {
public:
    void SetUp() override {
        m_root = simtest::makeTempFolder(L"qhclient");
        SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());
        sim::Simulator(m_root).setAdministrator(true);
        // The test's own reference, so that the client's shut-down can be told apart.
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        devtest::SafeLogCapture::instance();

        g_client = new TestClient;
        clienttest::registerServices(g_client);
        {
            // The capture covers Start alone, so startTrace holds what was written during that
            // call and a later test can count the SDK line in it.
            qh::test::DebugOutputCapture capture;
            startResult = g_client->Start();
            startTrace = capture.Text();
        }
        ASSERT_EQ(0, startResult);

        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ClientWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QhSdkClientTestWindow";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        ASSERT_NE(nullptr, window);
        // Registered after the client has started, so events delivered to the window find a client
        // ready to take them.
        vorn::addHWNDListener(window, nullptr);
        ASSERT_TRUE(devtest::waitForPass());
    }

    void TearDown() override {
        // The listener goes before its window, and both go before the client is stopped and
        // deleted, so no drive message reaches a client that is shutting down.
        vorn::removeHWNDListener(window);
        DestroyWindow(window);
        // Two stops and a derived Fini that calls the base: one SDK shut-down.
        // The client's start set the default levels; the shut-down lines are debug lines.
        vorn::getLogHandler()->addLevels(0xFFFFFFFFu);
        // Emptied so that the counts below start from zero. The log is not cleared again before
        // the last check.
        devtest::SafeLogCapture::instance().clear();
        EXPECT_TRUE(g_client->Stop());
        EXPECT_TRUE(g_client->Stop());
        EXPECT_EQ(2, g_client->finiCalls);
        EXPECT_EQ(1, devtest::SafeLogCapture::instance().count(L"SDK fini, process "));
        // The count falls from 2 to 1 here because the reference taken in SetUp remains. If the
        // second Stop released one as well, the test's own reference would be used up.
        EXPECT_EQ(1, devtest::SafeLogCapture::instance().count(L"called, reference count 1"));
        // Releases the test's own reference, which takes the count from 1 to 0.
        vorn::SDK::fini();
        EXPECT_EQ(1, devtest::SafeLogCapture::instance().count(L"called, reference count 0"));
        delete g_client;
        g_client = nullptr;
        simtest::deleteTree(m_root);
        SetEnvironmentVariableW(L"QH_SIM_ROOT", nullptr);
    }

    // Stays -1 until Start has returned, so it cannot be mistaken for the expected 0.
    int startResult = -1;
    std::wstring startTrace;
    HWND window = nullptr;

private:
    std::wstring m_root;
};

// Registered while the globals are constructed, before the tests run. GoogleTest owns the object
// and deletes it; this pointer lets a test read the recorded start.
ClientEnvironment* const g_environment =
    static_cast<ClientEnvironment*>(testing::AddGlobalTestEnvironment(new ClientEnvironment));

// Each test plugs classic drives of its own (ids and serials carry the
// process id) with the per-drive keys that make them ready at once, and
// leaves none behind.
class ClientOnSimulator : public testing::Test {
protected:
    void SetUp() override {
        // Without a console, calls() would hand out its empty fallback and checks for missing
        // calls would pass without proving anything.
        ASSERT_NE(nullptr, console());
        calls().clear();
        g_client->accept = nullptr;
        g_client->nopCalls = 0;
    }
    void TearDown() override {
        // Dropped first, so that a filter set by the test does not affect the removals below.
        g_client->accept = nullptr;
        // Drives the test has unplugged itself are still listed here, so the result is not
        // checked.
        for (const std::wstring& id : m_plugged) m_sim.unplug(id);
        // The removals arrive as messages. Waiting until every serial has left the map keeps a
        // late one from reaching the next test's calls.
        EXPECT_TRUE(pumpUntil([this] {
            for (const std::wstring& serial : m_serials)
                if (GetSDKDeviceManager()->Find(serial) != nullptr) return false;
            return true;
        }));
        EXPECT_TRUE(sim::waitReenumerations(30000));
        // The drives and their registry keys are deleted only after the removals and
        // re-enumerations have been waited for.
        for (const std::wstring& id : m_plugged) m_sim.remove(id);
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        calls().clear();
    }

    // Creates and plugs a classic drive; its serial number (the device id).
    std::wstring plugClassic(const wchar_t* tag) {
        // Process 1234 with tag "a" gives "cl1234a". Tags must differ within one test, or two
        // drives would share an id.
        const std::wstring id = L"cl" + std::to_wstring(GetCurrentProcessId()) + tag;
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        driveDef.state.attentionAtAttach = false;
        const sim::Identity& identity = driveDef.state.identity;
        CDeviceParams key;
        key.setSerialNumber(vorn::toWString(identity.serial.c_str()).c_str());
        key.setVendor(vorn::toWString(identity.vendor.c_str()).c_str());
        key.setUsbVendorId(identity.usbVendorId);
        key.setUsbProductId(identity.usbProductId);
        key.setVersion(vorn::CVersion(vorn::toWString(identity.firmware.c_str())));
        key.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
        // Written before the drive is plugged, so that the key is already there when the drive is
        // found.
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        m_keys.push_back(key);
        EXPECT_TRUE(m_sim.create(driveDef));
        EXPECT_TRUE(m_sim.plug(id));
        // The id, identity and serial are appended together in this function, so one index finds
        // all three; simIdOf depends on that.
        m_plugged.push_back(id);
        m_identities.push_back(identity);
        const std::wstring serial = vorn::toWString(identity.serial.c_str());
        m_serials.push_back(serial);
        return serial;
    }
    // Maps a serial, which the map and the console use, back to the simulator's id. An unknown
    // serial gives an empty id.
    std::wstring simIdOf(const std::wstring& serial) const {
        for (size_t i = 0; i < m_serials.size(); ++i)
            if (m_serials[i] == serial) return m_plugged[i];
        return L"";
    }
    // A failed assertion ends this helper and not the calling test. The drive stays in m_plugged,
    // so TearDown still removes its data.
    void unplug(const std::wstring& serial) { ASSERT_TRUE(m_sim.unplug(simIdOf(serial))); }
    // Looks through all calls since SetUp, so an equal earlier call satisfies it at once. To wait
    // for a repeat, use countOf.
    bool waitFor(const Call& call) {
        return pumpUntil([&call] { return called(call); });
    }
    bool waitInMap(const std::wstring& serial) {
        return pumpUntil([&serial] { return GetSDKDeviceManager()->Find(serial) != nullptr; });
    }

    sim::Simulator m_sim;
    std::vector<std::wstring> m_plugged, m_serials;
    std::vector<sim::Identity> m_identities;
    std::vector<CDeviceParams> m_keys;
};

TEST_F(ClientOnSimulator, SdkStartedOnceWithItsDebuggerLine) {
    const std::wstring line = std::wstring(L"vorn::SDK::init result == ") + vorn::getStatusName(0) + L"(0)";
    const std::wstring& trace = g_environment->startTrace;
    ASSERT_NE(std::wstring::npos, trace.find(line)) << trace;
    // Searching again from one character past the first match proves that the line occurs once.
    EXPECT_EQ(std::wstring::npos, trace.find(line, trace.find(line) + 1));

    qh::test::DebugOutputCapture capture;
    // Starting and initialising again must succeed without writing the SDK line a second time.
    EXPECT_EQ(0, g_client->Start());
    EXPECT_EQ(0, g_client->Init());
    EXPECT_EQ(std::wstring::npos, capture.Text().find(L"vorn::SDK::init result"));
    // The console was shown once, when the listener started.
    EXPECT_EQ(g_client->GetListener(), GetService<VEXManager_t>());
    EXPECT_EQ(g_client->GetListener(), GetService<VEXManager_t>());
}

TEST_F(ClientOnSimulator, NamedObjects) {
    // Each lookup of this name makes a new object that the caller must delete, unlike VEXManager_t
    // below, which gives the client's own listener.
    std::unique_ptr<CVEXDeviceHolder> first(GetService<VEXProxy_t>());
    std::unique_ptr<CVEXDeviceHolder> second(GetService<VEXProxy_t>());
    ASSERT_NE(nullptr, first.get());
    ASSERT_NE(nullptr, second.get());
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(nullptr, dynamic_cast<CVEXProxy*>(first.get()));
    EXPECT_EQ(0, first->Reserved());
    ASSERT_NE(nullptr, GetService<VEXManager_t>());
    EXPECT_NE(nullptr, dynamic_cast<CVEXConsoleListener*>(GetService<VEXManager_t>()));
    EXPECT_EQ(static_cast<CVEXSDKClient*>(g_client), GetService<VEXMain_t>());
    // The console the listener holds is the test's.
    EXPECT_NE(nullptr, console());
}

TEST_F(ClientOnSimulator, ArrivalFillsTheMapAndRemovalEmptiesIt) {
    const std::wstring serial = plugClassic(L"a");
    ASSERT_TRUE(waitFor({"activate", serial}));
    // Compares the whole list: the first drive is activated straight away and is not also reported
    // as attached.
    EXPECT_EQ((std::vector<Call>{Call{"activate", serial}}), calls());
    EXPECT_EQ(serial, console()->GetDeviceID());
    EXPECT_EQ(GetSDKDeviceManager()->Find(serial), console()->GetDevice());

    CVEXDeviceHolder* device = GetSDKDeviceManager()->Find(serial);
    ASSERT_NE(nullptr, device);
    const sim::Identity& identity = m_identities[0];
    EXPECT_TRUE(device->IsValid());
    EXPECT_STREQ(L"VEX", device->GetName());
    EXPECT_EQ(m_sim.letter(simIdOf(serial), 0), device->GetRemovableDriveLetter());
    EXPECT_EQ(0, device->GetCDROMDriveLetter());
    EXPECT_STREQ(serial.c_str(), device->GetSerialNumber());
    // The expected vendor is cut to 8 characters and the product below to 16; shorter texts stay
    // whole.
    EXPECT_STREQ(vorn::toWString(identity.vendor.c_str()).substr(0, 8).c_str(), device->GetVendorName());
    EXPECT_STREQ(vorn::toWString(identity.product.c_str()).substr(0, 16).c_str(), device->GetProductName());
    // Position 0 means the version begins with the firmware text; anything after it is accepted.
    EXPECT_EQ(0, device->GetVersion().Find(vorn::toWString(identity.firmware.c_str()).c_str()));
    EXPECT_GT(device->GetCapacity(), 0u);
    // Takes the handle out of the map's object, since the device pointer must not be used once the
    // removal has taken that object from the map.
    CVEXProxy kept;
    kept.SetDevice(device->GetDevice());

    unplug(serial);
    ASSERT_TRUE(waitFor({"deactivate", serial}));
    EXPECT_EQ(nullptr, GetSDKDeviceManager()->Find(serial));
    EXPECT_TRUE(console()->GetDeviceID().empty());
    // The removed drive's handle answers softly: no capacity, no letters.
    EXPECT_FALSE(kept.IsValid());
    EXPECT_EQ(0u, kept.GetCapacity());
    EXPECT_EQ(0, kept.GetRemovableDriveLetter());
    EXPECT_STREQ(L"VEX", kept.GetName());
}

TEST_F(ClientOnSimulator, UpdateOfTheActiveDriveActivatesItAgain) {
    const std::wstring serial = plugClassic(L"u");
    ASSERT_TRUE(waitFor({"activate", serial}));
    ASSERT_TRUE(sim::simulateResume(m_sim.root()));
    // The first activation is already recorded, so waitFor would return at once; a count of 2
    // proves the second.
    ASSERT_TRUE(pumpUntil([&serial] { return countOf({"activate", serial}) == 2; }));
    EXPECT_NE(nullptr, GetSDKDeviceManager()->Find(serial));
    EXPECT_EQ(serial, console()->GetDeviceID());
}

struct HandOverCase {
    const char* name;
    bool filterByLetter;  // the main window accepts only the first drive's letter
};

class HandOver : public ClientOnSimulator, public testing::WithParamInterface<HandOverCase> {};

// Plugs two drives and removes the active one. Without a filter the second drive is announced and
// takes over; with the letter filter it is stored silently and the console ends up with no drive.
TEST_P(HandOver, ActiveDriveLeavingHandsOverOnlyToAnAcceptedDrive) {
    const std::wstring first = plugClassic(L"f");
    ASSERT_TRUE(waitFor({"activate", first}));
    if (GetParam().filterByLetter) {
        const wchar_t letter = m_sim.letter(simIdOf(first), 0);
        // The letter is captured by value, because the filter is still called after this block has
        // ended and the first drive has gone.
        g_client->accept = [letter](CVEXDeviceHolder* device) {
            return device != nullptr && device->GetRemovableDriveLetter() == letter;
        };
    }
    const std::wstring second = plugClassic(L"s");
    // Holds in both cases: the filter decides on reporting and hand-over, not on whether a drive
    // is stored.
    ASSERT_TRUE(waitInMap(second));
    if (GetParam().filterByLetter) {
        // Stored, never reported.
        EXPECT_FALSE(pumpUntil([&second] { return called({"attached", second}); }, 1000));
        EXPECT_EQ(0, g_client->nopCalls);
    } else {
        ASSERT_TRUE(waitFor({"attached", second}));
        // One call for two arrivals: the first drive, which became active, did not add one.
        EXPECT_EQ(1, g_client->nopCalls);
    }

    unplug(first);
    ASSERT_TRUE(waitFor({"deactivate", first}));
    // The hand-over runs within the removal's call.
    EXPECT_EQ(!GetParam().filterByLetter, called({"activate", second}));
    EXPECT_EQ(GetParam().filterByLetter ? L"" : second, console()->GetDeviceID());

    unplug(second);
    // The rejected drive was never active, so its removal is reported as detached, even though its
    // arrival was not reported.
    ASSERT_TRUE(waitFor({GetParam().filterByLetter ? "detached" : "deactivate", second}));
    EXPECT_TRUE(console()->GetDeviceID().empty());
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Filters, HandOver,
                         testing::Values(HandOverCase{"AcceptsEveryDrive", false},
                                         HandOverCase{"AcceptsTheInstanceLetter", true}),
                         [](const testing::TestParamInfo<HandOverCase>& info) { return info.param.name; });

// Drive objects of the test's own, without the simulator.
CDeviceParams record(const wchar_t* serial) {
    CDeviceParams params;
    params.setSerialNumber(serial);
    params.setVendor(L"VEND");
    params.setProduct(L"Drive");
    params.setVersion(vorn::CVersion(L"4.30"));
    params.setStatus(0);
    return params;
}

// Calls the client directly instead of going through window messages, so the results can be
// checked at once without pumping.
TEST_F(ClientOnSimulator, DirectEvents) {
    // 18 characters: never stored, never reported.
    vorn::CUFDImpl tooLong(record(L"ABCDEFGHIJKLMNOPQR"));
    g_client->OnDeviceArrived(vorn::CUFD(&tooLong));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(GetSDKDeviceManager()->IdOf(vorn::CUFD(&tooLong)).empty());
    EXPECT_EQ(nullptr, GetSDKDeviceManager()->FindByHandle(vorn::CUFD(&tooLong)));

    // A drive never added: its removal reports nothing.
    vorn::CUFDImpl stranger(record(L"STRANGER1"));
    g_client->OnDeviceRemoved(vorn::CUFD(&stranger));
    // An empty handle must be ignored in the same way as an unknown drive.
    g_client->OnDeviceRemoved(vorn::CUFD());
    EXPECT_TRUE(calls().empty());

    // Two arrivals without removal: the object is replaced and activated again.
    const std::wstring serial = L"ABCDEFGHIJKLMNOPQ";  // 17 characters
    vorn::CUFDImpl drive(record(serial.c_str()));
    const vorn::CUFD handle(&drive);
    g_client->OnDeviceArrived(handle);
    g_client->OnDeviceArrived(handle);
    EXPECT_EQ((std::vector<Call>{{"activate", serial}, {"activate", serial}}), calls());
    // Looked up after both arrivals, because the second one replaced the object.
    CVEXDeviceHolder* stored = GetSDKDeviceManager()->Find(serial);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(stored, GetSDKDeviceManager()->FindByHandle(handle));
    EXPECT_EQ(nullptr, GetSDKDeviceManager()->Find(L""));
    EXPECT_EQ(nullptr, GetSDKDeviceManager()->Find(L"unknown"));
    // A family-less object answers softly.
    EXPECT_EQ(nullptr, stored->GetName());
    EXPECT_EQ(0u, stored->GetCapacity());

    g_client->OnDeviceChanged(handle);
    // Two arrivals and one change make three activations.
    EXPECT_EQ(3, countOf({"activate", serial}));
    // The drive is a local object and its serial is not in m_serials, so TearDown would not notice
    // it in the map; it has to be removed here.
    g_client->OnDeviceRemoved(handle);
    EXPECT_EQ((Call{"deactivate", serial}), calls().back());
    EXPECT_EQ(nullptr, GetSDKDeviceManager()->Find(serial));
}

TEST(DeviceHolder, EmptyHandleAnswersSoftly) {
    CVEXProxy empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(0u, empty.GetCapacity());
    EXPECT_EQ(nullptr, empty.GetName());
    EXPECT_EQ(0, empty.GetRemovableDriveLetter());
    EXPECT_EQ(0, empty.GetCDROMDriveLetter());
    EXPECT_TRUE(empty.GetVersion().IsEmpty());
    EXPECT_TRUE(empty.GetVendorName().IsEmpty());
    EXPECT_TRUE(empty.GetProductName().IsEmpty());
    EXPECT_TRUE(empty.GetSerialNumber().IsEmpty());
    // No filter is set at this point, because the fixture clears it after each test, so the client
    // accepts even null.
    EXPECT_TRUE(g_client->AcceptDevice(nullptr));
}

}  // namespace
