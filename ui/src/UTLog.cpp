/*
 * Formats error lines and sends every text through Raw to the debugger output and then to the
 * sink, if one is set.
 */
#include "UTLog.h"

#include <qh/WideFormat.h>

namespace {

std::function<void(const std::wstring&)>& Sink() {
    // Created on first use, so logging also works during static initialisation.
    static std::function<void(const std::wstring&)> sink;
    return sink;
}

}  // namespace

void CUTLog::Error(const char* file, int line, const wchar_t* message) {
    std::wstring path;
    for (const char* p = file; *p != '\0'; ++p) path.push_back(static_cast<unsigned char>(*p));
    Raw(qh::format(L"%s(%d) : ERROR %s \n", path.c_str(), line, message).c_str());
}

void CUTLog::Raw(const wchar_t* text) {
    ::OutputDebugStringW(text);
    if (Sink()) Sink()(text);
}

void CUTLog::SetSink(std::function<void(const std::wstring&)> sink) {
    Sink() = std::move(sink);
}
