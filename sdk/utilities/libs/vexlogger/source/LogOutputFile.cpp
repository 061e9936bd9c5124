/*
 * Writes log lines to a current file and moves on to a new one when a line or byte limit is
 * reached. Each line first asks needsNewFile(), then goes to the current slot and is counted.
 */
#include "LogOutputFile.h"

#include <cwchar>

namespace vorn {

CLogOutputFile::CLogOutputFile() = default;

CLogOutputFile::~CLogOutputFile() {
    for (CLogFile* file : m_files) delete file;
    m_files.clear();
}

void CLogOutputFile::setDirectory(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return;
    m_folder = folder;
    if (m_folder.back() != '\\') m_folder.push_back('\\');
}

bool CLogOutputFile::needsNewFile() const {
    if (m_current < 0) return true;
    if (!m_rotation) return false;
    if (m_maxLines != 0 && m_maxLines == m_lines) return true;
    // Checked before a line is written, so a file can pass the limit by its last line.
    if (m_maxBytes != 0 && m_bytes >= m_maxBytes) return true;
    return false;
}

void CLogOutputFile::openNewFile(const std::string& name) {
    std::string path = m_folder + name;
    // With m_maxFiles at 0 neither branch runs, m_current stays -1 and lines are dropped.
    if (m_files.size() < m_maxFiles) {
        m_files.push_back(new CLogFile(path));
        m_current = static_cast<std::int32_t>(m_files.size() - 1);
    } else if (!m_files.empty()) {
        if (m_nextSlot < 0 || static_cast<size_t>(m_nextSlot) >= m_files.size()) m_nextSlot = 0;
        CLogFile* file = m_files[m_nextSlot];
        file->closeAndDelete();
        file->open(path);
        m_current = m_nextSlot;
        // With three files the slots are reused in the order 0, 1, 2, 0.
        m_nextSlot = static_cast<std::int32_t>((static_cast<std::uint32_t>(m_nextSlot) + 1) % m_maxFiles);
    }
    m_lines = 0;
    m_bytes = 0;
}

std::string CLogOutputFile::currentPath() const {
    if (m_current < 0 || static_cast<size_t>(m_current) >= m_files.size()) return std::string();
    return m_files[m_current]->path();
}

void CLogOutputFile::output(unsigned int, const wchar_t* line) {
    if (needsNewFile()) openNewFile(m_fileName.expand());
    if (m_current >= 0) m_files[m_current]->writeLine(line);
    m_lines += 1;
    // Counts two bytes for each wide character, without the line end: 10 characters add 20.
    m_bytes += static_cast<std::int32_t>(2 * std::wcslen(line));
}

}  // namespace vorn
