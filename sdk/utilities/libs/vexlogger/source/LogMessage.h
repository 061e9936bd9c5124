#pragma once
// One log statement: when, where and by whom it was written, and its text.

#include <cstdint>
#include <ctime>

namespace vorn {

// Log levels are single bits.
enum : unsigned int {
    LEVEL_TRACE = 1,
    LEVEL_DEBUG = 2,
    LEVEL_INFO = 4,
    LEVEL_NOTICE = 8,
    LEVEL_WARNING = 16,
    LEVEL_STARTUP = 32,
    LEVEL_ERROR = 64,
    LEVEL_CRITICAL = 128,
    LEVEL_ALERT = 256,
    LEVEL_EMERGENCY = 512,
    LEVEL_ALL = 1023,
};

class CLogMessage {
public:
    enum { FILE_NAME_SIZE = 256, TEXT_SIZE = 4096 };

    // sourceFile is required; it is converted from the ANSI code page and cut
    // to FILE_NAME_SIZE - 1 characters.
    CLogMessage(std::time_t time, int line, std::uint32_t threadId, int errorNumber, const char* sourceFile);

    // Sets the level and prints the text. The format has the Microsoft
    // meaning of wide printf (%s takes a wide string, %S a narrow one); a
    // narrow format is first converted from the ANSI code page. The result is
    // cut to TEXT_SIZE - 1 characters.
    void format(unsigned int level, const char* formatText, ...);
    void format(unsigned int level, const wchar_t* formatText, ...);

    std::time_t time() const { return m_time; }
    int line() const { return m_line; }
    std::uint32_t threadId() const { return m_threadId; }
    int errorNumber() const { return m_errno; }
    unsigned int level() const { return m_level; }
    const wchar_t* sourceFile() const { return m_sourceFile; }
    const wchar_t* text() const { return m_text; }

private:
    std::time_t m_time;
    std::int32_t m_line;
    std::uint32_t m_threadId;
    std::int32_t m_errno;
    unsigned int m_level = LEVEL_DEBUG;
    wchar_t m_sourceFile[FILE_NAME_SIZE];
    wchar_t m_text[TEXT_SIZE];
};

}  // namespace vorn
