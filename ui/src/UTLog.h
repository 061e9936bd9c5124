#pragma once
// Error lines of the framework: "<source path>(<line>) : ERROR <message> " and a
// line end, written to the debugger output.

#include <windows.h>

#include <functional>
#include <string>

class CUTLog {
public:
    // Writes one error line for the given source position.
    static void Error(const char* file, int line, const wchar_t* message);
    // Writes a text to the debugger output as it stands.
    static void Raw(const wchar_t* text);
    // Every line written is also passed to the sink (tests); empty: none.
    static void SetSink(std::function<void(const std::wstring&)> sink);
};

#define UT_LOG_ERROR(message) CUTLog::Error(__FILE__, __LINE__, message)
