/*
 * Reads the system-wide debug-output buffer on its own thread and keeps each line with its process
 * id and the time of reading. The constructor claims the named objects and starts the thread only
 * when it has them all; Run then hands each filled buffer to add, and the queries search what add
 * has stored. m_lock guards the line list between that thread and the callers.
 */
#include "DebugOutputChannel.h"

#include "TestSupport.h"

namespace e2e {

namespace {

const DWORD kBufferSize = 4096;

}  // namespace

DebugOutputChannel::DebugOutputChannel() {
    m_buffer = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER");
    // CreateFileMappingW also returns a handle when the name exists, so only the last error tells
    // that another reader is there. m_thread then stays null, which listening() reports.
    if (m_buffer == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return;
    m_view = MapViewOfFile(m_buffer, FILE_MAP_READ, 0, 0, kBufferSize);
    m_bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    m_dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_view == nullptr || m_bufferReady == nullptr || m_dataReady == nullptr || m_stop == nullptr) return;
    m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

DebugOutputChannel::~DebugOutputChannel() {
    if (m_thread != nullptr) {
        // The thread reads m_view and waits on the events, so it must end before they are
        // released.
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    for (HANDLE h : {m_stop, m_dataReady, m_bufferReady, m_buffer})
        if (h != nullptr) CloseHandle(h);
}

DWORD WINAPI DebugOutputChannel::Run(void* self) {
    DebugOutputChannel& channel = *static_cast<DebugOutputChannel*>(self);
    const HANDLE waits[] = {channel.m_stop, channel.m_dataReady};
    for (;;) {
        SetEvent(channel.m_bufferReady);
        // m_stop stands first because the lowest signalled index wins, so a stop goes before
        // waiting data. A failed wait ends the thread too.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        const char* data = static_cast<const char*>(channel.m_view);
        DWORD processId = 0;
        memcpy(&processId, data, sizeof processId);
        // One byte more than the 4092 of text, zeroed, so the text ends in a null even when a
        // writer fills the buffer.
        char text[kBufferSize - sizeof(DWORD) + 1] = {};
        memcpy(text, data + sizeof(DWORD), kBufferSize - sizeof(DWORD));
        channel.add(processId, text);
    }
}

void DebugOutputChannel::add(DWORD processId, const char* text) {
    // The programs' strings are written through the ANSI code page.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // n includes the terminating null: "ab" gives 3, and pop_back leaves 2 characters.
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    if (!wide.empty()) wide.pop_back();
    const DWORD at = qh::test::monotonicMs();
    std::lock_guard<std::mutex> guard(m_lock);
    size_t start = 0;
    // "a\r\nb" is stored as "a" and "b"; the empty piece between the two line ends is dropped.
    while (start <= wide.size()) {
        size_t end = wide.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = wide.size();
        if (end > start) m_lines.push_back(DebugLine{processId, wide.substr(start, end - start), at});
        start = end + 1;
    }
}

std::vector<DebugLine> DebugOutputChannel::lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

size_t DebugOutputChannel::count(const std::wstring& text, DWORD processId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const DebugLine& line : m_lines)
        if ((processId == 0 || line.processId == processId) && line.text.find(text) != std::wstring::npos) ++n;
    return n;
}

bool DebugOutputChannel::firstAt(const std::wstring& text, DWORD processId, DWORD& at) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const DebugLine& line : m_lines)
        if ((processId == 0 || line.processId == processId) && line.text.find(text) != std::wstring::npos) {
            at = line.at;
            return true;
        }
    return false;
}

bool DebugOutputChannel::waitFor(const std::wstring& text, DWORD processId, DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    while (!contains(text, processId)) {
        // The unsigned difference stays right when the tick count wraps.
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

}  // namespace e2e
