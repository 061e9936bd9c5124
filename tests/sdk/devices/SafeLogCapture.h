#pragma once
// A log output for tests whose lines also come from the poll thread: the
// lines are kept under a lock of their own, each with the thread that
// logged it.

#include "LogHandler.h"
#include "LogOutputDevice.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace devtest {

class SafeLogCapture : public vorn::CLogOutputDevice {
public:
    // Registered once with the process's logger for every level; lives as
    // long as the program.
    static SafeLogCapture& instance() {
        static SafeLogCapture* capture = [] {
            SafeLogCapture* c = new SafeLogCapture;
            vorn::getLogHandler()->addOutput("QH_TEST_SAFE_CAPTURE", c, vorn::LEVEL_ALL);
            return c;
        }();
        return *capture;
    }

    void clear() {
        vorn::CThreadMutexGuard guard(m_lock);
        m_lines.clear();
    }
    int count(const std::wstring& text) { return countFrom(0, text); }
    // Lines logged by the calling thread only: the poll thread runs all along
    // and can log the same kind of line (an assertion) meanwhile.
    int countOnThisThread(const std::wstring& text) { return countFrom(GetCurrentThreadId(), text); }
    bool contains(const std::wstring& text) { return count(text) > 0; }
    std::vector<std::wstring> lines() {
        vorn::CThreadMutexGuard guard(m_lock);
        std::vector<std::wstring> texts;
        for (const auto& line : m_lines) texts.push_back(line.second);
        return texts;
    }

protected:
    void output(unsigned int, const wchar_t* line) override {
        vorn::CThreadMutexGuard guard(m_lock);
        m_lines.emplace_back(GetCurrentThreadId(), line);
    }

private:
    // Thread 0: every thread.
    int countFrom(DWORD thread, const std::wstring& text) {
        vorn::CThreadMutexGuard guard(m_lock);
        int n = 0;
        for (const auto& line : m_lines)
            if ((thread == 0 || line.first == thread) && line.second.find(text) != std::wstring::npos) ++n;
        return n;
    }

    vorn::CThreadMutex m_lock;
    std::vector<std::pair<DWORD, std::wstring>> m_lines;
};

}  // namespace devtest
