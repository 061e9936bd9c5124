#pragma once
// An owner window for the monitors: it records the application's messages it
// receives and answers them with a value the test sets; an optional action
// runs inside the handler (while the monitor's send is under way).

#include <afxwin.h>

#include <functional>
#include <vector>

namespace montest {

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND hwnd() const { return m_hWnd; }
    CWnd* wnd() const { return CWnd::FromHandle(m_hWnd); }

    void setAnswer(LRESULT answer) { m_answer = answer; }
    void setAction(std::function<void(const Received&)> action) { m_action = std::move(action); }
    const std::vector<Received>& received() const { return m_received; }
    void clear() { m_received.clear(); }

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    LRESULT m_answer = 0;
    std::function<void(const Received&)> m_action;
    std::vector<Received> m_received;
};

// Pumps this thread's messages until the condition holds; false after the
// bound.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);

// The hidden windows of this process with the application's control id.
std::vector<HWND> hiddenWindows();

}  // namespace montest
