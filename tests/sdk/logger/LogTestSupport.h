#pragma once
// Helpers of the logger tests: a device that records what it receives, local
// times and scratch folders.

#include "LogOutputDevice.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace logtest {

class RecordingOutput : public vorn::CLogOutputDevice {
public:
    std::vector<std::pair<unsigned int, std::wstring>> lines;

protected:
    void output(unsigned int level, const wchar_t* line) override { lines.emplace_back(level, line); }
};

// The C time of a local date and time.
inline std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A new empty folder under the temporary folder, removed with its files.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* name) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_path = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
        removeAll();
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~ScratchFolder() {
        removeAll();
        RemoveDirectoryA(m_path.c_str());
    }
    const std::string& path() const { return m_path; }

    // Names of the files in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((m_path + "*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
        } while (FindNextFileA(find, &data));
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The bytes of a file, empty when it cannot be read.
    static std::string read(const std::string& path) {
        std::string bytes;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
        CloseHandle(file);
        return bytes;
    }

private:
    void removeAll() {
        for (const std::string& name : files()) DeleteFileA((m_path + name).c_str());
    }

    std::string m_path;
};

}  // namespace logtest
