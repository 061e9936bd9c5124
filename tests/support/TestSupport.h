#pragma once
// Helpers shared by the Windows test programs: child processes, files of the
// build tree and screenshots of the gui prefix's virtual screen.

#include <windows.h>

#include <string>

namespace qh::test {

// Value of an environment variable, empty when unset.
std::wstring env(const wchar_t* name);

// A Unix path as Wine's Z: drive sees it.
std::wstring unixToDos(const std::wstring& unixPath);

// Full path of a file next to the running program.
std::wstring besideProgram(const wchar_t* fileName);

// A file's bytes; "<missing>" when it cannot be opened.
std::string readBytes(const std::wstring& path);

// Starts a program and waits for it; returns its exit code, or ~0u when it
// could not be started or did not end in time. `startup` may replace the
// default start-up information.
DWORD runProcess(const std::wstring& commandLine, DWORD timeoutMs = 30000, STARTUPINFOW* startup = nullptr,
                 BOOL inheritHandles = FALSE);

// A started child process that is killed when the object goes away.
class ChildProcess {
public:
    explicit ChildProcess(const std::wstring& commandLine);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return m_started; }
    HANDLE handle() const { return m_process; }
    // Waits for the end; returns the exit code or ~0u on time-out.
    DWORD wait(DWORD timeoutMs = 30000);

private:
    HANDLE m_process = nullptr;
    bool m_started = false;
};

// Writes <build>/screenshots/<name>.png of the whole virtual screen. Only in
// the gui prefix. Returns the DOS path of the file, empty on failure.
std::wstring takeScreenshot(const std::wstring& name);

// Milliseconds of a monotonic clock. Use it for lower bounds on elapsed time:
// under load Wine's tick count can fall behind the time a wait really took.
DWORD monotonicMs();

// True when the file exists.
bool fileExists(const std::wstring& path);

// The text in double quotes, for a command line.
std::wstring quote(const std::wstring& text);

// Creates a new folder <temp><prefix>-<process>-<ticks>-<n> and returns its path.
std::wstring makeTempFolder(const wchar_t* prefix);

// Deletes a folder with everything in it, read-only files included.
void deleteTree(const std::wstring& path);

}  // namespace qh::test
