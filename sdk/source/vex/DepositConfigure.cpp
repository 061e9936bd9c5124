// The deposit service's layout change: create, resize or remove the private
// partition, format both sides, store the hint; synchronous and on a worker
// thread.

#include "CallbackProxy.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FatServices.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "MethodFunctor.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "SDKUtils.h"
#include "StatusCallback.h"
#include "StatusCallbackSynchronizer.h"
#include "StringConvertor.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "vex/DepositImpl.h"
#include "vex/UtilsImpl.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>

namespace vex {

namespace {

int platformType() {
    return vorn::PlatformFactorySingleton::Instance()->getPlatformType();
}

// The result is null when memory runs out, so a holder has to be tested before it is opened.
vorn::CDeviceHandle* ownHandle(vorn::CUFDImpl* drive) {
    return new (std::nothrow)
        vorn::CDeviceHandle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// The locked volume of the drive's removable disk (never its CD letter),
// handed over by the table; else the first locked volume of the drive.
vorn::CDeviceHandle* takeDiskVolume(vorn::CDiskUtils& volumes, vorn::CUFDImpl* drive) {
    // Bit 0 stands for A: and bit 4 (0x10) for E:. Letters that are not the drive's are skipped
    // before their type is asked.
    for (int i = 0; i < 26; ++i) {
        if ((drive->driveLetters() & (1u << i)) == 0) continue;
        const wchar_t root[] = {wchar_t(L'A' + i), L':', L'\\', 0};
        if (vorn::CDiskUtils::getDriveType(root) != 1) continue;
        if (vorn::CDeviceHandle* volume = volumes.getVolumeByLetter(wchar_t(L'A' + i))) return volume;
    }
    return volumes.getVolume(drive);
}

// A private copy for the worker thread: the caller may drop its object once
// the asynchronous call returned; the password is wiped with the copy.
class CDepositConfigCopy : public vorn::CDepositConfig {
public:
    // The base is built from the type alone, so each other value is carried over by its own store
    // call. A setting added to the configuration would be lost on the asynchronous path unless it
    // is copied here too.
    explicit CDepositConfigCopy(const vorn::CDepositConfig& from) : vorn::CDepositConfig(from.getType()) {
        storePassword(from.getPassword());
        storeHint(from.getHint());
        storeSize(from.getSize());
        storePrivateLabel(from.getPrivateLabel());
        storePublicLabel(from.getPublicLabel());
    }
};

// Runs configureChecked on its own copy of the configuration.
class CConfigureCall : public vorn::CFunctionCallWrapper {
public:
    // The config is null for a removal, which builds its own, and can be null for a configure call
    // as well; configure then reports the wrong parameter from the worker.
    CConfigureCall(CDepositImpl* target, vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                   vorn::CStatusCallback* status, unsigned char unmount, bool removal)
        : m_target(target),
          m_config(config),
          m_progress(progress),
          m_status(status),
          m_unmount(unmount),
          m_removal(removal) {}
    void invoke() override {
        if (m_removal)
            m_target->remove(m_progress, m_status.get(), m_unmount);
        else
            m_target->configureChecked(m_config.get(), m_progress, m_status.get(), m_unmount);
    }

private:
    // Neither the target nor m_progress is owned, so both have to stay alive until the worker has
    // finished.
    CDepositImpl* m_target;
    std::unique_ptr<vorn::CDepositConfig> m_config;
    vorn::CProgressCallback* m_progress;
    // A synchroniser's state is held until the call is deleted.
    vorn::CStatusCallbackShare m_status;
    unsigned char m_unmount;
    bool m_removal;
};

// Accepts the null of a failed allocation, so callers can pass their new expression directly. Here
// kStatusOk means that the worker was started; the outcome of the work arrives through the status
// callback.
vorn::STATUS startCall(CConfigureCall* call) {
    if (call == nullptr) return vorn::kStatusErrorOccured;
    return vorn::CSDKUtils::startFunctor(call) ? vorn::kStatusOk : vorn::kStatusErrorOccured;
}

}  // namespace

vorn::STATUS CDepositImpl::formatSafeArea(unsigned int flags, vorn::CDeviceHandle& handle,
                                          vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress) {
    // With flag bit 0 set the public format does nothing, so this one fills the whole range of 0
    // to 100. Otherwise it stops at 49 and formatPublicArea goes on from 50.
    vorn::CProgressCallbackScopeProxy scope(progress, 0, (flags & 1) != 0 ? 100 : 49);
    std::unique_ptr<vorn::CFatServices> fat(
        vorn::CFatServices::createFatServices(handle, static_cast<int>(options.getFatType()), 0));
    if (!fat) return vorn::kStatusErrorOccured;
    return fat->format(options, &scope, 0);
}

vorn::STATUS CDepositImpl::formatPublicArea(unsigned int flags, vorn::CDeviceHandle& handle,
                                            vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress) {
    if ((flags & 1) != 0) return vorn::kStatusOk;
    vorn::CProgressCallbackScopeProxy scope(progress, 50, 100);
    std::unique_ptr<vorn::CFatServices> fat(
        vorn::CFatServices::createFatServices(handle, static_cast<int>(options.getFatType()), 0));
    // The private side passes on the formatter's own status, while a failure here becomes
    // kStatusFormatFailure, including the case where no formatter could be made.
    if (!fat || fat->format(options, &scope, 0) != vorn::kStatusOk) return vorn::kStatusFormatFailure;
    return vorn::kStatusOk;
}

vorn::STATUS CDepositImpl::configureChecked(const vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                                            vorn::CStatusCallback* status, unsigned char unmount) {
    // A null is just logged at this point; configure turns it into kStatusWrongParameters and
    // reports it through the callback.
    if (config == nullptr) VEX_LOG_ERROR("assertion failed: pDepoConfig");
    return configure(config, progress, status, unmount);
}

vorn::STATUS CDepositImpl::configureAsync(const vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                                          vorn::CStatusCallback* status, unsigned char unmount) {
    // The return value can tell only whether the worker started, so a call without a callback
    // could not learn its result and is refused.
    if (status == nullptr) return vorn::kStatusWrongParameters;
    vorn::CDepositConfig* copy = nullptr;
    if (config != nullptr) {
        copy = new (std::nothrow) CDepositConfigCopy(*config);
        if (copy == nullptr) return vorn::kStatusErrorOccured;
    }
    return startCall(new (std::nothrow) CConfigureCall(this, copy, progress, status, unmount, false));
}

vorn::STATUS CDepositImpl::remove(vorn::CProgressCallback* progress, vorn::CStatusCallback* status,
                                  unsigned char unmount) {
    // Removal is a configure run with size 0, which skips the switch to the private side and its
    // format. configureSteps refuses it when flag bit 0 is set.
    vorn::CDepositConfigRemovable config;
    config.setSize(0);
    config.setHint(L"");
    config.setPassword(L"");
    return configure(&config, progress, status, unmount);
}

vorn::STATUS CDepositImpl::removeAsync(vorn::CProgressCallback* progress, vorn::CStatusCallback* status,
                                       unsigned char unmount) {
    if (status == nullptr) return vorn::kStatusWrongParameters;
    return startCall(new (std::nothrow) CConfigureCall(this, nullptr, progress, status, unmount, true));
}

vorn::STATUS CDepositImpl::configure(const vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                                     vorn::CStatusCallback* status, unsigned char unmount) {
    VEX_LOG_INFO("CDepositImpl::configure - enter");
    vorn::CStatusCallbackSafeProxy report(status);
    vorn::STATUS result;
    if (config == nullptr || config->getType() == nullptr || std::wcscmp(config->getType(), L"REMOVABLE") != 0) {
        result = vorn::kStatusWrongParameters;
        report.onError(result, L"");
    } else {
        // Every path below reports exactly once.
        result = configureSteps(*config, progress, report, unmount != 0);
    }
    VEX_LOG_INFO("CDepositImpl::configure - leave");
    return result;
}

// Does the work in a fixed order: checks that can refuse the request, volume locks, the new
// layout, the private side, the public side, the CD, a refresh and last the hint. The one handle
// in holder is closed, reopened or replaced several times on the way, because the steps change
// which side or device it has to reach.
vorn::STATUS CDepositImpl::configureSteps(const vorn::CDepositConfig& config, vorn::CProgressCallback* progress,
                                          vorn::CStatusCallback& report, bool unmount) {
    vorn::CUFDImpl* drive = getData();
    // Reports the error and hands the same status back, so that "return fail(...)" both ends the
    // run and makes its single report.
    auto fail = [&](vorn::STATUS status) {
        report.onError(status, L"");
        return status;
    };
    if (drive == nullptr) return fail(vorn::kStatusCommunicationFailure);
    auto* utils = dynamic_cast<CUtilsImpl*>(drive->getService("Utils API"));
    if (utils == nullptr) return fail(vorn::kStatusErrorOccured);
    bool isProtected = false;
    const vorn::STATUS protection = utils->isWriteProtected(isProtected);
    // A drive that does not support the query is treated as not write protected; any other failure
    // ends the run before anything is changed.
    if (protection != vorn::kStatusOk && protection != vorn::kStatusNotSupported) {
        VEX_LOG_ERROR("CDepositImpl::configure - unable to execute command");
        return fail(vorn::kStatusCommunicationFailure);
    }
    if (protection == vorn::kStatusOk && isProtected) return fail(vorn::kStatusWriteProtected);
    // A new password must be held by the block exactly (100 otherwise).
    const wchar_t* password = config.getPassword() != nullptr ? config.getPassword() : L"";
    std::unique_ptr<vorn::ICharStringConvertor> block(vorn::createStrictPasswordConvertor(password));
    if (!block) return fail(vorn::kStatusStringConversionError);
    if (block->status() != vorn::kStatusOk) return fail(block->status());

    const bool admin = vorn::CSDKUtils::isAdmin();
    const int platform = platformType();
    // Without admin rights, on Windows Me or a platform ordered before it, or when the caller did
    // not ask for it, no volume is locked and the run uses a handle of its own.
    const bool lockVolumes = unmount && admin && platform > vorn::CPlatformType::E_PLATFORM_WINME;
    const unsigned long long size = config.getSize();
    const vorn::CVersion version = drive->version();

    // The volumes stay locked until the end; handed-out handles are the holders'.
    std::unique_ptr<vorn::CDiskUtils> volumes;
    // Locals are destroyed in reverse order: the two holders below let go first, then this unlocks
    // the volumes, and the table in volumes goes last. Declaring it above volumes would leave it
    // calling a deleted table.
    struct CUnlock {
        vorn::CDiskUtils* table = nullptr;
        vorn::CUFDImpl* drive = nullptr;
        ~CUnlock() {
            if (table != nullptr) table->unlockAllVolumes(drive);
        }
    } unlock;
    vorn::TDeviceHandlePtr holder;
    vorn::TDeviceHandlePtr cdHolder;
    if (lockVolumes) {
        volumes.reset(new (std::nothrow) vorn::CDiskUtils(false));
        if (!volumes || !volumes->umountAllVolumes(drive, false)) {
            VEX_LOG_ERROR("CDepositImpl::configure - unable to umount device");
            return fail(vorn::kStatusDeviceLockFailure);
        }
        unlock.table = volumes.get();
        unlock.drive = drive;
        holder.reset(takeDiskVolume(*volumes, drive));
    } else {
        holder.reset(ownHandle(drive));
    }
    if (holder.get() == nullptr || holder->open(0, -1) == INVALID_HANDLE_VALUE)
        return fail(vorn::kStatusCommunicationFailure);

    unsigned long w[5] = {};
    if (queryParams(*holder, w) != vorn::kStatusOk) {
        VEX_LOG_ERROR("CDepositImpl::configure - read deposit configuration failed");
        return fail(vorn::kStatusCommunicationFailure);
    }
    // A nonzero fourth word means the private side is in use; the layout must not be changed under
    // it.
    if (w[3] != 0) {
        VEX_LOG_ERROR("CDepositImpl::configure - device is logged to the safe partition");
        return fail(vorn::kStatusWrongState);
    }
    // Two bits steer the rest: bit 0 forbids a removal and skips the public format, bit 1 asks for
    // the CD to be brought back after formatting.
    const unsigned int flags = drive->getConfigurationFlags(*holder);
    VEX_LOG_INFO("CDepositImpl::configure - mask retrieval ok");
    if (size == 0 && (flags & 1) != 0) {
        VEX_LOG_ERROR("CDepositImpl::configure - can't remove while CD & Secure, use 'remove secure' instead");
        return fail(vorn::kStatusConfigurationError);
    }
    // From here on the drive's layout is changed, and the failure paths below do not set the old
    // one again. A new check that can refuse the request therefore belongs above this call.
    vorn::STATUS status = configureDeposit(*holder, config, drive);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CDepositImpl::configure - configure deposit failed");
        return fail(status);
    }
    VEX_LOG_INFO("CDepositImpl::configure - configure deposit ok");

    // Closes before opening, so the handle is made anew with the given kind. It works on whatever
    // holder contains at the time of the call.
    auto reopen = [&](int kind) {
        holder->close();
        return holder->open(kind, -1) != INVALID_HANDLE_VALUE;
    };
    if (version < vorn::CVersion(L"4.3")) {
        if (!reopen(0)) return fail(vorn::kStatusCommunicationFailure);
        VEX_LOG_INFO("CDepositImpl::configure - old device, reopen ok");
    }
    // Windows Me: the drive is waited for unless it is a secure drive from "4.30".
    auto winMeWait = [&]() {
        if (platform != vorn::CPlatformType::E_PLATFORM_WINME) return true;
        bool wait = version < vorn::CVersion(L"4.30");
        if (!wait) {
            vorn::CVEXGetConfigurationCommand type;
            // A version below "4.30" waits without this query. From "4.30" a type other than 1
            // waits, while type 1 or a failed query skips the wait and counts as success.
            wait = vorn::executePrivateCommand(*holder, type) && type.getType() != 1;
        }
        return !wait || vorn::CSDKUtils::WaitForReady(*holder);
    };
    if (!winMeWait()) return fail(vorn::kStatusFormatFailure);

    if (size > 0) {
        // Passing the password block selects the private side, so the first format below lands
        // there; passing null later selects the public side again.
        status = switchSides(*holder, reinterpret_cast<const unsigned char*>(block->data()), drive);
        if (status != vorn::kStatusOk) {
            VEX_LOG_ERROR("CDepositImpl::configure - switch sides failed");
            return fail(status);
        }
        VEX_LOG_INFO("CDepositImpl::configure - switch to secure area ok");
    }
    // This was the last use of the new password, so its block is released before the long
    // formatting steps and not at the end of the function.
    block.reset();
    // The limit is inclusive: version 2.72 itself still needs the reopen. Later versions keep the
    // handle they have.
    if (version <= vorn::CVersion(L"2.72") && !reopen(0)) return fail(vorn::kStatusCommunicationFailure);

    // The holder itself is passed in, so the handle may no longer be the same afterwards;
    // takeAgain looks at what it holds before using it.
    if (!vorn::CSDKUtils::reconnectAsync(holder, drive, nullptr)) {
        VEX_LOG_ERROR("CDepositImpl::configure - enable removable disk failed");
        return fail(vorn::kStatusFormatFailure);
    }
    // The working handle again, on the removable disk's path.
    auto takeAgain = [&](int kind) -> vorn::STATUS {
        if (holder.get() != nullptr && holder.owns()) {
            // Closing a handle that locks a volume gives up the lock on Windows, so with locked
            // volumes it is kept. The closing reopen below is reached only without admin rights,
            // and lockVolumes requires them, so it cannot break that rule.
            if (!lockVolumes) holder->close();
        } else {
            holder.reset(ownHandle(drive));
        }
        if (holder.get() == nullptr) return vorn::kStatusPathError;
        // The failure status depends on the rights: kStatusPathError for an admin,
        // kStatusFormatFailure otherwise. The first caller reports it as it is, the second
        // replaces it with kStatusCommunicationFailure.
        if (admin) return holder->open(kind, -1) != INVALID_HANDLE_VALUE ? vorn::kStatusOk : vorn::kStatusPathError;
        return reopen(kind) ? vorn::kStatusOk : vorn::kStatusFormatFailure;
    };
    status = takeAgain(1);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CDepositImpl::configure - open device failed");
        return fail(status);
    }
    VEX_LOG_INFO("CDepositImpl::configure - reopen as removable ok");
    auto waitFailed = [&]() {
        VEX_LOG_ERROR("CDepositImpl::configure - waiting failed");
        return fail(vorn::kStatusFormatFailure);
    };
    if (!vorn::CSDKUtils::WaitForReady(*holder)) return waitFailed();
    VEX_LOG_INFO("CDepositImpl::configure - WaitForReady ok");

    vorn::CFormatConfigFat options;
    // One options object serves both formats, a full format without the MBR flag; just the label
    // is exchanged before the public side is done.
    options.setQuickFormat(false);
    options.setMbrFlag(false);
    options.setVolumeLabel(config.getPrivateLabel());
    if (size > 0) {
        status = formatSafeArea(flags, *holder, options, progress);
        if (status != vorn::kStatusOk) {
            VEX_LOG_ERROR("CDepositImpl::configure - format safe area failed");
            // An admin run tries to leave the drive on its public side even though the format
            // failed. The result of that switch is only logged, and the caller gets the format's
            // status.
            if (admin) {
                const bool back = switchSides(*holder, nullptr, drive) == vorn::kStatusOk;
                VEX_LOG_INFO("CDepositImpl::configure - switch device back to public area %s",
                             back ? L"ok" : L"failed");
            }
            return fail(status);
        }
        VEX_LOG_INFO("CDepositImpl::configure - format safe area ok");
        if (admin) {
            status = switchSides(*holder, nullptr, drive);
            if (status != vorn::kStatusOk) {
                VEX_LOG_ERROR("CDepositImpl::configure - switch to public area failed");
                return fail(status);
            }
            VEX_LOG_INFO("CDepositImpl::configure - switch to public area ok");
        }
    }
    // A failed public format does not end the run: the CD, the refresh and the hint are still
    // dealt with, and the failure is reported after them.
    vorn::STATUS formatResult = vorn::kStatusOk;
    if ((flags & 1) == 0) {
        if (!vorn::CSDKUtils::WaitForReady(*holder)) return waitFailed();
        options.setVolumeLabel(config.getPublicLabel());
        formatResult = formatPublicArea(flags, *holder, options, progress);
        VEX_LOG_INFO("CDepositImpl::configure - format public area %s",
                     formatResult == vorn::kStatusOk ? L"ok" : L"failed");
        // The drive must be ready again whether or not the format succeeded. Windows 98 SE also
        // has to pass WaitForAccess before the run goes on.
        if (!vorn::CSDKUtils::WaitForReady(*holder)) return waitFailed();
        if (platform == vorn::CPlatformType::E_PLATFORM_WIN98SE && !vorn::CSDKUtils::WaitForAccess(*holder))
            return waitFailed();
        VEX_LOG_INFO("CDepositImpl::configure - WaitForAccess ok");
    }
    if ((flags & 2) != 0 && admin) {
        if (!vorn::CSDKUtils::detachAttachAsync(holder, drive, nullptr)) {
            VEX_LOG_ERROR("CDepositImpl::configure - enable CD failed");
            return fail(vorn::kStatusErrorOccured);
        }
        // The table exists only when volumes were locked. The volume taken here stays with
        // cdHolder until the function returns, next to the working handle in holder.
        if (volumes) cdHolder.reset(volumes->getVolume(drive));
    }
    if (takeAgain(0) != vorn::kStatusOk) {
        VEX_LOG_ERROR("CDepositImpl::configure - device reopen failed");
        return fail(vorn::kStatusCommunicationFailure);
    }
    bool refreshed = false;
    // The two Windows 9x platforms named here skip the refresh; on Windows Me the wait below takes
    // its place.
    if (admin && platform != vorn::CPlatformType::E_PLATFORM_WIN98SE &&
        platform != vorn::CPlatformType::E_PLATFORM_WINME) {
        refreshed = utils->pulse(*holder);
        if (refreshed)
            VEX_LOG_INFO("CDepositImpl::configure - refresh file system ok");
        else
            VEX_LOG_WARNING("CDepositImpl::configure - refresh file system failed");
    }
    // Elsewhere than on Windows Me winMeWait returns true at once, so a failed refresh there costs
    // no more than the warning.
    if (!refreshed && !winMeWait()) return fail(vorn::kStatusFormatFailure);
    holder->close();
    VEX_LOG_INFO("CDepositImpl::configure - close device ok");

    // A missing hint is stored as an empty one, and the call is made even after a failed public
    // format.
    const vorn::STATUS hint = setHint(config.getHint() != nullptr ? config.getHint() : L"", true);
    VEX_LOG_INFO("CDepositImpl::configure - hint %s", hint == vorn::kStatusOk ? L"ok" : L"failed");
    // The format failure takes precedence: if the hint failed as well, the caller sees the
    // format's status and the hint's failure is only in the log.
    if (formatResult != vorn::kStatusOk) {
        VEX_LOG_ERROR("CDepositImpl::configure - failed");
        return fail(formatResult);
    }
    if (hint != vorn::kStatusOk) {
        // Reported directly because fail carries no text. The layout and both formats stay in
        // place, so only the hint has to be set again.
        report.onError(vorn::kStatusHintFailure, L"failed to set hint");
        return vorn::kStatusHintFailure;
    }
    report.onDone(vorn::kStatusOk);
    VEX_LOG_INFO("CDepositImpl::configure - call opDone ok");
    return vorn::kStatusOk;
}

}  // namespace vex
