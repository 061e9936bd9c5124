// SDK start-up and shut-down under Wine: reference counting, the singletons'
// creation and at-exit order (read from a child's log file), the level mask
// and log folder taken from the registry, and the SDK flags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../common/LogCapture.h"
#include "LogHandler.h"
#include "LogOutputFile.h"
#include "PlatformFactory.h"
#include "SDK.h"
#include "TestSupport.h"
#include "VersionFactory.h"

namespace {

const wchar_t kSdkKey[] = L"SOFTWARE\\VORN\\SDK";

// The SDK's registry values in HKEY_CURRENT_USER.
void deleteValue(const wchar_t* name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kSdkKey, name);
}

void setValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kSdkKey, name, type, data, size));
}
void setDword(const wchar_t* name, DWORD value) {
    setValue(name, REG_DWORD, &value, sizeof value);
}
void setString(const wchar_t* name, const std::wstring& value) {
    setValue(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// A new, empty folder under the temporary folder; removed with its files.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
        removeAll();
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempFolder() { removeAll(); }
    const std::wstring& path() const { return m_path; }

    std::vector<std::wstring> files(const wchar_t* pattern = L"*") const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_path + L"\\" + pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }

private:
    void removeAll() {
        for (const std::wstring& name : files()) DeleteFileW((m_path + L"\\" + name).c_str());
        RemoveDirectoryW(m_path.c_str());
    }
    std::wstring m_path;
};

std::vector<std::string> readLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct ChildResult {
    DWORD exitCode = ~0u;
    DWORD processId = 0;
};

// Starts InitChild with the arguments; stdin is the given handle when
// `useStdHandles` is set (NULL for none), else inherited as usual.
ChildResult runChild(const std::wstring& arguments, const wchar_t* currentDirectory = nullptr,
                     bool useStdHandles = false, HANDLE stdIn = nullptr) {
    std::wstring command = L"\"" + qh::test::besideProgram(L"InitChild.exe") + L"\" " + arguments;
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (useStdHandles) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = stdIn;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info = {};
    ChildResult result;
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, useStdHandles ? TRUE : FALSE, 0, nullptr,
                        currentDirectory, &startup, &info)) {
        return result;
    }
    result.processId = info.dwProcessId;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &result.exitCode);
    } else {
        TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return result;
}

// The one log file a child wrote into the folder, as lines.
std::vector<std::string> childLog(const TempFolder& folder) {
    const std::vector<std::wstring> logs = folder.files(L"*.log");
    EXPECT_EQ(1u, logs.size());
    if (logs.size() != 1) return {};
    // Day-month-year--hourminutesecond--generation.
    EXPECT_TRUE(std::regex_match(narrow(logs[0]), std::regex(R"(\d{1,2}-\d{1,2}-\d{4}--\d{1,6}--0\.log)")))
        << narrow(logs[0]);
    return readLines(folder.path() + L"\\" + logs[0]);
}

// Every line has the SDK's format; returns the texts after the prefix. A
// message that ends with its own line end ("Stop Device Polling\n") leaves
// an empty line behind it.
std::vector<std::string> texts(const std::vector<std::string>& lines) {
    static const std::regex format(R"(\[VORN\] \[\d+\]\[\d\d:\d\d:\d\d\]: (.*))");
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, format)) << line;
        if (!match.empty()) result.push_back(match[1]);
    }
    return result;
}

vorn::CLogOutputFile* fileOutput() {
    return dynamic_cast<vorn::CLogOutputFile*>(vorn::getLogHandler()->findOutput("VORN_SDK_FILE_LOG"));
}

class SdkInit : public ::testing::Test {
protected:
    void SetUp() override {
        deleteValue(L"Logger");
        deleteValue(L"LogFilePath");
    }
    void TearDown() override {
        deleteValue(L"Logger");
        deleteValue(L"LogFilePath");
    }
};

// The first reference creates the singletons, further ones only count; the
// last release ends the reference; at exit the singletons die in longevity
// order, the logger last. The log folder has no trailing backslash.
TEST_F(SdkInit, ReferenceCountAndExitOrderInTheLog) {
    TempFolder folder(L"qh-sdk-sequence");
    setString(L"LogFilePath", folder.path());
    const ChildResult child = runChild(L"sequence");
    ASSERT_EQ(0u, child.exitCode);

    const std::string p = std::to_string(child.processId);
    const std::string banner = "VORN SDK init, library version 1.0.0.1 Unicode, process " + p + ", referance count 1";
    const std::vector<std::string> expected = {
        banner,
        "Platform Type: 11",
        "SDK fini, process " + p + " called, reference count 1",
        "SDK fini, process " + p + " called, reference count 0",
        "Stop Device Polling",
        "SDK fini exit, process " + p,
        "SDK fini, process " + p + " called, reference count 0",
        banner,
        "SDK fini, process " + p + " called, reference count 0",
        "Stop Device Polling",
        "SDK fini exit, process " + p,
        "probe 1 destroyed",
        "CWMListeningMgr::~CWMListeningMgr - destroyed",
        "CDevicePoll::~CDevicePoll - destroyed",
        "CVEXSDK::~CVEXSDK - destroyed",
        "CVendorIdentifier::~CVendorIdentifier - destroyed",
        "CVersionFactory::~CVersionFactory - destroyed",
        "CPlatformFactory::~CPlatformFactory - destroyed",
        "probe 0 destroyed",
        "probe 2 destroyed",
        "probe 3 destroyed",
        "probe 4 destroyed",
    };
    EXPECT_THAT(texts(childLog(folder)), ::testing::ElementsAreArray(expected));
}

// A folder that ends in a backslash keeps a single one.
TEST_F(SdkInit, LogFolderWithTrailingBackslash) {
    TempFolder folder(L"qh-sdk-backslash");
    setString(L"LogFilePath", folder.path() + L"\\");
    const ChildResult child = runChild(L"init 0 4");
    ASSERT_EQ(0u, child.exitCode & ~0x400u);
    const std::vector<std::string> lines = texts(childLog(folder));
    const std::string p = std::to_string(child.processId);
    EXPECT_THAT(lines, ::testing::ElementsAre(
                           "VORN SDK init, library version 1.0.0.1 Unicode, process " + p + ", referance count 1",
                           "Platform Type: 11", "Stop Device Polling", "SDK fini exit, process " + p));
}

// Without "LogFilePath" the log goes to the current folder.
TEST_F(SdkInit, LogFolderDefaultsToTheCurrentFolder) {
    TempFolder folder(L"qh-sdk-current");
    const ChildResult child = runChild(L"init 0 4", folder.path().c_str());
    ASSERT_EQ(0u, child.exitCode & ~0x400u);
    EXPECT_EQ(4u, texts(childLog(folder)).size());
}

// A folder whose long form cannot be found is refused with an ERROR line; the
// log then stays in the current folder.
TEST_F(SdkInit, IllegalLogFolder) {
    TempFolder folder(L"qh-sdk-illegal");
    setString(L"LogFilePath", folder.path() + L"\\missing\\folder");
    const ChildResult child = runChild(L"init 0 0", folder.path().c_str());
    ASSERT_EQ(0u, child.exitCode & ~0x400u);
    EXPECT_THAT(texts(childLog(folder)), ::testing::ElementsAre("SDK::init() - illegal log file path"));
}

// The flags word is the caller's, plus 0x400 when the process has no standard input.
TEST_F(SdkInit, MessageQueueFlagWithoutStandardInput) {
    EXPECT_EQ(0x400u, runChild(L"init 0 0", nullptr, true, nullptr).exitCode);
    EXPECT_EQ(0x1401u, runChild(L"init 0x1001 0", nullptr, true, nullptr).exitCode);
    EXPECT_EQ(0xC00u, runChild(L"init 0x800 0", nullptr, true, nullptr).exitCode);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    EXPECT_EQ(0u, runChild(L"init 0 0", nullptr, true, readEnd).exitCode);
    EXPECT_EQ(0x1001u, runChild(L"init 0x1001 0", nullptr, true, readEnd).exitCode);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

// The process-wide part, in this test program. The log folder is set before
// the first init, so the program's own log file lands there.
class SdkInitInProcess : public SdkInit {
protected:
    static void SetUpTestSuite() {
        s_folder = new TempFolder(L"qh-sdk-inprocess");
        setString(L"LogFilePath", s_folder->path());
        ASSERT_EQ(0, vorn::SDK::init(0, 0));
        vorn::SDK::fini();
        deleteValue(L"LogFilePath");
    }
    static void TearDownTestSuite() {
        delete s_folder;  // the open log file may keep the folder
        s_folder = nullptr;
    }
    static TempFolder* s_folder;
};

TempFolder* SdkInitInProcess::s_folder = nullptr;

TEST_F(SdkInitInProcess, VersionText) {
    EXPECT_TRUE(std::regex_match(narrow(vorn::SDK::GetVersionString()), std::regex(R"(\d+\.\d+\.\d+\.\d+ Unicode)")));
}

// The "Logger" switch widens the mask only when the caller passed 0 or ERROR.
TEST_F(SdkInitInProcess, LevelMaskFromCallerAndRegistry) {
    enum Logger { kAbsent, kOn, kOff, kBinaryOn, kQwordOn };
    struct Case {
        Logger logger;
        unsigned int levelMask;
        unsigned int expected;
    };
    const unsigned int all = 0xFFFFFFFFu;
    const Case cases[] = {
        {kAbsent, 0, 64},    {kAbsent, 64, 64}, {kAbsent, 4, 4},         {kOn, 0, all},  {kOn, 64, all},
        {kOn, 4, 4},         {kOn, 0x41, 0x41}, {kOff, 0, 64},           {kOff, 64, 64}, {kOff, 4, 4},
        {kBinaryOn, 0, all}, {kQwordOn, 0, 64}, {kAbsent, 0x3FF, 0x3FF},
    };
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    for (const Case& c : cases) {
        deleteValue(L"Logger");
        const unsigned char binaryOne[4] = {1, 0, 0, 0};
        const ULONGLONG qwordOne = 1;
        switch (c.logger) {
            case kAbsent:
                break;
            case kOn:
                setDword(L"Logger", 1);
                break;
            case kOff:
                setDword(L"Logger", 2);
                break;
            case kBinaryOn:
                setValue(L"Logger", REG_BINARY, binaryOne, sizeof binaryOne);
                break;
            case kQwordOn:
                setValue(L"Logger", REG_QWORD, &qwordOne, sizeof qwordOne);
                break;
        }
        ASSERT_EQ(0, vorn::SDK::init(0, c.levelMask));
        EXPECT_EQ(c.expected, vorn::getLogHandler()->levelMask()) << c.logger << " " << c.levelMask;
        log.clear();
        for (unsigned int level = 1; level <= 512; level <<= 1) VEX_LOG(level, "level %u", level);
        EXPECT_EQ(c.expected & 1023u, log.levelsSeen()) << c.logger << " " << c.levelMask;
        vorn::SDK::fini();
    }
}

// Further references create nothing and log no banner; they replace the flags
// and the mask; the outputs keep their first registrations.
TEST_F(SdkInitInProcess, SecondReference) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    vorn::CLogOutputDevice* debugOutput = vorn::getLogHandler()->findOutput("VORN_SDK_LOG");
    vorn::CLogOutputDevice* file = vorn::getLogHandler()->findOutput("VORN_SDK_FILE_LOG");
    ASSERT_NE(nullptr, debugOutput);
    ASSERT_NE(nullptr, file);
    const unsigned int trackers = vorn::implementation::TrackerCount();

    log.clear();
    ASSERT_EQ(0, vorn::SDK::init(0x1, 4));
    EXPECT_EQ(1, log.count(L"referance count 1"));
    ASSERT_EQ(0, vorn::SDK::init(0x2, 0x3FF));
    EXPECT_EQ(1, log.count(L"referance count"));
    EXPECT_EQ(0x2u, vorn::SDK::GetGlobals() & ~0x400u);
    EXPECT_EQ(0x3FFu, vorn::getLogHandler()->levelMask());
    EXPECT_STREQ("[VORN] [%t][%T]: %M", vorn::getLogHandler()->format());
    EXPECT_EQ(debugOutput, vorn::getLogHandler()->findOutput("VORN_SDK_LOG"));
    EXPECT_EQ(file, vorn::getLogHandler()->findOutput("VORN_SDK_FILE_LOG"));
    EXPECT_EQ(trackers, vorn::implementation::TrackerCount());

    log.clear();
    vorn::SDK::fini();
    EXPECT_TRUE(log.contains(L"called, reference count 1"));
    EXPECT_FALSE(log.contains(L"SDK fini exit"));
    vorn::SDK::fini();
    EXPECT_TRUE(log.contains(L"called, reference count 0"));
    EXPECT_TRUE(log.contains(L"SDK fini exit, process " + std::to_wstring(GetCurrentProcessId())));
}

// A fini without a matching init leaves the count at 0: the next init is a
// first reference again.
TEST_F(SdkInitInProcess, StrayFiniDoesNotBreakTheNextInit) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    ASSERT_EQ(0, vorn::SDK::init(0, 0x3FF));
    vorn::SDK::fini();
    log.clear();
    vorn::SDK::fini();
    vorn::SDK::fini();
    EXPECT_EQ(2, log.count(L"called, reference count 0"));
    EXPECT_FALSE(log.contains(L"SDK fini exit"));
    EXPECT_FALSE(log.contains(L"reference count -"));

    log.clear();
    ASSERT_EQ(0, vorn::SDK::init(0, 0x3FF));
    EXPECT_EQ(1, log.count(L"referance count 1"));
    vorn::SDK::fini();
    EXPECT_TRUE(log.contains(L"SDK fini exit"));
}

// "LogFilePath" sets the file output's folder with one trailing backslash, in
// its long form; a missing value keeps the folder.
TEST_F(SdkInitInProcess, LogFolderOfTheFileOutput) {
    TempFolder folder(L"qh-sdk-folder with a long name");
    const std::string expected = narrow(folder.path()) + "\\";
    ASSERT_NE(nullptr, fileOutput());

    setString(L"LogFilePath", folder.path());
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    EXPECT_EQ(expected, fileOutput()->directory());
    vorn::SDK::fini();

    setString(L"LogFilePath", folder.path() + L"\\");
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    EXPECT_EQ(expected, fileOutput()->directory());
    vorn::SDK::fini();

    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameW(folder.path().c_str(), shortPath, MAX_PATH));
    setString(L"LogFilePath", shortPath);
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    EXPECT_EQ(expected, fileOutput()->directory()) << narrow(shortPath);
    vorn::SDK::fini();

    deleteValue(L"LogFilePath");
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    EXPECT_EQ(expected, fileOutput()->directory());
    vorn::SDK::fini();

    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    setString(L"LogFilePath", folder.path() + L"\\missing");
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    EXPECT_EQ(expected, fileOutput()->directory());
    EXPECT_EQ(1, log.count(L"SDK::init() - illegal log file path"));
    vorn::SDK::fini();
}

// The factories are created once and stay across releases.
TEST_F(SdkInitInProcess, SingletonsSurviveTheRelease) {
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    vorn::CPlatformFactory* platformFactory = vorn::PlatformFactorySingleton::Instance();
    vorn::CVersionFactory* versionFactory = vorn::VersionFactorySingleton::Instance();
    EXPECT_EQ(11, platformFactory->getPlatformType());
    EXPECT_EQ(1, versionFactory->getMode());
    vorn::SDK::fini();
    ASSERT_EQ(0, vorn::SDK::init(0, 0));
    EXPECT_EQ(platformFactory, vorn::PlatformFactorySingleton::Instance());
    EXPECT_EQ(versionFactory, vorn::VersionFactorySingleton::Instance());
    vorn::SDK::fini();
}

}  // namespace
