/*
 * Writes log text to disk, one flushed line at a time, and builds the names for such files from a
 * pattern with date, time and counter fields. A file object can be pointed at a new path again and
 * again, and it remembers the path so that the file can be deleted later.
 */
#include "LogFile.h"

#include <windows.h>

#include <vector>

namespace vorn {

CLogFile::CLogFile(const std::string& path) {
    open(path);
}

CLogFile::~CLogFile() {
    if (m_stream.is_open()) m_stream.close();
}

void CLogFile::open(const std::string& path) {
    if (m_stream.is_open()) m_stream.close();
    // A failed open or close leaves error flags set on the stream, and writes do nothing while
    // they are set.
    m_stream.clear();
    m_path = path;
    m_stream.open(path.c_str(), std::ios::out | std::ios::trunc);
}

void CLogFile::closeAndDelete() {
    if (m_stream.is_open()) m_stream.close();
    m_stream.clear();
    // The stream has to be closed by now, since Windows refuses to delete a file that is open
    // without delete sharing.
    if (!m_path.empty()) DeleteFileA(m_path.c_str());
    m_path.clear();
}

void CLogFile::writeLine(const wchar_t* line) {
    if (!m_stream.is_open()) return;
    std::string bytes;
    if (line != nullptr) {
        // U+00E9 becomes the byte 0xE9, while U+20AC becomes '?'.
        for (const wchar_t* p = line; *p != L'\0'; ++p) bytes.push_back(*p <= 0xFF ? static_cast<char>(*p) : '?');
    }
    bytes.push_back('\n');
    m_stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m_stream.flush();
    // A failed write must not silence the lines after it.
    m_stream.clear();
}

CLogFileName::CLogFileName(const char* pattern) : m_pattern(pattern != nullptr ? pattern : "") {}

std::string CLogFileName::expand() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    // localtime returns a shared buffer, so the result is copied at once.
    if (const std::tm* t = std::localtime(&now)) local = *t;
    return expand(local);
}

std::string CLogFileName::expand(const std::tm& t) {
    std::string name;
    for (size_t i = 0; i < m_pattern.size(); ++i) {
        char c = m_pattern[i];
        // A '%' at the very end has no directive after it and is kept as text.
        if (c != '%' || i + 1 >= m_pattern.size()) {
            name.push_back(c);
            continue;
        }
        char d = m_pattern[++i];
        unsigned long value = 0;
        switch (d) {
            case 'd':
                value = t.tm_mday;
                break;
            case 'n':
                value = t.tm_mon + 1;
                break;
            case 'y':
                value = t.tm_year + 1900;
                break;
            case 'h':
                value = t.tm_hour;
                break;
            case 'm':
                value = t.tm_min;
                break;
            case 's':
                value = t.tm_sec;
                break;
            case 'w':
                value = t.tm_wday;
                break;
            case 'o':
                value = t.tm_yday;
                break;
            case 'g':
                // Counts per use, so a pattern with two %g takes two numbers.
                value = m_generation++;
                break;
            default:
                name.push_back('%');
                name.push_back(d);
                // Continues the for loop, past the number appended below the switch.
                continue;
        }
        name += std::to_string(value);
    }
    return name;
}

}  // namespace vorn
