#pragma once
// One log file of the file output, and the pattern that names new files.

#include <ctime>
#include <fstream>
#include <string>

namespace vorn {

// An output file opened for writing (created or truncated) in text mode.
class CLogFile {
public:
    explicit CLogFile(const std::string& path);
    // Closes the file and leaves it on disk.
    ~CLogFile();

    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    void open(const std::string& path);
    // Closes the stream, deletes the file and forgets the path.
    void closeAndDelete();

    // Writes the line and a line end and flushes. Each character becomes one
    // byte: characters up to U+00FF as themselves, all others as '?'. A file
    // that could not be opened drops the line.
    void writeLine(const wchar_t* line);

    bool isOpen() const { return m_stream.is_open(); }
    const std::string& path() const { return m_path; }

private:
    std::ofstream m_stream;
    std::string m_path;
};

// Expands a file-name pattern: %d day of the month, %n month, %y year, %h hour,
// %m minute, %s second, %w day of the week (0 = Sunday), %o day of the year
// (0-based), %g the generation counter, which then goes up by one; any other
// "%x" is copied as it stands. Numbers are decimal without padding.
class CLogFileName {
public:
    explicit CLogFileName(const char* pattern = "%d-%n-%y--%h%m%s--%g.log");

    // Uses the local time now.
    std::string expand();
    std::string expand(const std::tm& localTime);

    unsigned int generation() const { return m_generation; }
    const std::string& pattern() const { return m_pattern; }

private:
    std::string m_pattern;
    unsigned int m_generation = 0;
};

}  // namespace vorn
