/*
 * Answers questions about a drive and the current user by combining small probes: an administrator
 * test cached for the process, device commands sent through the platform's transport, and volume
 * paths opened through the sysdev wrappers. The waits build on one another: the pulse wait ends in
 * the unit-ready poll, and the general ready wait first consults the administrator test and the
 * configuration flags. The transport is fetched from the platform factory on each call, and where
 * it is null the waits send nothing. The administrator state is the only data kept here between
 * calls.
 */
#include "SDKUtils.h"

#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DriveType.h"
#include "LogHandler.h"
#include "MaskConvert.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SCSIExecWin98.h"
#include "SDK.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "VendorDeviceTraits.h"
#include "q7/ConfigServiceImpl.h"

#include "sysdev/SysDev.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vorn {

namespace {

enum { E_ADMIN_UNKNOWN = 0, E_ADMIN_YES = 1, E_ADMIN_NO = 2 };
// Holds the cached verdict of isAdmin. It is atomic because any thread may ask first; two early
// callers may both run the probe, and each then stores its own result.
std::atomic<int> g_adminState{E_ADMIN_UNKNOWN};

const unsigned int kListLength = 256;
const int kPollTries = 20;
const DWORD kPollDelayMs = 100;
const DWORD kPulseWindowDelayMs = 10;
const int kAccessTries = 20;
const DWORD kAccessDelayMs = 200;

int platformType() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

CSCSIExec* transport() {
    return PlatformFactorySingleton::Instance()->getSCSIExec();
}

// The drive-letter list of the drive through the platform's mask converter,
// grown once when the first buffer is too small. False on a second failure.
bool driveRoots(CDeviceHandle& handle, std::vector<wchar_t>& list) {
    // A handle without a drive record gives mask 0 rather than an error, so the converter decides
    // what an empty mask yields.
    unsigned int mask = handle.drive() != nullptr ? handle.drive()->driveLetters() : 0;
    CMaskConvert* converter = PlatformFactorySingleton::Instance()->getMaskConvert();
    if (converter == nullptr) return false;
    unsigned int length = kListLength;
    list.assign(length, 0);
    // Only "buffer too small" counts as failure. The list is zero-filled beforehand, so after any
    // other status that wrote nothing it reads as an empty, correctly ended list. On the retry,
    // length already holds the size the converter asked for.
    if (converter->convert(&mask, list.data(), length) != kStatusBufferTooSmall) return true;
    list.assign(length, 0);
    return converter->convert(&mask, list.data(), length) != kStatusBufferTooSmall;
}

}  // namespace

bool CSDKUtils::isAdmin() {
    const int platform = platformType();
    // This test comes before the cache and the SDK flag, so neither can change the answer on
    // Vista.
    if (platform == CPlatformType::E_PLATFORM_VISTA) {
        g_adminState = E_ADMIN_YES;
        return true;
    }
    if (g_adminState != E_ADMIN_UNKNOWN) {
        return g_adminState == E_ADMIN_YES;
    }
    // The flag is read only while the state is still unknown; setting it after the first verdict
    // has no effect.
    if (SDK::GetGlobals() & SDK::E_SDK_FLAG_NON_ADMIN) {
        g_adminState = E_ADMIN_NO;
        return false;
    }
    if (platform == CPlatformType::E_PLATFORM_WINME || platform == CPlatformType::E_PLATFORM_WIN98SE) {
        g_adminState = E_ADMIN_YES;
        return true;
    }
    // Nothing is read or written: the verdict is whether the open succeeds. Both share modes are
    // needed because the system already has the volume in use, and OPEN_EXISTING is required for a
    // volume.
    HANDLE volume = sysdev::CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
        g_adminState = E_ADMIN_NO;
        return false;
    }
    sysdev::CloseHandle(volume);
    g_adminState = E_ADMIN_YES;
    return true;
}

STATUS CSDKUtils::driveMaskToString(unsigned int mask, wchar_t* buffer, unsigned int& length) {
    // Uses CMaskConvertWin directly, whatever the platform, whereas driveRoots takes the converter
    // the factory chooses.
    CMaskConvertWin converter;
    return converter.convert(&mask, buffer, length);
}

unsigned int CSDKUtils::driveLetterToMask(const wchar_t* letter) {
    if (letter == nullptr) return 0;
    // Masking with 31 folds both cases onto one bit: 'C' is 67 - 65 = 2 and 'c' is 99 - 65 = 34,
    // and 34 & 31 is also 2, so both give 4. Nothing checks that the character is a letter;
    // isDriveLetter does that.
    return 1u << ((static_cast<unsigned int>(*letter) - L'A') & 31);
}

bool CSDKUtils::isDriveLetter(const wchar_t* source, wchar_t* destination) {
    if (source == nullptr) return false;
    // The copy happens before the test, so the destination receives the character even when the
    // result is false.
    if (destination != nullptr) *destination = *source;
    return (*source >= L'A' && *source <= L'Z') || (*source >= L'a' && *source <= L'z');
}

int CSDKUtils::getDriveTypeCode(int index) {
    const wchar_t* name = getDriveTypeName(index);
    if (std::wcscmp(name, L"REMOVABLE") == 0) return 1;
    if (std::wcscmp(name, L"CDROM") == 0) return 2;
    return 0;
}

int CSDKUtils::PollForUnitReady(CDeviceHandle& handle) {
    CSCSIExec* exec = transport();
    bool ready = false;
    bool secured = false;
    for (int test = 0; test < kPollTries; ++test) {
        // A fresh command for each try keeps the sense data of an earlier failure out of the
        // isNotReady test below.
        CSCSITestUnitReady command;
        if (exec != nullptr && exec->execute(handle, command)) {
            ready = true;
            break;
        }
        // A NOT READY sense ends the poll at once instead of being retried. A drive that is merely
        // restarting could therefore be reported as secured, which is why PollAfterPulse waits
        // that phase out first.
        if (command.isNotReady()) {
            secured = true;
            break;
        }
        VEX_LOG_DEBUG("CSDKUtils::PollForUnitReady(CDeviceHandle&) --- The device is not ready yet - test#%d", test);
        Sleep(kPollDelayMs);
    }
    if (secured) {
        VEX_LOG_DEBUG("CSDKUtils::PollForUnitReady(CDeviceHandle&) --- unit is secured");
        return UNIT_SECURED;
    }
    if (ready) {
        VEX_LOG_DEBUG("CSDKUtils::PollForUnitReady(CDeviceHandle&) --- Test unit ready ok");
        return UNIT_READY;
    }
    return UNIT_NOT_READY;
}

int CSDKUtils::PollAfterPulse(CDeviceHandle& handle, DWORD limitMs) {
    CSCSIExec* exec = transport();
    const DWORD start = GetTickCount();
    while (exec != nullptr) {
        CSCSITestUnitReady command;
        // Success, or any failure other than "becoming ready", ends this wait; the poll that
        // follows then judges the state.
        if (exec->execute(handle, command) || !command.isBecomingReady()) break;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        if (GetTickCount() - start >= limitMs) break;
        VEX_LOG_DEBUG("CSDKUtils::PollAfterPulse(CDeviceHandle&) --- The unit is becoming ready");
        Sleep(kPulseWindowDelayMs);
    }
    return PollForUnitReady(handle);
}

bool CSDKUtils::WaitForReady(CDeviceHandle& handle, DWORD limitMs) {
    // A limited user gets true without any command being sent, so true here is no proof that the
    // drive answered.
    if (!isAdmin()) return true;
    unsigned int flags = 0;
    // If the flags or the deposit parameters can't be read, the shortcut is skipped and the normal
    // wait decides.
    if (getConfigurationFlags(handle, flags) && (flags & CONFIG_SECURE) != 0) {
        CVEXGetDepositParamsCommand deposit;
        if (executePrivateCommand(handle, deposit) && deposit.getParam3() == 0) {
            VEX_LOG_DEBUG("CSDKUtils::WaitForReady - SECURE flag is on, device is not logged in. Assuming ready.");
            return true;
        }
    }
    CSCSIExec* exec = transport();
    bool result = false;
    if (platformType() == CPlatformType::E_PLATFORM_WIN98SE) {
        // The cast yields null when the transport is of another type, and the result is then
        // false.
        CSCSIExecWin98* driver = dynamic_cast<CSCSIExecWin98*>(exec);
        result = driver != nullptr && driver->driverRequest(handle.get());
    } else if (exec != nullptr) {
        const DWORD delay = platformType() == CPlatformType::E_PLATFORM_WINME ? 1000 : 100;
        const DWORD start = GetTickCount();
        for (;;) {
            CSCSIGetReadyCommand sense;
            if (!exec->execute(handle, sense)) break;
            if (sense.isReady()) {
                result = true;
                break;
            }
            // The limit is tested after a sense command, so even a limit of 0 sends one. The sleep
            // comes after the test and can carry the wait past the limit by up to one delay.
            if (GetTickCount() - start >= limitMs) break;
            Sleep(delay);
        }
    }
    if (result)
        VEX_LOG_DEBUG("CSDKUtils::WaitForReady - WaitForReady %s", L"ok");
    else
        VEX_LOG_ERROR("CSDKUtils::WaitForReady - WaitForReady %s", L"failed");
    return result;
}

bool CSDKUtils::WaitForAccess(CDeviceHandle& handle) {
    std::vector<wchar_t> list;
    if (!driveRoots(handle, list)) return false;
    // Points into the list's own storage once a root is found, so the list must stay unchanged
    // until the loop below ends.
    const wchar_t* root = L"";
    // The entries lie back to back, each ended by a zero, with an empty entry closing the list;
    // stepping by length + 1 lands on the next one.
    for (const wchar_t* entry = list.data(); *entry != 0; entry += std::wcslen(entry) + 1) {
        if (sysdev::GetDriveTypeW(entry) == DRIVE_REMOVABLE) {
            root = entry;
            break;
        }
    }
    for (int test = 0; test < kAccessTries; ++test) {
        // Mode 6 asks for read (4) and write (2) together.
        if (sysdev::_waccess(root, 6) == 0) {
            VEX_LOG_DEBUG("CSDKUtils::WaitForAccess - Access approved at %s", root);
            return true;
        }
        // errno is saved before logging, since any library call in between could overwrite it.
        const int error = errno;
        if (error == ENOENT) {
            VEX_LOG_DEBUG("CSDKUtils::WaitForAccess - Path not found, no device is mounted at %s --- %d", root, test);
        } else if (error == EACCES) {
            VEX_LOG_DEBUG("CSDKUtils::WaitForAccess - Access denied, device mounted at %s is not ready --- %d", root,
                          test);
        } else {
            VEX_LOG_ERROR("CSDKUtils::WaitForAccess - Error testing device mounted at %s, errno is %d --- %d", root,
                          error, test);
        }
        Sleep(kAccessDelayMs);
    }
    return false;
}

bool CSDKUtils::getConfigurationFlags(CDeviceHandle& handle, unsigned int& flags) {
    // Cleared first, so a failed command leaves 0 and not the caller's old value. True with 0 can
    // also mean that no command was sent, because there is no drive record or the firmware is
    // older.
    flags = 0;
    CDeviceParams* drive = handle.drive();
    if (drive == nullptr || drive->version() < CVersion(L"4.3")) return true;
    CVEXGetConfigurationCommand command;
    if (!executePrivateCommand(handle, command)) return false;
    const unsigned long type = command.getType();
    // The bits add up: type 1 with a nonzero byte 6 gives 1 + 2 + 4 = 7, while type 2 alone gives
    // 2.
    if (type == 1) flags |= CONFIG_SECURE;
    if (type == 1 || type == 2) flags |= CONFIG_WITH_CD;
    if (command.getByte6() != 0) flags |= CONFIG_CD_ALLOWED;
    if ((command.getWord1High() & 0xFF) != 0) flags |= CONFIG_DISK_ALLOWED;
    return true;
}

STATUS CSDKUtils::getLunsNum(CUFDImpl* device, unsigned int& count) {
    if (device == nullptr || device->traits() == nullptr) return kStatusErrorOccured;
    return device->traits()->getLunsNum(device, count);
}

unsigned char CSDKUtils::getDomainIndexByDriveLetter(wchar_t letter, CUFDImpl* device) {
    if (device == nullptr) return NO_DOMAIN;
    const wchar_t upper = (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
    const unsigned char mapped = device->findMountPoint(upper);
    if (mapped != NO_DOMAIN) return mapped;
    // Reading the domains maps the drive's letters.
    q7::CConfigServiceImpl* config = q7::CConfigServiceImpl::of(device);
    if (config == nullptr) return NO_DOMAIN;
    // The domains themselves are thrown away; the read is made for its effect on the mount-point
    // map, which is then searched again.
    CDomainCfgList scratch;
    if (config->getDomains(scratch) != kStatusOk) return NO_DOMAIN;
    return device->findMountPoint(upper);
}

bool CSDKUtils::startFunctor(CFunctionCallWrapper* functor) {
    // Accepting null lets callers pass the result of a non-throwing new straight in. Otherwise
    // this call takes ownership: the new thread deletes the functor, or the failure branch below
    // does.
    if (functor == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, &threadStartRoutine, functor, 0, nullptr);
    if (thread == nullptr) {
        delete functor;
        return false;
    }
    // Closing the handle doesn't stop the thread; it only gives up the means to wait for it.
    CloseHandle(thread);
    return true;
}

STATUS CSDKUtils::flushVolume(const wchar_t* volumePath) {
    // FlushFileBuffers needs a handle with write access. The backup-semantics flag lets CreateFile
    // open a directory, which is what a root path such as "E:\" names.
    HANDLE volume = sysdev::CreateFileW(volumePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
        VEX_LOG_DEBUG("CPrivateAreaImpl::logout --- CreateFile failed");
        return kStatusInternalError;
    }
    const BOOL flushed = sysdev::FlushFileBuffers(volume);
    if (flushed == TRUE) {
        VEX_LOG_DEBUG("CPrivateAreaImpl::logout --- success to flush file buffers.");
        sysdev::CloseHandle(volume);
        return kStatusOk;
    }
    VEX_LOG_DEBUG("CPrivateAreaImpl::logout --- failed to flush file buffers.");
    sysdev::CloseHandle(volume);
    return kStatusInternalError;
}

bool CSDKUtils::flushHandle(HANDLE handle) {
    return sysdev::FlushFileBuffers(handle) == TRUE;
}

}  // namespace vorn
