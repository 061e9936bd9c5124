#pragma once
// The process's logger and the logging macros of the SDK.
//
//   VEX_LOG_ERROR("CDevicePoll::run - wait failed, status %d", status);
//   VEX_LOG_INFO("CUFDImpl::merge - serial %s", serial.c_str());   // %s: wide
//   vex_assert(pBuffer != nullptr);
//
// Format texts have the Microsoft meaning of wide printf: %s and %c take wide
// arguments, %S and %C narrow ones. A narrow format text is converted from the
// ANSI code page first. Texts are cut at 4095 characters.

#include "LogMessage.h"
#include "LogOutputDevice.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>

namespace vorn {

class CLogHandler {
public:
    enum { FORMAT_SIZE = 256, LINE_SIZE = 4096 };

    // Mask 0xFFFFFFFF, format "[%p:%t] | %M", no outputs.
    CLogHandler();
    virtual ~CLogHandler();

    CLogHandler(const CLogHandler&) = delete;
    CLogHandler& operator=(const CLogHandler&) = delete;

    // Registers a device (not owned) under a name for each level bit in levels
    // (bits above the ten levels are ignored). False, with nothing changed,
    // when the device is null, levels is 0 or the name is registered already.
    bool addOutput(const char* name, CLogOutputDevice* device, unsigned int levels = LEVEL_ALL);
    // Forgets the device registered under the name (for an owner that
    // destroys its device while the logger lives on). False when unknown.
    bool removeOutput(const char* name);
    CLogOutputDevice* findOutput(const char* name) const;

    void addLevels(unsigned int mask);
    void removeLevels(unsigned int mask);
    unsigned int levelMask() const { return m_levelMask; }

    // A non-null text becomes the line format (its first 256 characters).
    // Directives: %D date, %T time of day, %L line, %M text, %N source file,
    // %P level name, %m error text of errno, %p process id, %t thread id.
    void setFormat(const char* format);
    const char* format() const { return m_format; }

    // Expands the line format for the message and hands the line to every
    // device registered under exactly its level, one line at a time.
    void log(const CLogMessage& message);

    // The line format expanded for the message, cut at 4095 characters.
    // Returns its length.
    size_t expand(const CLogMessage& message, wchar_t* line, size_t capacity) const;

    // "" for a value that is not one of the ten levels.
    const wchar_t* levelName(unsigned int level) const;

private:
    std::map<std::string, CLogOutputDevice*, std::less<>> m_outputs;  // devices not owned
    std::multimap<unsigned int, CLogOutputDevice*> m_levelTable;      // devices not owned
    std::map<unsigned int, std::wstring> m_levelNames;
    unsigned int m_levelMask = 0xFFFFFFFFu;
    char m_format[FORMAT_SIZE + 1];
    mutable CThreadMutex m_lock;  // serialises registration and delivery
};

// The process's logger, created by the first call.
CLogHandler* getLogHandler();

// File part of a source path (after the last '/' or '\').
constexpr const char* sourceBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

// Writes the ALERT line "vex_assert --- [expression] (file:line)".
void logAssertion(const char* expression, const char* sourceFile, int line);

}  // namespace vorn

#define VEX_SOURCE_FILE ::vorn::sourceBaseName(__FILE__)

// One log statement at a level: VEX_LOG(level, format, arguments...).
#define VEX_LOG(level, ...)                                                                                            \
    do {                                                                                                               \
        ::vorn::CLogMessage vexLogMessage_(                                                                            \
            std::time(nullptr), __LINE__, static_cast<std::uint32_t>(::GetCurrentThreadId()), errno, VEX_SOURCE_FILE); \
        vexLogMessage_.format((level), __VA_ARGS__);                                                                   \
        ::vorn::getLogHandler()->log(vexLogMessage_);                                                                  \
    } while (0)

#define VEX_LOG_TRACE(...) VEX_LOG(::vorn::LEVEL_TRACE, __VA_ARGS__)
#define VEX_LOG_DEBUG(...) VEX_LOG(::vorn::LEVEL_DEBUG, __VA_ARGS__)
#define VEX_LOG_INFO(...) VEX_LOG(::vorn::LEVEL_INFO, __VA_ARGS__)
#define VEX_LOG_NOTICE(...) VEX_LOG(::vorn::LEVEL_NOTICE, __VA_ARGS__)
#define VEX_LOG_WARNING(...) VEX_LOG(::vorn::LEVEL_WARNING, __VA_ARGS__)
#define VEX_LOG_STARTUP(...) VEX_LOG(::vorn::LEVEL_STARTUP, __VA_ARGS__)
#define VEX_LOG_ERROR(...) VEX_LOG(::vorn::LEVEL_ERROR, __VA_ARGS__)
#define VEX_LOG_CRITICAL(...) VEX_LOG(::vorn::LEVEL_CRITICAL, __VA_ARGS__)
#define VEX_LOG_ALERT(...) VEX_LOG(::vorn::LEVEL_ALERT, __VA_ARGS__)
#define VEX_LOG_EMERGENCY(...) VEX_LOG(::vorn::LEVEL_EMERGENCY, __VA_ARGS__)

// Logs a failed expression at ALERT and goes on.
#define vex_assert(expression)                                                           \
    do {                                                                                 \
        if (!(expression)) ::vorn::logAssertion(#expression, VEX_SOURCE_FILE, __LINE__); \
    } while (0)
