/*
 * Keeps track of the program's own path, guards against a second instance and copies the program
 * into another folder. A named mutex decides which instance is first, and a hidden window lets a
 * later instance reach it: the later one posts a message to that window, whose procedure passes it
 * on to the thread's queue. Launch builds on CopyApplication and changes the module path only when
 * it succeeds. The forwarded message number is shared by the whole process, since the window
 * procedure is static.
 */
#include "UTAppOperations.h"

#include <qh/WideFormat.h>
#include <shellapi.h>
#include <stdlib.h>

#include "UTDirectory.h"
#include "UTFileOperations.h"
#include "UTLog.h"

namespace {

const DWORD kInstanceWaitMs = 1000;
const int kMaxName = MAX_PATH - 1;

// The message the instance window forwards to its thread.
UINT g_uForwardMessage = 0;

// The first command-line argument: parsed from the command line on Windows NT
// and later, from the runtime's argument vector on Windows 9x.
CString FirstArgument() {
    // The high bit of GetVersion is set on Windows 9x, where CommandLineToArgvW cannot be relied
    // on.
    if ((::GetVersion() & 0x80000000u) != 0) {
        if (__wargv != nullptr && __argc > 0 && __wargv[0] != nullptr) return CString(__wargv[0]);
        return CString();
    }
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return CString();
    // The text is copied before LocalFree, which releases the array and all its strings in one
    // block.
    CString first = argc > 0 ? CString(argv[0]) : CString();
    ::LocalFree(argv);
    return first;
}

// A name that stays inside the folder it is joined to.
bool IsPlainFileName(const CString& name) {
    if (name.IsEmpty() || name == L"." || name == L"..") return false;
    // Rejecting the colon as well keeps out drive prefixes such as "D:x.exe".
    return name.FindOneOf(L"\\/:") < 0;
}

// The target file name: the given one, or the file-name part of the source.
CString TargetName(LPCWSTR lpszSourcePath, LPCWSTR lpszTargetName) {
    if (lpszTargetName != nullptr && *lpszTargetName != L'\0') return CString(lpszTargetName);
    return CUTFileOperations::GetFileName(lpszSourcePath);
}

}  // namespace

CUTAppOperations::CUTAppOperations() : m_strModulePath(FirstArgument()) {}

CUTAppOperations::~CUTAppOperations() {
    ReleaseSingleInstance();
}

// The window goes before its class, because a class with a live window cannot be unregistered. The
// mutex goes last, so the name is still held while the window is being removed. ReleaseMutex works
// only on the thread that acquired the mutex, so call this on the thread that ran
// CheckSingleInstance.
void CUTAppOperations::ReleaseSingleInstance() {
    HINSTANCE hInstance = AfxGetInstanceHandle();
    if (m_hInstanceWindow != nullptr) {
        ::DestroyWindow(m_hInstanceWindow);
        m_hInstanceWindow = nullptr;
    }
    if (m_bClassRegistered) {
        ::UnregisterClassW(m_strWindowClassName, hInstance);
        m_bClassRegistered = false;
    }
    if (m_hInstanceMutex != nullptr) {
        if (m_bOwnsMutex) ::ReleaseMutex(m_hInstanceMutex);
        ::CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = nullptr;
        m_bOwnsMutex = false;
    }
}

int CUTAppOperations::CheckSingleInstance(LPCWSTR lpszInstanceName, UINT uMessage) {
    g_uForwardMessage = uMessage;
    CString name(lpszInstanceName);
    // The class name stays fixed while the class is registered, because ReleaseSingleInstance
    // needs the same name to unregister it.
    if (!m_bClassRegistered) {
        m_strWindowClassName = name + L"WndClass";
        if (m_strWindowClassName.GetLength() > kMaxName) m_strWindowClassName = m_strWindowClassName.Left(kMaxName);
    }

    // A repeated check replaces the earlier guard.
    if (m_hInstanceMutex != nullptr) {
        // Ownership of a mutex is counted per thread, so the earlier hold is given back before a
        // new one is taken.
        if (m_bOwnsMutex) ::ReleaseMutex(m_hInstanceMutex);
        ::CloseHandle(m_hInstanceMutex);
        m_bOwnsMutex = false;
    }
    // The mutex is created unowned; ownership comes only from the wait below, whether the mutex is
    // new or already existed.
    m_hInstanceMutex = ::CreateMutexW(nullptr, FALSE, name);
    // A mutex that could not be created counts as WAIT_FAILED and ends, like a timeout, in
    // APP_OP_OTHER_INSTANCE.
    DWORD wait = m_hInstanceMutex != nullptr ? ::WaitForSingleObject(m_hInstanceMutex, kInstanceWaitMs) : WAIT_FAILED;

    // An abandoned mutex belonged to an instance that ended without letting
    // go of it: this process now owns it and is the first instance.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        HWND hOther = ::FindWindowW(m_strWindowClassName, nullptr);
        if (hOther != nullptr) ::PostMessageW(hOther, uMessage, 0, 0);
        return APP_OP_OTHER_INSTANCE;
    }
    m_bOwnsMutex = true;
    if (m_hInstanceWindow == nullptr) CreateInstanceWindow();
    return APP_OP_FIRST_INSTANCE;
}

// On failure the window handle stays null and the caller still reports the first instance; the
// next successful check tries again.
void CUTAppOperations::CreateInstanceWindow() {
    HINSTANCE hInstance = AfxGetInstanceHandle();
    if (!m_bClassRegistered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &CUTAppOperations::InstanceWindowProc;
        wc.hInstance = hInstance;
        wc.hbrBackground = nullptr;
        wc.lpszClassName = m_strWindowClassName;
        if (::RegisterClassW(&wc) == 0) return;
        m_bClassRegistered = true;
    }
    // The window is never shown, yet it is a top-level window, so FindWindowW in another process
    // can find it.
    m_hInstanceWindow = ::CreateWindowExW(0, m_strWindowClassName, L"", WS_POPUP, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                          nullptr, nullptr, hInstance, nullptr);
}

// Runs on the thread that created the window, so the current thread is the one to notify. The
// re-posted message has no window handle and must be picked up in the message loop, as
// DispatchMessage would not deliver it.
LRESULT CALLBACK CUTAppOperations::InstanceWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == g_uForwardMessage) {
        ::PostThreadMessageW(::GetCurrentThreadId(), uMsg, 0, 0);
        return 1;
    }
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

BOOL CUTAppOperations::CopyApplication(LPCWSTR lpszSourcePath, LPCWSTR lpszDestinationFolder, LPCWSTR lpszTargetName) {
    CString fileName = TargetName(lpszSourcePath, lpszTargetName);
    if (!IsPlainFileName(fileName)) return FALSE;
    // The folder and name are joined as they are, so the folder must end with a backslash; Launch
    // ensures this with AddBackslash.
    CString targetPath = CString(lpszDestinationFolder) + fileName;
    if (!CUTDirectory::CreateDirectoryTree(lpszDestinationFolder)) {
        UT_LOG_ERROR(L"CopyApplication - fail to create dir");
        return FALSE;
    }
    // CopyFileW refuses to overwrite a read-only or hidden file, so the attributes are cleared
    // first.
    if (CUTFileOperations::FileExists(targetPath)) ::SetFileAttributesW(targetPath, FILE_ATTRIBUTE_NORMAL);
    return CUTFileOperations::CopyFile(lpszSourcePath, targetPath);
}

int CUTAppOperations::Launch(LPCWSTR lpszSourcePath, LPCWSTR lpszDestinationFolder, LPCWSTR lpszTargetName) {
    CString fileName = TargetName(lpszSourcePath, lpszTargetName);
    CString sourceFolder = CUTFileOperations::AddBackslash(CUTFileOperations::RemoveFileSpec(lpszSourcePath));
    CString targetFolder = CUTFileOperations::AddBackslash(lpszDestinationFolder);
    // With source "C:\a\b.exe" and folder "C:\a", both sides become "C:\a\" and nothing is copied.
    // A name that is not plain goes on to CopyApplication, which rejects it.
    if (targetFolder == sourceFolder && IsPlainFileName(fileName)) {
        m_strModulePath = targetFolder + fileName;
        return APP_OP_SAME_FOLDER;
    }
    if (!CopyApplication(lpszSourcePath, targetFolder, fileName)) {
        UT_LOG_ERROR(L"Luanch - fail to copy app");
        return APP_OP_ERROR;
    }
    m_strModulePath = targetFolder + fileName;
    return APP_OP_COPIED;
}

LPCWSTR CUTAppOperations::GetFrameworkVersion() {
    static wchar_t s_version[32] = {};
    // The static initialiser formats the buffer once, on the first call.
    static const bool s_formatted = [] {
        qh::formatTo(s_version, 32, L"%d.%d.%d.%d", 1, 1, 3, 43);
        return true;
    }();
    (void)s_formatted;
    return s_version;
}
