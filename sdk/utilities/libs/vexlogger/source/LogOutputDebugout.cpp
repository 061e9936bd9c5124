/*
 * Sends log lines of any level to the debugger's output.
 */
#include "LogOutputDebugout.h"

#include <windows.h>

namespace vorn {

void CLogOutputDebugout::output(unsigned int, const wchar_t* line) {
    OutputDebugStringW(line);
    OutputDebugStringW(L"\n");
}

}  // namespace vorn
