// The synchroniser: results from a worker thread end the wait; posted input
// messages are dropped, WM_QUIT and messages from WM_USER on survive the wait.

#include "MethodFunctor.h"
#include "SDKUtils.h"
#include "StatusCallbackSynchronizer.h"
#include "TestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using vorn::CStatusCallbackSynchronizer;

// A worker that runs a function after a delay.
class Worker {
public:
    Worker(DWORD delayMs, std::function<void()> work)
        : m_thread([delayMs, work] {
              Sleep(delayMs);
              work();
          }) {}
    ~Worker() { m_thread.join(); }

private:
    std::thread m_thread;
};

TEST(Synchronizer, WaitAfterTheResultReturnsAtOnceAndStaysSignalled) {
    CStatusCallbackSynchronizer sync;
    sync.onDone(0);
    // A waiting loop would take this input message out of the queue for good.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, 'A', 0));
    EXPECT_EQ(0, sync.wait());
    EXPECT_EQ(0, sync.wait());  // still signalled: a wait that did not loop keeps the flag
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "returned without waiting";
    EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), message.message);
}

TEST(Synchronizer, ReturnsTheStatusOfAWorkersOnDone) {
    CStatusCallbackSynchronizer sync;
    Worker worker(200, [&sync] { sync.onDone(0); });
    EXPECT_EQ(0, sync.wait());
}

TEST(Synchronizer, ReturnsTheStatusOfAWorkersOnError) {
    CStatusCallbackSynchronizer sync;
    Worker worker(200, [&sync] { sync.onError(302, L"Device is not writable"); });
    EXPECT_EQ(302, sync.wait());
}

TEST(Synchronizer, ServesAnotherOperationAfterAWait) {
    CStatusCallbackSynchronizer sync;
    {
        Worker worker(100, [&sync] { sync.onError(200, L"first"); });
        EXPECT_EQ(200, sync.wait());
    }
    {
        Worker worker(100, [&sync] { sync.onDone(0); });
        EXPECT_EQ(0, sync.wait());
    }
}

TEST(Synchronizer, OnlyTheFirstReportOfAnOperationCounts) {
    CStatusCallbackSynchronizer sync;
    Worker worker(100, [&sync] {
        sync.onError(300, L"Device didn't reconnect after detaching");
        sync.onDone(0);
    });
    EXPECT_EQ(300, sync.wait());
}

TEST(Synchronizer, ABoundedWaitGivesUpAndDropsTheLateReport) {
    CStatusCallbackSynchronizer sync;
    const DWORD start = qh::test::monotonicMs();
    EXPECT_EQ(104, sync.wait(300));
    EXPECT_GE(qh::test::monotonicMs() - start, 250u);
    sync.onDone(0);
    EXPECT_EQ(104, sync.wait(100));
}

TEST(Synchronizer, AShareOutlivesTheSynchroniserAndReportsToIt) {
    vorn::CStatusCallback* share = nullptr;
    {
        CStatusCallbackSynchronizer sync;
        share = sync.share();
        ASSERT_NE(nullptr, share);
        Worker worker(100, [share] { share->onError(302, L"Device is not writable"); });
        EXPECT_EQ(302, sync.wait());
    }
    // The synchroniser is gone; its state lives until the share is deleted.
    share->onDone(0);
    delete share;
}

TEST(Synchronizer, AnOperationWhoseSharesAllGoUnreportedGives104) {
    CStatusCallbackSynchronizer sync;
    vorn::CStatusCallback* first = sync.share();
    ASSERT_NE(nullptr, first);
    vorn::CStatusCallback* handedOn = CStatusCallbackSynchronizer::shareOf(first);
    ASSERT_NE(nullptr, handedOn);
    // The first holder goes while the operation it handed on still runs:
    // nothing is reported yet.
    delete first;
    {
        Worker worker(100, [handedOn] { delete handedOn; });
        EXPECT_EQ(104, sync.wait());
    }
    // The next operation of the same synchroniser starts afresh.
    vorn::CStatusCallback* next = sync.share();
    {
        Worker worker(100, [next] {
            next->onDone(1);
            delete next;
        });
        EXPECT_EQ(1, sync.wait());
    }
    vorn::CStatusCallback* plain = nullptr;
    {
        struct Plain : vorn::CStatusCallback {
            void onDone(vorn::STATUS) override {}
            void onError(vorn::STATUS, const wchar_t*) override {}
        } other;
        plain = CStatusCallbackSynchronizer::shareOf(&other);
    }
    EXPECT_EQ(nullptr, plain);
    EXPECT_EQ(nullptr, CStatusCallbackSynchronizer::shareOf(nullptr));
}

// A method run on a worker thread with a synchroniser as its callback gets a
// share of its own, held until the functor is deleted.
class Operation {
public:
    explicit Operation(vorn::STATUS result) : m_result(result) {}
    vorn::STATUS run(int, vorn::CStatusCallback* callback) {
        m_received = callback;
        if (m_result >= 0) callback->onError(m_result, L"");
        return 0;
    }
    vorn::CStatusCallback* m_received = nullptr;

private:
    vorn::STATUS m_result;
};

TEST(Synchronizer, AWorkerFunctorHoldsAShareAndAnUnreportedRunGives104) {
    for (vorn::STATUS result : {302, -1}) {
        SCOPED_TRACE(result);
        Operation operation(result);
        CStatusCallbackSynchronizer sync;
        typedef vorn::MethodFunctor2<Operation, vorn::STATUS, int, vorn::CStatusCallback*> Functor;
        ASSERT_TRUE(vorn::CSDKUtils::startFunctor(new Functor(&operation, &Operation::run, 1, &sync)));
        EXPECT_EQ(result >= 0 ? result : 104, sync.wait());
        EXPECT_NE(nullptr, operation.m_received);
        EXPECT_NE(static_cast<vorn::CStatusCallback*>(&sync), operation.m_received);
    }
}

// A message-only window that records what its procedure receives.
std::vector<UINT>* g_delivered = nullptr;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_delivered != nullptr && (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message >= WM_USER)) {
        g_delivered->push_back(message);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Signalled by the thread's message hook when a loop takes the awaited
// message out of the queue.
HANDLE g_taken = nullptr;
UINT g_awaited = 0;

LRESULT CALLBACK noteTaken(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == g_awaited) SetEvent(g_taken);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class SynchronizerMessages : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = recordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QhSynchronizerTest";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, L"QhSynchronizerTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_window);
        g_delivered = &m_delivered;
        drain();
    }
    void TearDown() override {
        g_delivered = nullptr;
        if (m_window) DestroyWindow(m_window);
        drain();
    }

    // Removes every waiting message; returns the posted ones in order.
    std::vector<MSG> drain() {
        std::vector<MSG> posted;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            posted.push_back(message);
            if (message.message != WM_QUIT) DispatchMessageW(&message);
        }
        return posted;
    }

    HWND m_window = nullptr;
    std::vector<UINT> m_delivered;
};

TEST_F(SynchronizerMessages, DropsInputAndKeepsQuitAndApplicationMessagesInOrder) {
    const DWORD thread = GetCurrentThreadId();
    ASSERT_TRUE(PostMessageW(m_window, WM_KEYDOWN, 'A', 0));
    ASSERT_TRUE(PostMessageW(m_window, WM_USER + 5, 1, 2));
    ASSERT_TRUE(PostThreadMessageW(thread, WM_QUIT, 3, 0));
    ASSERT_TRUE(PostThreadMessageW(thread, WM_APP + 1, 4, 0));
    ASSERT_TRUE(PostMessageW(m_window, 0x524, 1, 0));  // a device arrival

    CStatusCallbackSynchronizer sync;
    HWND window = m_window;
    g_taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_awaited = WM_USER + 7;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, noteTaken, nullptr, thread);
    ASSERT_NE(nullptr, hook);
    {
        Worker worker(200, [&sync, window] {
            PostMessageW(window, WM_LBUTTONDOWN, 0, 0);
            PostMessageW(window, WM_USER + 7, 5, 6);
            // The report comes once the waiting loop has taken both out of the
            // queue (they are taken in the order they were posted).
            WaitForSingleObject(g_taken, 60000);
            sync.onDone(0);
        });
        EXPECT_EQ(0, sync.wait());
    }
    UnhookWindowsHookEx(hook);
    CloseHandle(g_taken);
    g_taken = nullptr;

    EXPECT_TRUE(m_delivered.empty()) << "no posted message reaches a window procedure during the wait";

    const std::vector<MSG> after = drain();
    struct Expected {
        HWND window;
        UINT message;
        WPARAM wParam;
    };
    const Expected expected[] = {
        {m_window, WM_USER + 5, 1}, {nullptr, WM_QUIT, 3},      {nullptr, WM_APP + 1, 4},
        {m_window, 0x524, 1},       {m_window, WM_USER + 7, 5},
    };
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(expected[i].window, after[i].hwnd) << i;
        EXPECT_EQ(expected[i].message, after[i].message) << i;
        EXPECT_EQ(expected[i].wParam, after[i].wParam) << i;
    }
    // The input messages are gone for good; the kept window messages reached the procedure afterwards.
    const std::vector<UINT> deliveredAfter = {WM_USER + 5, 0x524, WM_USER + 7};
    EXPECT_EQ(deliveredAfter, m_delivered);
}

TEST_F(SynchronizerMessages, AQuitRequestSurvivesAWaitThatRemovedIt) {
    PostQuitMessage(9);
    CStatusCallbackSynchronizer sync;
    Worker worker(250, [&sync] { sync.onDone(0); });
    EXPECT_EQ(0, sync.wait());
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);
    EXPECT_EQ(9u, message.wParam);
}

}  // namespace
