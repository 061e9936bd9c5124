// The classic-family wrappers on simulated classic drives: every call reaches
// the registered service, an empty wrapper answers 300, false or 501, a
// password over 16 characters never reaches the drive, cookie names are
// converted first; with the GUI flag set the long operations run on a worker
// and give the same results as the plain path, the progress the worker sends
// is handled during the call and messages posted meanwhile stay queued in
// their order.

#include "CookieImpl.h"
#include "DepositConfig.h"
#include "SDK.h"
#include "SessionTestSupport.h"
#include "StatusCallback.h"
#include "VexCD.h"
#include "VexCookie.h"
#include "VexDeposit.h"
#include "VexTwin.h"
#include "VexUtils.h"
#include "vex/DepositImpl.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using sstest::Bytes;
using vorn::STATUS;

// Compares what the wrappers return with the service registered on the same simulated drive, or
// with the opcodes the simulator logged. In the fixture tests plug has to come first, because it
// builds the drive object the wrappers take and empties the log that count reads. The SDK's flag
// word is shared by the whole process, so a test that chooses a path sets it through a scope
// object which puts the old value back. The last test joins a callback on the worker to a window
// of the calling thread, with g_progress collecting what the window receives.
const UINT kProgressMessage = 2032;
const UINT kThreadMessage = WM_USER + 2028;
const UINT kWindowMessage = WM_USER + 7;

// Sets the SDK's GUI flag for the scope.
class MessageQueueMode {
public:
    // The whole flag word is saved before the body runs, and then just the one bit is set or
    // cleared, so the other flags keep their values inside the scope.
    explicit MessageQueueMode(bool on) : m_saved(vorn::SDK::GetGlobals()) {
        if (on)
            vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_MESSAGE_QUEUE;
        else
            vorn::SDK::GetGlobals() &= ~static_cast<unsigned int>(vorn::SDK::E_SDK_FLAG_MESSAGE_QUEUE);
    }
    // Writes back the complete word, so a change to another flag made inside the scope is undone
    // as well. Nested scopes must end in reverse order, as local objects do.
    ~MessageQueueMode() { vorn::SDK::GetGlobals() = m_saved; }

private:
    unsigned int m_saved;
};

// The simulator knows a drive by m_id, while m_drive is the SDK object on top of it. A test with
// several drives changes m_id before each plug, since plug, count and clearLog work on the current
// name.
class WrappersTest : public sstest::SessionTest {
protected:
    void plug(const char* firmware, uint32_t type = 2) {
        m_drive = classicDrive(m_id.c_str(), firmware, type);
        ASSERT_TRUE(m_drive);
        m_drive->setStatus(vorn::kStatusOk);
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        auto* cookies = dynamic_cast<vorn::CCookieImpl*>(m_drive->getService("Cookie API"));
        // When the cast yields null the format is skipped and setup goes on, so plug also serves
        // drives without a cookie service.
        if (cookies != nullptr) {
            ASSERT_EQ(cookies->format(true), vorn::kStatusOk);
        }
        // Cleared last, so that opcodes sent by registration and formatting do not show up in a
        // test's counts.
        m_sim->clearLog(m_id);
    }
    // Adds each comparison as 0 or 1 over the opcodes logged since the last clearLog. A log of
    // 0x42, 0x4A, 0x42 gives 2 for count(0x42).
    int count(int opcode) {
        int n = 0;
        for (int op : vendorOpcodes(m_id.c_str())) n += op == opcode;
        return n;
    }
    // Goes around the wrapper to the drive's own service, so that a test can check one answer
    // against the other. The result is null if the cast fails, so callers check it first.
    vex::CDepositImpl* service() { return dynamic_cast<vex::CDepositImpl*>(m_drive->getService("Deposit API")); }

    std::wstring m_id = L"wrap";
    // Owns the SDK object. Tests that plug in a loop reset it at the end of each pass, before the
    // next name is used.
    std::unique_ptr<vorn::CUFDImpl> m_drive;
};

TEST(EmptyWrappers, Answer300FalseOr501AndTouchNothing) {
    vorn::CVexUtils utils;
    vorn::CVexCookie cookie;
    vorn::CVexDeposit deposit;
    vorn::CVexTwin twin;
    vorn::CVexCD cd;
    // The output variables start with recognisable values, such as 4 for value and 7 and 8 for the
    // attempts, so that a refused call which still wrote to one of them would be noticed below.
    bool flag = true;
    int value = 4;
    unsigned long long a = 1, b = 2;
    vorn::CVexNOA attempts = {7, 8};
    wchar_t hint[40] = L"x";
    vorn::CDepositConfigRemovable config;
    unsigned char id[64] = {3};
    // These three calls are made with the flag clear and then set, which fixes the same answer for
    // an empty wrapper on both paths.
    for (bool gui : {false, true}) {
        MessageQueueMode mode(gui);
        EXPECT_EQ(utils.disableWriteProtection(0, 1), vorn::kStatusNotConnected);
        EXPECT_FALSE(utils.reconnect(true));
        EXPECT_EQ(deposit.configure(config, nullptr, 1), vorn::kStatusNotSupported);
    }
    // Initialisers in braces run from left to right, so the index printed on a failure names the
    // call: 0 is isWriteProtected, 9 is getFixFormatSize and 16 is isCDAvailable.
    const STATUS results[] = {
        utils.isWriteProtected(flag),
        cookie.write(L"Brimsel", L"Lang", 1),
        cookie.read(L"Brimsel", L"Lang", value),
        deposit.getHint(hint),
        deposit.setHint(L"h"),
        deposit.getCapacity(a, b),
        deposit.getMinSize(a),
        deposit.isLoggedIn(flag),
        deposit.isSecured(flag),
        deposit.getFixFormatSize(1 << 20, b),
        deposit.changePassword(L"old", L"new", L"h"),
        deposit.login(L"secret", 1),
        deposit.logout(1),
        deposit.getNOA(attempts),
        twin.createTrust(L"secret", id, id),
        twin.trustLogin(id, id),
        cd.isCDAvailable(flag),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
        EXPECT_EQ(results[i], vorn::kStatusNotSupported) << i;
    EXPECT_TRUE(flag);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(attempts.current, 7u);
    EXPECT_EQ(attempts.maximum, 8u);
    EXPECT_EQ(std::wstring(hint), L"x");
    EXPECT_EQ(id[0], 3);
    EXPECT_TRUE(utils.isEmpty() && cookie.isEmpty() && deposit.isEmpty() && twin.isEmpty() && cd.isEmpty());
}

TEST_F(WrappersTest, FirmwareTwoZeroHasNoDeposit) {
    plug("2.0");
    // The wrappers can be built from a CUFD as well as from the raw drive pointer that the other
    // tests pass.
    vorn::CUFD drive(m_drive.get());
    vorn::CVexDeposit deposit(drive);
    EXPECT_TRUE(deposit.isEmpty());
    bool flag = false;
    unsigned long long a = 0, b = 0;
    vorn::CDepositConfigRemovable config;
    EXPECT_EQ(deposit.isSecured(flag), vorn::kStatusNotSupported);
    EXPECT_EQ(deposit.getCapacity(a, b), vorn::kStatusNotSupported);
    EXPECT_EQ(deposit.login(L"secret", 1), vorn::kStatusNotSupported);
    EXPECT_EQ(deposit.configure(config, nullptr, 1), vorn::kStatusNotSupported);
    EXPECT_EQ(deposit.changePassword(L"a", L"b", L""), vorn::kStatusNotSupported);
    // The utilities are every drive's; write protection starts at "3.0".
    vorn::CVexUtils utils(drive);
    // A wrapper that is not empty can still refuse a single call: the utilities service exists
    // here, but isWriteProtected is not supported on this firmware.
    EXPECT_FALSE(utils.isEmpty());
    EXPECT_EQ(utils.isWriteProtected(flag), vorn::kStatusNotSupported);
    EXPECT_EQ(count(0x4A), 0);
}

TEST_F(WrappersTest, DepositQueriesAndChangesReachTheService) {
    plug("4.300");
    vorn::CVexDeposit deposit(m_drive.get());
    vex::CDepositImpl* impl = service();
    ASSERT_NE(impl, nullptr);
    // Starts at the opposite of the expected answer, so a call that returned success without
    // writing would fail the next check. privateSize and expected below are preset for the same
    // reason.
    bool secured = true;
    ASSERT_EQ(deposit.isSecured(secured), vorn::kStatusOk);
    EXPECT_FALSE(secured);
    unsigned long long publicSize = 0, privateSize = 1;
    ASSERT_EQ(deposit.getCapacity(publicSize, privateSize), vorn::kStatusOk);
    EXPECT_EQ(privateSize, 0u);
    unsigned long long minimum = 0, expected = 1;
    ASSERT_EQ(deposit.getMinSize(minimum), vorn::kStatusOk);
    ASSERT_EQ(impl->getMinSize(expected), vorn::kStatusOk);
    EXPECT_EQ(minimum, expected);
    unsigned long long fixed = 0;
    // Multiplies before dividing, so integer arithmetic loses at most a fraction at the end: 1000
    // gives 400. The wrapper's getFixFormatSize has to agree with the service's getClosestSize for
    // the same request.
    ASSERT_EQ(deposit.getFixFormatSize(publicSize * 2 / 5, fixed), vorn::kStatusOk);
    ASSERT_EQ(impl->getClosestSize(publicSize * 2 / 5, expected), vorn::kStatusOk);
    EXPECT_EQ(fixed, expected);

    vorn::CDepositConfigRemovable config;
    config.setPassword(L"secret");
    config.setHint(L"Katze");
    // The size was already adjusted to one the drive can provide, which is why the private
    // capacity can be required to equal it exactly after configure.
    config.setSize(fixed);
    ASSERT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusOk);
    ASSERT_EQ(deposit.isSecured(secured), vorn::kStatusOk);
    EXPECT_TRUE(secured);
    ASSERT_EQ(deposit.getCapacity(publicSize, privateSize), vorn::kStatusOk);
    EXPECT_EQ(privateSize, fixed);
    wchar_t hint[40] = {};
    ASSERT_EQ(deposit.getHint(hint), vorn::kStatusOk);
    EXPECT_EQ(std::wstring(hint), L"Katze");
    ASSERT_EQ(deposit.setHint(L"Hund"), vorn::kStatusOk);
    ASSERT_EQ(deposit.getHint(hint), vorn::kStatusOk);
    EXPECT_EQ(std::wstring(hint), L"Hund");

    ASSERT_EQ(deposit.changePassword(L"secret", L"anders", L"Maus"), vorn::kStatusOk);
    // The old password is tried before the new one. In the other order the drive would already be
    // logged in, and the failure would say less about the password change.
    EXPECT_NE(deposit.login(L"secret", 0), vorn::kStatusOk);
    ASSERT_EQ(deposit.login(L"anders", 0), vorn::kStatusOk);
    bool in = false;
    ASSERT_EQ(deposit.isLoggedIn(in), vorn::kStatusOk);
    EXPECT_TRUE(in);
    // A copy holds the same services; reset empties only itself.
    vorn::CVexDeposit copy(deposit);
    copy.reset();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.logout(0), vorn::kStatusNotSupported);
    ASSERT_EQ(deposit.logout(0), vorn::kStatusOk);
    ASSERT_EQ(deposit.isLoggedIn(in), vorn::kStatusOk);
    EXPECT_FALSE(in);
}

TEST_F(WrappersTest, PasswordsOverSixteenCharactersNeverReachTheDrive) {
    plug("4.300");
    vorn::CVexDeposit deposit(m_drive.get());
    vorn::CDepositConfigRemovable config;
    config.setPassword(L"1234567890123456");
    config.setSize(8ull << 20);
    ASSERT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusOk);
    // Whatever configure sent is dropped here, so the counts of 0x42 below belong to the login
    // calls alone.
    m_sim->clearLog(m_id);
    // Seventeen characters are one over the limit, and a null password gets the same status. The
    // count of 0 after both calls shows that they were refused before a command was sent.
    EXPECT_EQ(deposit.login(L"12345678901234567", 0), vorn::kStatusWrongParameters);
    EXPECT_EQ(deposit.login(nullptr, 0), vorn::kStatusWrongParameters);
    EXPECT_EQ(count(0x42), 0);
    // Sixteen characters reach the service, which opens the partition.
    ASSERT_EQ(deposit.login(L"1234567890123456", 0), vorn::kStatusOk);
    EXPECT_EQ(count(0x42), 1);
    ASSERT_EQ(deposit.logout(0), vorn::kStatusOk);
}

TEST_F(WrappersTest, TrustAndFailedAttemptsThroughTheTwinService) {
    plug("5.000");
    vorn::CVexDeposit deposit(m_drive.get());
    vorn::CVexTwin twin(m_drive.get());
    ASSERT_FALSE(twin.isEmpty());
    vorn::CDepositConfigRemovable config;
    config.setPassword(L"1234567890123456");
    config.setSize(8ull << 20);
    ASSERT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusOk);
    const Bytes pcId = sdktest::pattern(14, 5);
    // Filled beforehand so that the two refused createTrust calls can be shown to leave the buffer
    // alone and the accepted one to change it.
    Bytes twinId(64, 0);
    m_sim->clearLog(m_id);
    EXPECT_EQ(twin.createTrust(L"12345678901234567", pcId.data(), twinId.data()), vorn::kStatusWrongParameters);
    EXPECT_EQ(twin.createTrust(nullptr, pcId.data(), twinId.data()), vorn::kStatusWrongParameters);
    EXPECT_EQ(count(0x300), 0);
    EXPECT_EQ(twinId, Bytes(64, 0));
    ASSERT_EQ(twin.createTrust(L"1234567890123456", pcId.data(), twinId.data()), vorn::kStatusOk);
    EXPECT_EQ(count(0x300), 1);
    EXPECT_NE(twinId, Bytes(64, 0));
    ASSERT_EQ(twin.trustLogin(pcId.data(), twinId.data()), vorn::kStatusOk);
    // Asks the simulator itself, so the test does not rely on the returned status alone to know
    // that the partition is open.
    EXPECT_TRUE(m_sim->power(m_id).isOpen(0));
    ASSERT_EQ(deposit.logout(0), vorn::kStatusOk);

    // The failed attempts as the drive counts them: current, then maximum.
    EXPECT_NE(deposit.login(L"falsch", 0), vorn::kStatusOk);
    vorn::CVexNOA attempts = {99, 99};
    ASSERT_EQ(deposit.getNOA(attempts), vorn::kStatusOk);
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(m_id, s));
    // One wrong login has reached the drive. The over-long and null passwords given to createTrust
    // were stopped earlier, so they add nothing and the count is 1.
    EXPECT_EQ(attempts.current, 1u);
    EXPECT_EQ(attempts.current, s.classic.failedAttempts);
    EXPECT_EQ(attempts.maximum, s.classic.maxAttempts);
}

TEST_F(WrappersTest, CdAvailabilityByConfigurationType) {
    struct Case {
        const char* firmware;
        uint32_t type;
        STATUS status;
        bool available;
    } cases[] = {
        {"4.300", 1, vorn::kStatusOk, true},
        {"4.300", 2, vorn::kStatusOk, true},
        {"5.000", 3, vorn::kStatusOk, false},
        {"3.5", 2, vorn::kStatusNotSupported, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " type " + std::to_string(c.type));
        // The rows use wrapcd0 to wrapcd3, so no two of them share a simulated drive or its log.
        m_id = L"wrapcd" + std::to_wstring(n++);
        plug(c.firmware, c.type);
        vorn::CVexCD cd(m_drive.get());
        EXPECT_EQ(c.status != vorn::kStatusOk, cd.isEmpty());
        // Starts as the opposite of the row's answer, so that an unwritten result cannot pass. The
        // type 3 row needs this most: the call succeeds and must actively report false.
        bool available = !c.available;
        EXPECT_EQ(c.status, cd.isCDAvailable(available));
        if (c.status == vorn::kStatusOk) {
            EXPECT_EQ(c.available, available);
        }
        m_drive.reset();
    }
}

TEST_F(WrappersTest, CookiesByWideNames) {
    plug("4.300");
    vorn::CVexCookie cookie(m_drive.get());
    ASSERT_FALSE(cookie.isEmpty());
    int value = 0;
    EXPECT_EQ(cookie.read(L"Brimsel", L"LoginConfirmation", value), vorn::kStatusDataNotFound);
    ASSERT_EQ(cookie.write(L"Brimsel", L"LoginConfirmation", 1), vorn::kStatusOk);
    ASSERT_EQ(cookie.write(L"Brimsel", L"\u00c4nderung", 0x407), vorn::kStatusOk);
    ASSERT_EQ(cookie.read(L"Brimsel", L"LoginConfirmation", value), vorn::kStatusOk);
    EXPECT_EQ(value, 1);
    auto* impl = dynamic_cast<vorn::CCookieImpl*>(m_drive->getService("Cookie API"));
    // Reads through the narrow interface what the wrapper stored under a wide name. U+00C4 becomes
    // the two UTF-8 bytes C3 84, and the hex escape ends at the n because that is no hex digit.
    ASSERT_EQ(impl->getInt("Brimsel", "\xc3\x84nderung", value), vorn::kStatusOk);
    EXPECT_EQ(value, 0x407);
    m_sim->clearLog(m_id);
    // An unpaired high surrogate here and an unpaired low one in the next call have no valid
    // conversion. Both calls must fail before a command is sent, which the empty opcode list
    // confirms.
    EXPECT_EQ(cookie.write(L"Brimsel\xdbff", L"Lang", 3), vorn::kStatusInternalError);
    EXPECT_EQ(cookie.read(L"Brimsel", L"\xdc01", value), vorn::kStatusInternalError);
    EXPECT_TRUE(vendorOpcodes(m_id.c_str()).empty());
}

// The GUI path and the plain path give the same result in each case.
TEST_F(WrappersTest, GuiAndPlainPathsGiveTheSameStatus) {
    for (bool gui : {false, true}) {
        SCOPED_TRACE(gui ? "GUI flag set" : "GUI flag clear");
        m_id = gui ? L"wrapgui" : L"wrapplain";
        plug("4.300");
        // Created after plug, so setup runs with the flag as it was before. It ends with each
        // pass, so the second pass again saves the original value.
        MessageQueueMode mode(gui);
        vorn::CVexDeposit deposit(m_drive.get());
        vorn::CVexUtils utils(m_drive.get());
        vorn::CDepositConfigRemovable config;
        config.setPassword(L"secret");
        config.setHint(L"eins");
        config.setSize(8ull << 20);
        // 0: created.
        EXPECT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusOk);
        // 101: logged in.
        ASSERT_EQ(deposit.login(L"secret", 0), vorn::kStatusOk);
        EXPECT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusWrongState);
        ASSERT_EQ(deposit.logout(0), vorn::kStatusOk);
        // 204: the hint cannot be stored.
        sim::Fault fault;
        // Matches one vendor opcode, so the rest of configure still succeeds and the result is the
        // separate hint status instead of a general failure.
        fault.match = "vendor:0x130";
        fault.remaining = -1;
        ASSERT_TRUE(m_sim->addFault(m_id, fault));
        EXPECT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusHintFailure);
        ASSERT_TRUE(m_sim->clearFaults(m_id));
        // Write protection on: 0, again: 1; then configure: 302.
        EXPECT_EQ(utils.disableWriteProtection(1, 0), vorn::kStatusOk);
        EXPECT_EQ(utils.disableWriteProtection(1, 0), vorn::kStatusAlreadyInState);
        bool on = false;
        ASSERT_EQ(utils.isWriteProtected(on), vorn::kStatusOk);
        EXPECT_TRUE(on);
        EXPECT_EQ(deposit.configure(config, nullptr, 0), vorn::kStatusWriteProtected);
        EXPECT_EQ(utils.disableWriteProtection(0, 0), vorn::kStatusOk);
        EXPECT_EQ(utils.disableWriteProtection(0, 0), vorn::kStatusAlreadyInState);
        m_drive.reset();
    }
}

// A window on the calling thread that records the progress sent to it.
std::vector<WPARAM>* g_progress = nullptr;

// Windows runs this on the thread that created the window, even for a message sent by the worker,
// so g_progress is filled on the test's own thread and needs no lock.
LRESULT CALLBACK progressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProgressMessage && g_progress != nullptr) g_progress->push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The facade's way: the progress is sent to the window; at the first report
// another thread's messages are posted to the caller's thread and window.
class SendingProgress : public vorn::CProgressCallback {
public:
    SendingProgress(HWND window, DWORD thread) : m_window(window), m_thread(thread) {}
    // Written on whichever thread reports progress and read by the test after the call, hence
    // atomic.
    std::atomic<bool> onCaller{false};
    void onProgress(unsigned short percent) override {
        if (GetCurrentThreadId() == m_thread) onCaller = true;
        // exchange returns the previous value, so the two messages are posted once, at the first
        // report. Posting before the send below puts them in the queue while the caller still
        // waits inside configure.
        if (m_first.exchange(false)) {
            PostThreadMessageW(m_thread, kThreadMessage, 1, 2);
            PostMessageW(m_window, kWindowMessage, 3, 4);
        }
        // Blocks until the window procedure has returned. The calling thread must therefore handle
        // sent messages while it waits for the worker, or each thread would wait for the other.
        SendMessageW(m_window, kProgressMessage, percent, 0);
    }

private:
    HWND m_window;
    DWORD m_thread;
    std::atomic<bool> m_first{true};
};

TEST_F(WrappersTest, OnTheGuiPathSentProgressIsHandledAndPostedMessagesWaitInOrder) {
    plug("5.000");
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = progressProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QhVexWrapperProgress";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    MSG drained;
    // Removes leftovers so that the later scan sees messages from this call. Peeking also makes
    // sure that the thread has a message queue, without which PostThreadMessageW fails.
    while (PeekMessageW(&drained, nullptr, 0, 0, PM_REMOVE)) {
    }
    std::vector<WPARAM> progress;
    g_progress = &progress;

    MessageQueueMode mode(true);
    vorn::CVexDeposit deposit(m_drive.get());
    vorn::CDepositConfigRemovable config;
    config.setPassword(L"secret");
    config.setSize(8ull << 20);
    SendingProgress sender(window, GetCurrentThreadId());
    ASSERT_EQ(deposit.configure(config, &sender, 0), vorn::kStatusOk);
    // Reported on the worker, handled during the call, up to 100.
    EXPECT_FALSE(sender.onCaller.load());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
    // Posted during the call, queued afterwards in their order.
    std::vector<UINT> queued;
    MSG message;
    // A null window filter returns thread messages as well as window messages, so one loop can
    // check their order relative to each other. Other messages are taken out and ignored.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == kThreadMessage || message.message == kWindowMessage) {
            queued.push_back(message.message);
            if (message.message == kWindowMessage) {
                EXPECT_EQ(message.hwnd, window);
            }
        }
    }
    EXPECT_EQ(queued, (std::vector<UINT>{kThreadMessage, kWindowMessage}));
    // Cleared before the window is destroyed and before the local vector goes out of scope,
    // because DestroyWindow still calls progressProc.
    g_progress = nullptr;
    DestroyWindow(window);
}

}  // namespace
