#pragma once
// The system's debug-output channel as a viewer reads it: a process that
// writes a debug string while no debugger is attached copies it, with its
// process id, into the shared buffer "DBWIN_BUFFER" once "DBWIN_BUFFER_READY"
// is set, and sets "DBWIN_DATA_READY". One reader per prefix at a time (the
// journeys hold the gui prefix's screen lock).

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace e2e {

struct DebugLine {
    DWORD processId;
    std::wstring text;  // one line, without its line ends
    DWORD at;           // when it was read, on a monotonic clock (ms)
};

class DebugOutputChannel {
public:
    DebugOutputChannel();
    ~DebugOutputChannel();
    DebugOutputChannel(const DebugOutputChannel&) = delete;
    DebugOutputChannel& operator=(const DebugOutputChannel&) = delete;

    // False when the channel could not be had (another reader holds it).
    bool listening() const { return m_thread != nullptr; }
    std::vector<DebugLine> lines() const;
    // Lines of one process (0: every process) that hold the text.
    size_t count(const std::wstring& text, DWORD processId = 0) const;
    bool contains(const std::wstring& text, DWORD processId = 0) const { return count(text, processId) > 0; }
    // When the first line of the process (0: any) holding the text was read
    // (monotonic ms); false when there is none.
    bool firstAt(const std::wstring& text, DWORD processId, DWORD& at) const;
    // Waits until a line of the process (0: any) holds the text.
    bool waitFor(const std::wstring& text, DWORD processId = 0, DWORD timeoutMs = 60000) const;

private:
    static DWORD WINAPI Run(void* self);
    void add(DWORD processId, const char* text);

    HANDLE m_buffer = nullptr, m_bufferReady = nullptr, m_dataReady = nullptr, m_stop = nullptr;
    void* m_view = nullptr;
    HANDLE m_thread = nullptr;
    mutable std::mutex m_lock;
    std::vector<DebugLine> m_lines;
};

}  // namespace e2e
