/*
 * Registers itself as a logger output for its lifetime and stores the lines it is handed, so that
 * a test can count those with a given text.
 */
#pragma once
// Collects the logger's lines while it exists.

#include "LogHandler.h"

#include <string>
#include <vector>

class LogCapture : public vorn::CLogOutputDevice {
public:
    explicit LogCapture(unsigned int levels = vorn::LEVEL_ALL) {
        vorn::getLogHandler()->addOutput("runtime_threads_capture", this, levels);
    }
    // Removal goes by name, so the string must match the one given to addOutput.
    ~LogCapture() override { vorn::getLogHandler()->removeOutput("runtime_threads_capture"); }

    // Number of lines that contain the text.
    int count(const std::wstring& text) const {
        vorn::CThreadMutexGuard guard(m_lock);
        int n = 0;
        // A line counts once, even if the text occurs in it twice.
        for (const std::wstring& line : m_lines) n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

protected:
    void output(unsigned int, const wchar_t* line) override {
        vorn::CThreadMutexGuard guard(m_lock);
        m_lines.push_back(line);
    }

private:
    // Mutable so that the const count() can lock it.
    mutable vorn::CThreadMutex m_lock;
    std::vector<std::wstring> m_lines;
};
