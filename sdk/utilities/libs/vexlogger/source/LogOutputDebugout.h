#pragma once
// Log output to the debugger (OutputDebugStringW).

#include "LogOutputDevice.h"
#include "Noncopyable.h"

namespace vorn {

class CLogOutputDebugout : public CLogOutputDevice, private CNoncopyable {
protected:
    // The line, then a line end, each in its own debugger string.
    void output(unsigned int level, const wchar_t* line) override;
};

}  // namespace vorn
