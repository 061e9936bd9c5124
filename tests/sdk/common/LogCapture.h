#pragma once
// A log output for tests: keeps every line it receives with its level.

#include "LogHandler.h"
#include "LogOutputDevice.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qh::test {

class LogCapture : public vorn::CLogOutputDevice {
public:
    // Registers itself with the process's logger for every level; a capture
    // lives as long as the test program, since the logger cannot forget a
    // device whose name it keeps.
    static LogCapture& instance() {
        static LogCapture* capture = [] {
            LogCapture* c = new LogCapture;
            vorn::getLogHandler()->addOutput("QH_TEST_CAPTURE", c, vorn::LEVEL_ALL);
            return c;
        }();
        return *capture;
    }

    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }
    const std::vector<std::pair<unsigned int, std::wstring>>& lines() const { return m_lines; }

    // True when some line contains the text.
    bool contains(const std::wstring& text) const {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& line : m_lines)
            if (line.second.find(text) != std::wstring::npos) return true;
        return false;
    }
    int count(const std::wstring& text) const {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const auto& line : m_lines)
            if (line.second.find(text) != std::wstring::npos) ++n;
        return n;
    }
    // Waits (from any thread) until `times` lines contain the text; false
    // after `timeoutMs`.
    bool waitFor(const std::wstring& text, int times = 1, DWORD timeoutMs = 30000) const {
        for (DWORD waited = 0;; waited += 10) {
            if (count(text) >= times) return true;
            if (waited >= timeoutMs) return false;
            Sleep(10);
        }
    }
    // Level bits of all lines received.
    unsigned int levelsSeen() const {
        unsigned int levels = 0;
        for (const auto& line : m_lines) levels |= line.first;
        return levels;
    }

protected:
    void output(unsigned int level, const wchar_t* line) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(level, line);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<unsigned int, std::wstring>> m_lines;
};

}  // namespace qh::test
