#include "SDK.h"

#include "DevicePoll.h"
#include "FileVersionInfo.h"
#include "HIDHandleMgr.h"
#include "LogHandler.h"
#include "LogOutputDebugout.h"
#include "LogOutputFile.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "RegKey.h"
#include "Singleton.h"
#include "StringConversion.h"
#include "TransparentReconnectRegisterFactory.h"
#include "TransparentReconnectionsManager.h"
#include "VEXSDK.h"
#include "VendorIdentifier.h"
#include "VersionFactory.h"
#include "WMListeningMgr.h"
#include "WindowCloser.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

namespace vorn {

namespace {

const wchar_t kVersionText[] = L"1.0.0.1 Unicode";
const wchar_t kSdkKey[] = L"SOFTWARE\\VORN\\SDK";
const wchar_t kUsbStorageMinimumVersion[] = L"5.0.2195.4456";
const char kLineFormat[] = "[VORN] [%t][%T]: %M";
const char kDebugOutputName[] = "VORN_SDK_LOG";
const char kFileOutputName[] = "VORN_SDK_FILE_LOG";
const unsigned int kLevelError = 64;
const unsigned int kAllLevels = 0xFFFFFFFFu;

unsigned int g_flags = 0;
volatile LONG g_referenceCount = 0;

// The two log outputs of the SDK. They are registered with the logger, which
// only refers to them. The holder is itself destroyed at exit through a
// tracker of the logger's longevity registered after the logger, so the
// outputs outlive every other singleton and die just before the logger.
struct CSDKLogOutputs {
    CLogOutputDebugout* debugOutput = nullptr;  // owned
    CLogOutputFile* fileOutput = nullptr;       // owned

    ~CSDKLogOutputs() {
        CLogHandler* logger = getLogHandler();
        if (fileOutput != nullptr) logger->removeOutput(kFileOutputName);
        if (debugOutput != nullptr) logger->removeOutput(kDebugOutputName);
        delete fileOutput;
        delete debugOutput;
    }
};

CSDKLogOutputs* g_outputs = nullptr;  // owned by its tracker

// Platform check: 0, 111 for systems older than Windows 2000 SP4, 112 when the
// USB storage driver of Windows 2000 SP4 or XP before SP2 is too old.
STATUS checkPlatform() {
    const int type = CPlatformType().detect();
    if (type < CPlatformType::E_PLATFORM_WIN2K_SP4) {
        return kStatusOsNotSupported;
    }
    if (type != CPlatformType::E_PLATFORM_WIN2K_SP4 && type != CPlatformType::E_PLATFORM_WINXP) {
        return kStatusOk;
    }
    wchar_t systemDirectory[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(systemDirectory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return kStatusOk;
    }
    std::wstring driverPath(systemDirectory);
    driverPath += L"\\drivers\\";
    driverPath += L"USBSTOR.SYS";
    // A plain text comparison; a missing version (empty text) is the oldest.
    const std::wstring version = CFileVersionInfo().getFileVersion(driverPath);
    if (version.compare(kUsbStorageMinimumVersion) < 0) {
        return kStatusDriverTooOld;
    }
    return kStatusOk;
}

// "Logger" under the SDK key: on when it reads as 4 bytes equal to 1.
bool isLoggerSwitchOn() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSdkKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    CRegKey closer(key);
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, L"Logger", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof(value)) {
        return false;
    }
    return value == 1;
}

unsigned int effectiveLevelMask(unsigned int levelMask) {
    const bool switchOn = isLoggerSwitchOn();
    if (levelMask == 0) return switchOn ? kAllLevels : kLevelError;
    if (levelMask == kLevelError && switchOn) return kAllLevels;
    return levelMask;
}

// "LogFilePath" under the SDK key, at most 255 characters; false when absent.
bool readLogFilePath(wchar_t (&path)[256]) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSdkKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    CRegKey closer(key);
    DWORD type = 0;
    DWORD size = sizeof(path) - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"LogFilePath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    path[size / sizeof(wchar_t)] = L'\0';
    return true;
}

void configureLogFolder(CLogOutputFile& fileOutput) {
    wchar_t path[256] = {};
    if (!readLogFilePath(path)) {
        return;
    }
    const DWORD length = GetLongPathNameW(path, path, 256);
    if (length == 0 || length >= 256) {
        VEX_LOG_ERROR("SDK::init() - illegal log file path");
        return;
    }
    fileOutput.setDirectory(ToNarrowString(path).c_str());
}

// The SDK's singletons, in the order of their creation. The poll thread is
// not started here: the first device listener starts it.
void createSingletons() {
    PlatformFactorySingleton::Instance();
    VersionFactorySingleton::Instance();
    VendorIdentifierSingleton::Instance();
    DeviceRegistrySingleton::Instance();
    DevicePollSingleton::Instance()->setImplementation();
    TransparentReconnectionsManagerSingleton::Instance()->open();
    TransparentReconnectRegisterFactorySingleton::Instance();
    HIDHandleMgrSingleton::Instance();
    WindowCloserSingleton::Instance();
    WMListeningMgrSingleton::Instance();
}

}  // namespace

STATUS SDK::init(unsigned int flags, unsigned int levelMask) {
    const STATUS platform = checkPlatform();
    if (platform != kStatusOk) {
        return platform;
    }

    const LONG count = InterlockedIncrement(&g_referenceCount);
    try {
        g_flags = flags;
        if (GetStdHandle(STD_INPUT_HANDLE) == nullptr) {
            g_flags |= E_SDK_FLAG_MESSAGE_QUEUE;
        }

        CLogHandler* logger = getLogHandler();
        if (g_outputs == nullptr) {
            std::unique_ptr<CSDKLogOutputs> outputs(new CSDKLogOutputs);
            outputs->debugOutput = new CLogOutputDebugout;
            MakeInstance(outputs.get(), 0xFFFFFFFFu);
            g_outputs = outputs.release();
            logger->addOutput(kDebugOutputName, g_outputs->debugOutput, LEVEL_ALL);
        }

        logger->removeLevels(0xFFFFFFFFu);
        logger->addLevels(effectiveLevelMask(levelMask));
        logger->setFormat(kLineFormat);

        if (g_outputs->fileOutput == nullptr) {
            g_outputs->fileOutput = new CLogOutputFile;
            logger->addOutput(kFileOutputName, g_outputs->fileOutput, LEVEL_ALL);
        }
        configureLogFolder(*g_outputs->fileOutput);

        if (count == 1) {
            VEX_LOG_INFO("VORN SDK init, library version %s, process %d, referance count %d", kVersionText,
                         static_cast<int>(GetCurrentProcessId()), 1);
            createSingletons();
        }
    } catch (const std::exception&) {
        // Out of memory: no exception leaves the SDK, and the reference is not taken.
        InterlockedDecrement(&g_referenceCount);
        return kStatusInternalError;
    }
    return kStatusOk;
}

void SDK::fini() {
    // The count never goes below 0: a fini without a matching init only logs.
    LONG count = 0;
    bool released = false;
    for (;;) {
        const LONG current = g_referenceCount;
        if (current <= 0) break;
        if (InterlockedCompareExchange(&g_referenceCount, current - 1, current) == current) {
            count = current - 1;
            released = count == 0;
            break;
        }
    }
    const int processId = static_cast<int>(GetCurrentProcessId());
    VEX_LOG_DEBUG("SDK fini, process %d called, reference count %d", processId, static_cast<int>(count));
    if (!released) {
        return;
    }
    // Pending reconnections end (each with its report) before their drives go.
    TransparentReconnectionsManagerSingleton::Instance()->endAll();
    HIDHandleMgrSingleton::Instance()->closeAll();
    CDevicePoll* poll = DevicePollSingleton::Instance();
    poll->stop();
    poll->clearEvents();
    DeviceRegistrySingleton::Instance()->clear();
    VEX_LOG_INFO("SDK fini exit, process %d", processId);
}

const wchar_t* SDK::GetVersionString() {
    return kVersionText;
}

unsigned int& SDK::GetGlobals() {
    return g_flags;
}

}  // namespace vorn
