/*
 * Wraps Win32 calls for processes, files, paths and screenshots, and reports failure through
 * return values: an empty string, "<missing>" or ~0u. takeScreenshot ties several helpers
 * together: it finds its folders through env, converts them with unixToDos, starts the script as a
 * ChildProcess and polls fileExists for the result. runProcess is the blocking counterpart of
 * ChildProcess, which leaves the program running beside the test until its owner waits or goes
 * away.
 */
#include "TestSupport.h"

#include <vector>

namespace qh::test {

std::wstring env(const wchar_t* name) {
    // A size of 0 asks for the needed length with the terminator, while the second call returns
    // the length without it: "abc" gives n = 4 and got = 3.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::wstring();
    std::vector<wchar_t> buffer(n);
    DWORD got = GetEnvironmentVariableW(name, buffer.data(), n);
    return std::wstring(buffer.data(), got);
}

std::wstring unixToDos(const std::wstring& unixPath) {
    std::wstring dos = L"Z:" + unixPath;
    for (auto& c : dos)
        if (c == L'/') c = L'\\';
    return dos;
}

std::string readBytes(const std::wstring& path) {
    // Without FILE_SHARE_WRITE the open fails while another handle can still write, so such a file
    // reads as "<missing>" too.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
    std::string data(GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    ReadFile(h, &data[0], static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    data.resize(got);
    return data;
}

std::wstring besideProgram(const wchar_t* fileName) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    size_t slash = path.find_last_of(L"\\/");
    // Keeps the last slash. Were none found, npos + 1 would wrap to 0 and leave the bare file
    // name.
    return path.substr(0, slash + 1) + fileName;
}

DWORD monotonicMs() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // The cast wraps after about 49.7 days; unsigned differences stay right across one wrap.
    return static_cast<DWORD>(now.QuadPart * 1000 / frequency.QuadPart);
}

bool fileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ChildProcess::ChildProcess(const std::wstring& commandLine) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a terminated copy that can be
    // changed.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        // Unix programs started through Wine come without a process handle.
        if (pi.hThread) CloseHandle(pi.hThread);
        // May be null although the program started, so started() and handle() answer different
        // questions.
        m_process = pi.hProcess;
        m_started = true;
    }
}

ChildProcess::~ChildProcess() {
    if (m_process == nullptr) return;
    // A wait of 0 only polls: a process that has already ended is not terminated.
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) TerminateProcess(m_process, 1);
    CloseHandle(m_process);
}

DWORD ChildProcess::wait(DWORD timeoutMs) {
    // Without a process handle this returns ~0u at once, whatever the time-out.
    if (m_process == nullptr || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) return ~0u;
    DWORD code = ~0u;
    GetExitCodeProcess(m_process, &code);
    return code;
}

DWORD runProcess(const std::wstring& commandLine, DWORD timeoutMs, STARTUPINFOW* startup, BOOL inheritHandles) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, inheritHandles, 0, nullptr, nullptr,
                        startup ? startup : &si, &pi))
        return ~0u;
    CloseHandle(pi.hThread);
    DWORD code = ~0u;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return code;
}

std::wstring takeScreenshot(const std::wstring& name) {
    std::wstring scripts = env(L"QH_SCRIPTS");
    std::wstring dir = env(L"QH_SCREENSHOT_DIR");
    if (scripts.empty() || dir.empty()) return std::wstring();
    std::wstring out = unixToDos(dir + L"/" + name + L".png");
    // An old picture of the same name would end the wait below at once.
    DeleteFileW(out.c_str());
    // Wine starts Unix programs named by their Z: path; the script renames its
    // output into place when the file is complete.
    std::wstring cmd = L"\"" + unixToDos(scripts + L"/screenshot") + L"\" \"" + dir + L"/" + name + L".png\"";
    ChildProcess shot(cmd);
    if (!shot.started()) return std::wstring();
    // Generous: on a loaded machine the start of a Unix program through Wine
    // and the conversion can take long; the file's arrival ends the wait.
    const DWORD start = GetTickCount();
    while (!fileExists(out) && GetTickCount() - start < 120000) Sleep(50);
    return fileExists(out) ? out : std::wstring();
}

// Nothing is escaped, so the text must not contain a quote itself.
std::wstring quote(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

std::wstring makeTempFolder(const wchar_t* prefix) {
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (;;) {
        std::wstring path = std::wstring(temp) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
        // Creation fails when the name exists; the next round then tries a higher counter.
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    }
}

void deleteTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // continue jumps to the loop condition, so FindNextFileW still advances. Following
            // these two entries would recurse without end.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            // DeleteFileW refuses read-only files, so the attributes are reset first.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                deleteTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(h, &found));
        // The search handle is closed before the folder is removed, as an open one can keep the
        // folder alive.
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace qh::test
