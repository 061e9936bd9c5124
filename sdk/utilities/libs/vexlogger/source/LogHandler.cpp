/*
 * Turns a log message into one line of text and hands it to the output devices registered for its
 * level. log() drops levels outside the mask, then expands the format and walks the level table
 * under m_lock. Registration keeps two tables, names to devices and level bits to devices, and
 * changes them under that same lock, so delivery finds them in step. logAssertion builds an ALERT
 * message and sends it the same way through the process's logger.
 */
#include "LogHandler.h"

#include "Singleton.h"
#include "StringConversion.h"

#include <cstring>
#include <cwchar>

namespace vorn {

namespace {

// Appends characters to a fixed buffer, cutting at capacity - 1.
class CLineWriter {
public:
    // The capacity must be at least 1, because the terminator is written at once; expand() returns
    // early for 0.
    CLineWriter(wchar_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) { m_buffer[0] = L'\0'; }

    void put(wchar_t c) {
        // Needs room for the character and the terminator, so the text is terminated after each
        // put and further characters are dropped.
        if (m_length + 1 < m_capacity) {
            m_buffer[m_length++] = c;
            m_buffer[m_length] = L'\0';
        }
    }
    void put(const wchar_t* text, size_t count) {
        for (size_t i = 0; i < count && text[i] != L'\0'; ++i) put(text[i]);
    }
    void put(const wchar_t* text) {
        if (text == nullptr) return;
        for (; *text != L'\0' && m_length + 1 < m_capacity; ++text) put(*text);
    }
    void putNumber(unsigned long long value, bool negative = false) {
        // The largest 64-bit value has 20 decimal digits. They are produced from the last to the
        // first and put out in reverse.
        wchar_t digits[24];
        size_t n = 0;
        do {
            digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (negative) put(L'-');
        while (n > 0) put(digits[--n]);
    }
    void putSigned(long long value) {
        // The sign is removed in unsigned arithmetic, since negating the smallest long long would
        // overflow.
        if (value < 0)
            putNumber(0ull - static_cast<unsigned long long>(value), true);
        else
            putNumber(static_cast<unsigned long long>(value));
    }
    size_t length() const { return m_length; }

private:
    wchar_t* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
};

// asctime text of the local time, "Wed Mar  7 09:05:03 2007\n"; false when
// the time cannot be broken down.
bool asctimeText(std::time_t time, wchar_t (&text)[32]) {
    const std::tm* local = std::localtime(&time);
    if (local == nullptr) return false;
    const char* narrow = std::asctime(local);
    // The callers read fixed columns up to index 23, so a shorter text is refused.
    if (narrow == nullptr || std::strlen(narrow) < 24) return false;
    size_t i = 0;
    for (; i < 31 && narrow[i] != '\0'; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
    text[i] = L'\0';
    return true;
}

}  // namespace

CLogHandler::CLogHandler() {
    static const struct {
        unsigned int level;
        const wchar_t* name;
    } kNames[] = {
        {LEVEL_TRACE, L"TRACE"},         {LEVEL_DEBUG, L"DEBUG"},       {LEVEL_INFO, L"INFO"},
        {LEVEL_NOTICE, L"NOTICE"},       {LEVEL_WARNING, L"WARNING"},   {LEVEL_STARTUP, L"STARTUP"},
        {LEVEL_ERROR, L"ERROR"},         {LEVEL_CRITICAL, L"CRITICAL"}, {LEVEL_ALERT, L"ALERT"},
        {LEVEL_EMERGENCY, L"EMERGENCY"},
    };
    for (const auto& entry : kNames) m_levelNames[entry.level] = entry.name;
    m_format[0] = '\0';
    setFormat("[%p:%t] | %M");
}

CLogHandler::~CLogHandler() = default;

bool CLogHandler::addOutput(const char* name, CLogOutputDevice* device, unsigned int levels) {
    if (device == nullptr || levels == 0) return false;
    try {
        std::string key = name != nullptr ? name : "";
        CThreadMutexGuard guard(m_lock);
        if (m_outputs.find(key) != m_outputs.end()) return false;
        // The level entries go into a copy, which is swapped in last. An allocation that fails
        // earlier, even in m_outputs, ends in the catch with both tables as they were. The price
        // is a copy of the table at each registration.
        std::multimap<unsigned int, CLogOutputDevice*> table = m_levelTable;
        // Runs over the bits 1 to 512; the next shift gives 1024 and ends the loop.
        for (unsigned int bit = 1; bit <= LEVEL_EMERGENCY; bit <<= 1) {
            if ((levels & bit) != 0) table.insert(std::make_pair(bit, device));
        }
        m_outputs[key] = device;
        m_levelTable.swap(table);
        return true;
    } catch (...) {
        return false;
    }
}

bool CLogHandler::removeOutput(const char* name) {
    // log() holds this lock while it writes, so no delivery through this logger is under way once
    // the entries are erased, and the owner may then destroy the device.
    CThreadMutexGuard guard(m_lock);
    auto found = m_outputs.find(name != nullptr ? name : "");
    if (found == m_outputs.end()) return false;
    CLogOutputDevice* device = found->second;
    m_outputs.erase(found);
    bool stillNamed = false;
    for (const auto& entry : m_outputs) stillNamed = stillNamed || entry.second == device;
    // The level table knows devices and not names, so its entries go only with the last name of
    // the device.
    if (!stillNamed) {
        for (auto it = m_levelTable.begin(); it != m_levelTable.end();) {
            if (it->second == device)
                it = m_levelTable.erase(it);
            else
                ++it;
        }
    }
    return true;
}

CLogOutputDevice* CLogHandler::findOutput(const char* name) const {
    CThreadMutexGuard guard(m_lock);
    auto found = m_outputs.find(name != nullptr ? name : "");
    return found != m_outputs.end() ? found->second : nullptr;
}

void CLogHandler::addLevels(unsigned int mask) {
    m_levelMask |= mask;
}

void CLogHandler::removeLevels(unsigned int mask) {
    m_levelMask &= ~mask;
}

void CLogHandler::setFormat(const char* format) {
    if (format == nullptr) return;
    // strncpy writes no terminator when the text has 256 characters or more; the buffer has one
    // extra place for it.
    std::strncpy(m_format, format, FORMAT_SIZE);
    m_format[FORMAT_SIZE] = '\0';
}

// The pointer leads into m_levelNames, which is filled in the constructor and not changed
// afterwards, so it stays valid as long as the logger.
const wchar_t* CLogHandler::levelName(unsigned int level) const {
    auto found = m_levelNames.find(level);
    return found != m_levelNames.end() ? found->second.c_str() : L"";
}

size_t CLogHandler::expand(const CLogMessage& message, wchar_t* line, size_t capacity) const {
    if (line == nullptr || capacity == 0) return 0;
    CLineWriter out(line, capacity);
    for (const char* p = m_format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            out.put(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
            continue;
        }
        char directive = *++p;
        wchar_t stamp[32];
        switch (directive) {
            case 'D':
                if (asctimeText(message.time(), stamp)) {
                    // From "Wed Mar  7 09:05:03 2007" this takes "Mar  7 " and then "2007", which
                    // gives "Mar  7 2007".
                    out.put(stamp + 4, 7);
                    out.put(stamp + 20, 4);
                }
                break;
            case 'T':
                // The eight characters from column 11 are "09:05:03".
                if (asctimeText(message.time(), stamp)) out.put(stamp + 11, 8);
                break;
            case 'L':
                out.putSigned(message.line());
                break;
            case 'M':
                out.put(message.text());
                break;
            case 'N':
                out.put(message.sourceFile());
                break;
            case 'P':
                out.put(levelName(message.level()));
                break;
            case 'm':
                // Uses the errno value stored in the message, since the current one may have
                // changed by now.
                out.put(_wcserror(message.errorNumber()));
                break;
            case 'p':
                out.putNumber(GetCurrentProcessId());
                break;
            case 't':
                out.putNumber(message.threadId());
                break;
            default:
                // An unknown directive is copied with its percent sign, so "%%" comes out as two
                // percent signs.
                out.put(L'%');
                out.put(static_cast<wchar_t>(static_cast<unsigned char>(directive)));
                break;
        }
    }
    return out.length();
}

void CLogHandler::log(const CLogMessage& message) {
    // Tested before the lock is taken and the line expanded, so a masked level costs little.
    if ((message.level() & m_levelMask) == 0) return;
    wchar_t line[LINE_SIZE];
    // One line at a time across the process, so that lines of different
    // threads never interleave within a file.
    CThreadMutexGuard guard(m_lock);
    expand(message, line, LINE_SIZE);
    // The table's keys are single bits. A message whose level combines bits, such as 3, can pass
    // the mask but finds no device here.
    auto range = m_levelTable.equal_range(message.level());
    for (auto it = range.first; it != range.second; ++it) it->second->write(message.level(), line);
}

CLogHandler* getLogHandler() {
    return TSingleton<CLogHandler, CThreadMutex, 0xFFFFFFFFu>::Instance();
}

void logAssertion(const char* expression, const char* sourceFile, int line) {
    // Read first, because the calls below may change errno.
    int errorNumber = errno;
    CLogMessage message(std::time(nullptr), line, static_cast<std::uint32_t>(GetCurrentThreadId()), errorNumber,
                        sourceFile != nullptr ? sourceFile : "");
    try {
        std::wstring wideExpression = toWString(expression);
        std::wstring wideFile = toWString(sourceFile);
        message.format(LEVEL_ALERT, L"vex_assert --- [%s] (%s:%d)", wideExpression.c_str(), wideFile.c_str(), line);
    } catch (...) {
        // When the conversion to wide text throws, the narrow texts are passed as they are through
        // %S, so the assertion is still logged.
        message.format(LEVEL_ALERT, L"vex_assert --- [%S] (%S:%d)", expression ? expression : "",
                       sourceFile ? sourceFile : "", line);
    }
    getLogHandler()->log(message);
}

}  // namespace vorn
