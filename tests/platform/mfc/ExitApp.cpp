// A program on the framework's own entry point: its application object logs
// the start-up and exit path into the file named by its first argument.
#include <afxwin.h>

#include <cstdio>
#include <string>

namespace {

std::wstring g_logPath;

// The file is opened and closed for each line, so the lines written so far stay there however the
// process ends. If it cannot be opened, the line is dropped.
void Log(const std::string& line) {
    FILE* f = _wfopen(g_logPath.c_str(), L"ab");
    if (f == nullptr) return;
    fputs((line + "\n").c_str(), f);
    fclose(f);
}

std::string Narrow(LPCWSTR text) {
    std::string out;
    for (; text != nullptr && *text; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

class CMainWindow : public CWnd {
protected:
    afx_msg void OnDestroy() {
        Log("OnDestroy");
        CWnd::OnDestroy();
    }
    // The window is a member of the application object, so nothing is deleted here.
    void PostNcDestroy() override { Log("PostNcDestroy"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainWindow, CWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

class CExitApp : public CWinApp {
public:
    CExitApp() {
        // The command line is there while static objects are constructed.
        if (__argc >= 2) g_logPath = __wargv[1];
        Log("construct args=" + std::to_string(__argc) + " " + (__argc >= 3 ? Narrow(__wargv[2]) : "-"));
    }

    BOOL InitInstance() override {
        // Without a space ReverseFind gives -1 and Mid(0) takes the whole line; otherwise the last
        // word is left.
        CString line(m_lpCmdLine);
        int last = line.ReverseFind(L' ');
        Log("InitInstance cmdline=" + Narrow(line.Mid(last + 1)));
        m_window.CreateEx(0, AfxRegisterWndClass(0), L"exit test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        // A copy, because m_window.m_hWnd is null once the window is destroyed and ExitInstance
        // still asks about the handle.
        m_hWindow = m_window.m_hWnd;
        m_pMainWnd = &m_window;
        // FALSE skips the message loop: the framework destroys the main window and goes on to
        // ExitInstance.
        return FALSE;
    }

    int ExitInstance() override {
        MSG msg = {};
        BOOL quit = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        Log(std::string("ExitInstance main=") + (m_pMainWnd == nullptr ? "null" : "set") + " window=" +
            (::IsWindow(m_hWindow) ? "alive" : "gone") + " quit=" + (quit ? std::to_string(msg.wParam) : "none"));
        // Becomes the exit code of the process, whatever code the quit message carried.
        return 37;
    }

private:
    CMainWindow m_window;
    HWND m_hWindow = nullptr;
};

CExitApp theApp;

}  // namespace
