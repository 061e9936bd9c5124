#pragma once
// A log output for tests whose lines also come from the poll thread: the
// lines are kept under a lock of their own.

#include "LogHandler.h"
#include "LogOutputDevice.h"
#include "ThreadMutex.h"

#include <string>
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
    int count(const std::wstring& text) {
        vorn::CThreadMutexGuard guard(m_lock);
        int n = 0;
        for (const std::wstring& line : m_lines)
            if (line.find(text) != std::wstring::npos) ++n;
        return n;
    }
    bool contains(const std::wstring& text) { return count(text) > 0; }
    std::vector<std::wstring> lines() {
        vorn::CThreadMutexGuard guard(m_lock);
        return m_lines;
    }

protected:
    void output(unsigned int, const wchar_t* line) override {
        vorn::CThreadMutexGuard guard(m_lock);
        m_lines.emplace_back(line);
    }

private:
    vorn::CThreadMutex m_lock;
    std::vector<std::wstring> m_lines;
};

}  // namespace devtest
