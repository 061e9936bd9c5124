/*
 * Writes trace lines to the debugger output, guarded by one process-wide switch that is atomic, so
 * threads may read it while another turns it off.
 */
#include "LogScope.h"

#include <qh/WideFormat.h>

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<bool> g_outputOff{false};

}  // namespace

CLogScope::~CLogScope() {
    // The name is set in Begin alone, so one-line traces and scopes begun with the output off
    // write no "End" line.
    if (!m_strName.IsEmpty() && IsOutputEnabled()) Output(qh::format(L"End:\t%s", (LPCWSTR)m_strName).c_str());
}

void CLogScope::Begin(LPCWSTR pszName) {
    if (!IsOutputEnabled()) return;
    m_strName = pszName;
    Output(qh::format(L"Begin:\t%s", pszName != nullptr ? pszName : L"").c_str());
}

void CLogScope::FormatLine(LPCWSTR pszFormat, ...) {
    if (!IsOutputEnabled() || pszFormat == nullptr) return;
    va_list args;
    va_start(args, pszFormat);
    std::wstring line = qh::formatV(pszFormat, args);
    va_end(args);
    Output(line.c_str());
}

void CLogScope::Output(LPCWSTR pszLine) {
    ::OutputDebugStringW(qh::format(L"\n%s\n", pszLine != nullptr ? pszLine : L"").c_str());
}

void CLogScope::DisableOutput() {
    g_outputOff = true;
}

BOOL CLogScope::IsOutputEnabled() {
    return g_outputOff ? FALSE : TRUE;
}
