#pragma once
// Log output to files, with an optional ring of files limited by lines or
// bytes. Without limits one file is written, opened at the first line.

#include "LogFile.h"
#include "LogOutputDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

class CLogOutputFile : public CLogOutputDevice {
public:
    CLogOutputFile();
    // Deletes the file objects, which closes the files and leaves them on disk.
    ~CLogOutputFile() override;

    CLogOutputFile(const CLogOutputFile&) = delete;
    CLogOutputFile& operator=(const CLogOutputFile&) = delete;

    // A non-null, non-empty folder becomes the prefix of every file path; a
    // backslash is appended when it does not end in one.
    void setDirectory(const char* folder);
    const std::string& directory() const { return m_folder; }

    // 0 means no limit.
    void setMaxLines(int lines) { m_maxLines = lines; }
    void setMaxBytes(int bytes) { m_maxBytes = bytes; }
    // 0xFFFFFFFF means no limit.
    void setMaxFiles(unsigned int files) { m_maxFiles = files; }
    void setRotation(bool on) { m_rotation = on; }

    bool needsNewFile() const;
    // Opens folder + name as the current file, reusing the oldest slot of a
    // full ring (whose file is deleted first).
    void openNewFile(const std::string& name);

    // The path of the current file, empty when none is open yet.
    std::string currentPath() const;
    size_t fileCount() const { return m_files.size(); }
    int lineCount() const { return m_lines; }
    int byteCount() const { return m_bytes; }

protected:
    void output(unsigned int level, const wchar_t* line) override;

private:
    std::string m_folder = "./";
    std::vector<CLogFile*> m_files;  // owned
    std::int32_t m_maxLines = 0;
    std::int32_t m_maxBytes = 0;
    std::int32_t m_lines = 0;
    std::int32_t m_bytes = 0;
    std::int32_t m_current = -1;
    std::int32_t m_nextSlot = 0;
    std::uint32_t m_maxFiles = 0xFFFFFFFFu;
    bool m_rotation = true;
    CLogFileName m_fileName;
};

}  // namespace vorn
