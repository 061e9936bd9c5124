/*
 * Holds one log statement in fixed buffers, so that its place and text can be handed on without
 * owning heap memory. The constructor stores where and when, and format() adds the level and the
 * text. Exceptions from the conversion to wide text are swallowed, so logging does not throw them
 * into the caller.
 */
#include "LogMessage.h"

#include "StringConversion.h"
#include "qh/WideFormat.h"

#include <cstdarg>
#include <cwchar>
#include <string>

namespace vorn {

namespace {

void copyCut(wchar_t* target, size_t capacity, const wchar_t* source) {
    size_t n = 0;
    if (source != nullptr) {
        for (; n + 1 < capacity && source[n] != L'\0'; ++n) target[n] = source[n];
    }
    target[n] = L'\0';
}

}  // namespace

CLogMessage::CLogMessage(std::time_t time, int line, std::uint32_t threadId, int errorNumber, const char* sourceFile)
    : m_time(time), m_line(line), m_threadId(threadId), m_errno(errorNumber) {
    m_sourceFile[0] = L'\0';
    m_text[0] = L'\0';
    try {
        copyCut(m_sourceFile, FILE_NAME_SIZE, toWString(sourceFile).c_str());
    } catch (...) {
    }
}

void CLogMessage::format(unsigned int level, const char* formatText, ...) {
    m_level = level;
    // Cleared first, so that a conversion that throws leaves an empty text and not the previous
    // one.
    m_text[0] = L'\0';
    va_list args;
    va_start(args, formatText);
    try {
        std::wstring wideFormat = toWString(formatText);
        qh::formatToV(m_text, TEXT_SIZE, wideFormat.c_str(), args);
    } catch (...) {
    }
    va_end(args);
}

void CLogMessage::format(unsigned int level, const wchar_t* formatText, ...) {
    m_level = level;
    va_list args;
    va_start(args, formatText);
    qh::formatToV(m_text, TEXT_SIZE, formatText != nullptr ? formatText : L"", args);
    va_end(args);
}

}  // namespace vorn
