#pragma once
// Runs a body and catches what it throws. A caught exception may be logged as
// "<source path>(<line>) : CException " (an exception of the class library)
// or "<source path>(<line>) : Exception ... " (anything else), with a line end.

#include <afxwin.h>
#include <qh/WideFormat.h>

#include <string>

#include "UTLog.h"

inline void UTLogExceptionLine(const char* file, int line, const wchar_t* what) {
    std::wstring path;
    for (const char* p = file; *p != '\0'; ++p) path.push_back(static_cast<unsigned char>(*p));
    CUTLog::Raw(qh::format(L"%s(%d) : %s \n", path.c_str(), line, what).c_str());
}

// True when the body returned normally.
template <class Body>
bool UTRunGuarded(const char* file, int line, bool log, Body&& body) {
    try {
        body();
        return true;
    } catch (CException* e) {
        if (log) UTLogExceptionLine(file, line, L"CException");
        e->Delete();
    } catch (...) {
        if (log) UTLogExceptionLine(file, line, L"Exception ...");
    }
    return false;
}

#define UT_RUN_GUARDED(log, body) UTRunGuarded(__FILE__, __LINE__, log, body)
