#pragma once
// Collects what the process writes to the debugger output while it lives:
// the debug-print exception that OutputDebugString raises passes a vectored
// handler first.

#include <windows.h>

#include <string>

namespace qh::test {

class DebugOutputCapture {
public:
    DebugOutputCapture() {
        Active() = this;
        m_handler = ::AddVectoredExceptionHandler(1, &Handler);
    }
    ~DebugOutputCapture() {
        if (m_handler != nullptr) ::RemoveVectoredExceptionHandler(m_handler);
        Active() = nullptr;
    }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    bool Installed() const { return m_handler != nullptr; }
    // Everything written so far, in order (narrow texts widened byte by byte).
    const std::wstring& Text() const { return m_text; }

private:
    static DebugOutputCapture*& Active() {
        static DebugOutputCapture* active = nullptr;
        return active;
    }

    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        DebugOutputCapture* self = Active();
        if (self == nullptr || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
        const ULONG_PTR length = record->ExceptionInformation[0];
        if (record->ExceptionCode == 0x4001000A) {  // wide form
            const wchar_t* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
            if (text != nullptr && length > 0) self->m_text.append(text, length - 1);
            // The wide form is followed by no narrow one when it is handled.
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
            const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            if (text != nullptr)
                for (ULONG_PTR i = 0; i + 1 < length && text[i] != '\0'; ++i)
                    self->m_text.push_back(static_cast<unsigned char>(text[i]));
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    PVOID m_handler = nullptr;
    std::wstring m_text;
};

}  // namespace qh::test
