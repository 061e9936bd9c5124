#pragma once
// Where log lines go. A device is registered with the logger, which does not
// own it.

#include <cstdint>

namespace vorn {

class CLogOutputDevice {
public:
    CLogOutputDevice() = default;
    virtual ~CLogOutputDevice() = default;

    // Hands the line to output() when it is not null and the device is enabled.
    void write(unsigned int level, const wchar_t* line) {
        if (line != nullptr && m_enabled != 0) output(level, line);
    }

    bool isEnabled() const { return m_enabled != 0; }
    void setEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

protected:
    virtual void output(unsigned int level, const wchar_t* line) = 0;

private:
    std::int32_t m_enabled = 1;
};

}  // namespace vorn
