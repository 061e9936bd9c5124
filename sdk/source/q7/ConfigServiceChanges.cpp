// The configuration service's changes of the drive's domains: each is one
// configuration command followed by the drive's re-enumeration, which the
// operation waits for.

#include "q7/ConfigServiceImpl.h"

#include "CallbackProxy.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "OwnedPtr.h"
#include "PrivateExec.h"
#include "Q7CfgCommands.h"
#include "Q7TransparentReconnect.h"
#include "SDKUtils.h"
#include "StatusCallbackSynchronizer.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/UtilsImpl.h"

#include <memory>
#include <new>
#include <vector>

using vorn::STATUS;

namespace q7 {

namespace {

// The index resolveDomainIndex gives for an address that matches no domain. setFlags tests it
// before comparing the index with the drive's domain count.
enum { NO_DOMAIN = 0xFF };
// Bits 1 and 3 of a domain's flags are the drive's own.
const unsigned short kHostFlagsMask = 0xFFF5;
// Used twice in runWithReconnect: as the reconnection's own time-out and, with the margin below,
// as the caller's wait: 60 * 1000 + 30000 = 90000 ms.
const int kReconnectTimeoutSeconds = 60;
// How long after the reconnection's own time-out its report may take.
const DWORD kReportMarginMs = 30000;

// Only these two types get a LUN in a domain record; any other type is written with 0xFF. SECTOR
// converts between the byte sizes of CDomainCfg and the sector counts of the records.
enum { DATA_TYPE = 2, CD_TYPE = 3, SECTOR = 512 };
// The same bit 3 that kHostFlagsMask clears, so no flags value sent from this file can carry the
// CD lock; it is only read here.
const unsigned short kLockedCd = 0x0008;
// A size of all ones asks for whatever space is left. setDomains takes it only on the last entry,
// addDomain for the new domain.
const unsigned long long kWholeDrive = ~0ull;

// Null when there is no device, no such service, or a service of another class. isConfigurable
// takes null as "no area can block", while the forced changes stop with an error.
CPrivateAreaImpl* privateAreaOf(vorn::CUFDImpl* device) {
    return device == nullptr ? nullptr
                             : dynamic_cast<CPrivateAreaImpl*>(device->getService(
                                   vorn::CServiceImpl::makeServiceName(CPrivateAreaImpl::SERVICE_TYPE)));
}

CUtilsImpl* utilitiesOf(vorn::CUFDImpl* device) {
    return device == nullptr ? nullptr
                             : dynamic_cast<CUtilsImpl*>(
                                   device->getService(vorn::CServiceImpl::makeServiceName(CUtilsImpl::SERVICE_TYPE)));
}

// Reconnections are registered by serial number, so this also sees one started through another
// object for the same drive. The changes ask before workingHandle, so that no volume is dismounted
// for a change that cannot go ahead.
bool reconnectionPending(vorn::CUFDImpl* device) {
    return device != nullptr &&
           vorn::TransparentReconnectionsManagerSingleton::Instance()->isRegistered(device->serialNumber());
}

vorn::CDomainAddress addressOf(const vorn::CDomainCfg& entry) {
    vorn::CDomainAddress address = {};
    entry.getDriveAndName(&address);
    return address;
}

// The handle of a change: administrators only (502); with the lock flag the
// drive's volumes are locked and dismounted (202) and the handle is the
// mount point's locked volume (or the first one); otherwise a new one.
// Opened by the mount point when there is one, else on path 0 (200).
STATUS workingHandle(vorn::CUFDImpl* device, bool lock, const wchar_t* mountPoint,
                     std::unique_ptr<vorn::CDeviceHandle>& handle) {
    // The rights are checked first, so a limited user gets 502 before any volume has been touched.
    if (!vorn::CSDKUtils::isAdmin()) return vorn::kStatusNotSupportedNonAdmin;
    if (device == nullptr) return vorn::kStatusCommunicationFailure;
    const bool named = mountPoint != nullptr && mountPoint[0] != 0;
    if (lock) {
        vorn::CDiskUtils disks(false);
        // All the drive's volumes must be dismounted before one is picked as the working handle; a
        // single volume that stays in use ends the change with 202.
        if (!disks.umountAllVolumes(device, false)) return vorn::kStatusDeviceLockFailure;
        // Only the first character of the mount point counts here, as the drive letter.
        handle.reset(named ? disks.getVolumeByLetter(mountPoint[0]) : disks.getVolume(device));
    } else {
        handle.reset(new (std::nothrow) vorn::CDeviceHandle(device, true, GENERIC_READ | GENERIC_WRITE,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE));
    }
    // Covers both ways to end up without a handle: the allocation failed, or no volume was found
    // for the letter or the device.
    if (!handle) return vorn::kStatusCommunicationFailure;
    const HANDLE opened = named ? handle->openDrive(mountPoint) : handle->open(0, -1);
    return opened == INVALID_HANDLE_VALUE ? vorn::kStatusCommunicationFailure : vorn::kStatusOk;
}

// Removes the private area of every blocked domain that has one (status
// 303) on the working handle; those removed leave the list. False when one
// could not be removed.
bool removeBlockingAreas(CPrivateAreaImpl& area, vorn::CDeviceHandle& handle, vorn::CDomainCfgList& blocked,
                         vorn::CProgressCallback* progress, bool format) {
    // The index moves on only past entries that stay. With two blocked entries, erasing the first
    // brings the second to index 0, where the next round finds it. A failed removal doesn't stop
    // the loop, so the list ends up holding exactly what still blocks.
    bool all = true;
    for (size_t i = 0; i < blocked.size();) {
        if (blocked.at(i).getStatus() != vorn::kStatusPrivateAreaExists) {
            ++i;
            continue;
        }
        // The wrapper is created with false so that it does not own the handle: the caller still
        // needs it for the next area and for the configuration command.
        vorn::TOwnedPtr<vorn::CDeviceHandle> working(&handle, false);
        if (area.removePrivateArea(working, addressOf(blocked.at(i)), progress, nullptr, true, format) ==
            vorn::kStatusOk) {
            blocked.erase(i);
            continue;
        }
        all = false;
        ++i;
    }
    return all;
}

// Reports 100 only on success, so a caller's progress display does not show a failed change as
// complete.
void reportDone(vorn::CProgressCallback* progress, STATUS status) {
    vorn::CProgressCallbackSafeProxy safe(progress);
    if (status == vorn::kStatusOk) safe.onProgress(100);
}

}  // namespace

// Gives its answer in two places: status holds the general result, and the domain's own status
// holds the reason (private area exists or CD locked). When the drive cannot be asked, only status
// is set and the domain keeps kStatusOk, which is why callers test for a communication failure
// before they use the domain's status.
bool CConfigServiceImpl::isConfigurable(vorn::CDeviceHandle& handle, vorn::CDomainCfg& domain, STATUS& status) {
    domain.setStatus(vorn::kStatusOk);
    status = vorn::kStatusOk;
    const vorn::CDomainAddress address = addressOf(domain);
    if (domain.getType() == DATA_TYPE) {
        CPrivateAreaImpl* area = privateAreaOf(getData());
        if (area == nullptr) return true;
        bool configured = false;
        if (area->isConfigured(handle, address, configured) != vorn::kStatusOk) {
            VEX_LOG_DEBUG("CConfigServiceImpl::isConfigurable --- failed to test if configured in");
            status = vorn::kStatusCommunicationFailure;
            return false;
        }
        if (!configured) return true;
        VEX_LOG_DEBUG("CConfigServiceImpl::isConfigurable --- private area is configured on domain %d",
                      static_cast<int>(domain.getDrive()));
        status = vorn::kStatusConfigurationNotAllowed;
        domain.setStatus(vorn::kStatusPrivateAreaExists);
        return false;
    }
    if (domain.getType() == CD_TYPE) {
        // getFlags takes a pointer to a modifiable address, so it gets a copy.
        vorn::CDomainAddress at = address;
        unsigned short flags = 0;
        if (getFlags(handle, &at, flags) != vorn::kStatusOk) {
            VEX_LOG_DEBUG("CConfigServiceImpl::isConfigurable --- failed to test if cd locked");
            status = vorn::kStatusCommunicationFailure;
            return false;
        }
        if ((flags & kLockedCd) == 0) return true;
        VEX_LOG_DEBUG("CConfigServiceImpl::isConfigurable --- CD is locked in domain %d",
                      static_cast<int>(domain.getDrive()));
        status = vorn::kStatusConfigurationNotAllowed;
        domain.setStatus(vorn::kStatusCdDomainLocked);
        return false;
    }
    // Other domain types have nothing that could block a change; they are logged and pass.
    VEX_LOG_DEBUG("CConfigServiceImpl::isConfigurable --- assertion: domain type %d",
                  static_cast<int>(domain.getType()));
    return true;
}

// Checks each domain in turn. Without a blocked list the first obstacle ends the search; with one,
// the search goes on and collects them all. A communication failure ends it at once in both cases,
// leaving the list incomplete, so callers must look at status before relying on the list.
bool CConfigServiceImpl::isDeviceConfigurable(vorn::CDeviceHandle& handle, STATUS& status,
                                              vorn::CDomainCfgList* blocked) {
    status = vorn::kStatusOk;
    vorn::CDomainCfgList domains;
    const STATUS read = getDomains(handle, domains, ANY_TYPE);
    if (read != vorn::kStatusOk) {
        status = vorn::kStatusCommunicationFailure;
        return false;
    }
    bool all = true;
    for (size_t i = 0; i < domains.size(); ++i) {
        STATUS check = vorn::kStatusOk;
        if (isConfigurable(handle, domains.at(i), check)) continue;
        all = false;
        const bool failed = check == vorn::kStatusCommunicationFailure;
        status = failed ? vorn::kStatusCommunicationFailure : vorn::kStatusWrongState;
        if (blocked == nullptr || failed) return false;
        // The copy carries the status isConfigurable has just set, by which the forced changes
        // later tell private areas from locked CDs.
        blocked->push_back(domains.at(i));
    }
    return all;
}

// Replaces the whole domain table. The steps run in a fixed order: clear what blocks the change,
// fit the sizes to the capacity, send one table, wait for the drive to return, read the list back
// and format. On success the caller's list holds what the drive reports, not what was asked for.
STATUS CConfigServiceImpl::setDomains(vorn::CDomainCfgList& list, bool lock, bool format, bool force,
                                      vorn::CProgressCallback* progress, vorn::CDomainCfgList* blocked) {
    if (!vorn::CSDKUtils::isAdmin()) {
        VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- this method is not supported in user mode");
        return vorn::kStatusNotSupportedNonAdmin;
    }
    // An empty table is never sent; an empty list means going back to one data domain over the
    // whole drive.
    if (list.size() == 0) return removeAll(lock, format, force, progress, blocked);
    VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- enter");
    if (reconnectionPending(getData())) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDeviceHandle> handle;
    STATUS status = workingHandle(getData(), lock, nullptr, handle);
    if (status != vorn::kStatusOk) {
        if (status == vorn::kStatusDeviceLockFailure)
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- failed to lock device");
        else if (status == vorn::kStatusCommunicationFailure)
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- failed to open device handle");
        return status;
    }
    vorn::CDomainCfgList own;
    // A forced change needs the full list of obstacles even when the caller did not ask for it, so
    // a local list stands in. With neither, the null pointer makes the check stop at the first
    // obstacle.
    vorn::CDomainCfgList* stopped = blocked != nullptr ? blocked : (force ? &own : nullptr);
    STATUS check = vorn::kStatusOk;
    const bool configurable = isDeviceConfigurable(*handle, check, stopped);
    if (force) {
        CPrivateAreaImpl* area = privateAreaOf(getData());
        if (area == nullptr) {
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- failed to get Private area service");
            return vorn::kStatusErrorOccured;
        }
        if (check == vorn::kStatusCommunicationFailure) return check;
        // Locked CDs are looked for before any private area is removed, because force does not
        // overcome them. A refusal here leaves every area in place.
        for (size_t i = 0; i < stopped->size(); ++i) {
            if (stopped->at(i).getStatus() == vorn::kStatusCdDomainLocked) {
                VEX_LOG_DEBUG("Cannot force set the domains since there's a locked CD on domain %d",
                              static_cast<int>(i));
                return vorn::kStatusCdDomainLocked;
            }
        }
        VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- force removing private areas");
        // A domain whose area stays would make the drive refuse the table.
        if (!removeBlockingAreas(*area, *handle, *stopped, nullptr, false)) {
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- failed to force remove private area");
            return vorn::kStatusPrivateAreaExists;
        }
    } else if (!configurable) {
        VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- device is not configurable");
        return check;
    }

    long maximum = 0;
    unsigned long capacity = 0;
    status = getMaxDomainsNum(*handle, maximum);
    if (status == vorn::kStatusOk) status = getCapacitySectors(*handle, capacity);
    if (status != vorn::kStatusOk) {
        VEX_LOG_DEBUG("failed to get maximun number of domains allowed");
        return status;
    }
    if (static_cast<long>(list.size()) > maximum) return vorn::kStatusTooManyDomains;

    const size_t count = list.size();
    // Starts as zeros, so an entry skipped below still takes up its 12 bytes and the later records
    // keep their positions.
    std::vector<unsigned char> records(count * RECORD_SIZE, 0);
    unsigned long long used = 0;
    for (size_t i = 0; i < count; ++i) {
        vorn::CDomainCfg& entry = list.at(i);
        const bool last = i + 1 == count;
        unsigned char rounding = 1;
        unsigned long long size = entry.getSize();
        // The last domain takes the rest when it asks for that much or more. With a capacity of
        // 1000000 sectors and 600000 used, the rest is 400000 * 512 = 204800000 bytes; any request
        // from there up, kWholeDrive included, becomes that size, is written back to the entry and
        // is sent with rounding 0.
        if (last) {
            const unsigned long long rest = used < capacity ? (capacity - used) * SECTOR : 0;
            if (size == kWholeDrive || size >= rest) {
                size = rest;
                entry.setSize(size);
                rounding = 0;
            }
        } else if (size == kWholeDrive) {
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- Domain size of -1 is allowed only on the last domain");
            return vorn::kStatusConfigurationError;
        }
        // The drive is asked with a 32-bit sector count. Without this check the cast below would
        // silently cut a larger size down to a small one.
        if (size / SECTOR > 0xFFFFFFFFull) {
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- the requested domain size is to big");
            return vorn::kStatusDomainsExceedCapacity;
        }
        unsigned long answer = 0;
        if (calcClosestValidDomainSize(*handle, entry.getType(), static_cast<unsigned long>(size / SECTOR), answer,
                                       rounding) != vorn::kStatusOk)
            return vorn::kStatusCommunicationFailure;
        if (answer == 0) continue;  // an all-zero record
        // Adds up the sizes the drive answered, not the requested ones, so the rest computed for
        // the last domain already allows for the rounding of those before it.
        used += answer;
        if (used > capacity) {
            VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- the requested domain size is to big");
            return vorn::kStatusDomainsExceedCapacity;
        }
        vorn::Q7DomainRecord record;
        record.type = static_cast<unsigned char>(entry.getType());
        // The LUN is the entry's position in the list, not a running count of visible domains:
        // types 2, 5, 2 give LUNs 0, 0xFF, 2.
        record.lun = record.type == DATA_TYPE || record.type == CD_TYPE ? static_cast<unsigned char>(i) : 0xFF;
        record.flags = static_cast<unsigned short>(entry.getFlags() & kHostFlagsMask);
        record.sectors = answer;
        record.write(&records[i * RECORD_SIZE]);
    }

    vorn::CQ7CfgSetDeviceCfgCmd command(static_cast<unsigned char>(count), records.data());
    // runWithReconnect owns the handle from here on, whatever the outcome, so handle is empty
    // afterwards. The count tells the reconnection how many domains the drive should come back
    // with.
    status = runWithReconnect(handle.release(), command, static_cast<unsigned char>(count), PROTECTION_UNCHANGED);
    if (status != vorn::kStatusOk) {
        VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- failed to set domains");
        return status;
    }
    // Read again because the formatting below needs the addresses the domains have after the
    // reconnection.
    status = getDomains(list);
    if (status != vorn::kStatusOk) {
        VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- failed to get domains");
        return status;
    }
    if (format) {
        CUtilsImpl* utils = utilitiesOf(getData());
        // The data domains are collected first so that the progress can be shared evenly among
        // them: three of them report 0 to 33, 33 to 66 and 66 to 100.
        std::vector<size_t> data;
        for (size_t i = 0; i < list.size(); ++i)
            if (list.at(i).getType() == DATA_TYPE) data.push_back(i);
        for (size_t k = 0; k < data.size(); ++k) {
            vorn::CFormatConfigFat options;
            options.setVolumeLabel("");
            options.setQuickFormat(false);
            const unsigned int d = static_cast<unsigned int>(data.size());
            vorn::CProgressCallbackScopeProxy scope(progress, static_cast<unsigned int>(k * 100 / d),
                                                    static_cast<unsigned int>((k + 1) * 100 / d));
            // A failed format is remembered but does not stop the loop, so the remaining data
            // domains are still formatted. The new table stays in place either way.
            if (utils == nullptr ||
                utils->format(addressOf(list.at(data[k])), options, &scope, false) != vorn::kStatusOk)
                status = vorn::kStatusFormatFailure;
        }
    }
    VEX_LOG_DEBUG("CConfigServiceImpl::setDomains --- exit");
    reportDone(progress, status);
    return status;
}

// Changes the type or the flags of one domain in place, never its size. What the drive holds now
// is read first, since it decides which command is needed and whether anything stands in the way.
STATUS CConfigServiceImpl::updateDomain(vorn::CDomainCfg& domain, bool lock, bool format, bool force,
                                        vorn::CProgressCallback* progress) {
    if (reconnectionPending(getData())) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDeviceHandle> handle;
    STATUS status = workingHandle(getData(), lock, domain.getName(), handle);
    if (status != vorn::kStatusOk) {
        if (status == vorn::kStatusCommunicationFailure)
            VEX_LOG_DEBUG("CConfigServiceImpl::updateDomain --- failed to open a handle to the device");
        return status;
    }
    unsigned char bytes[RECORD_SIZE] = {};
    status = getDomainRecord(*handle, domain.getDrive(), bytes);
    if (status != vorn::kStatusOk) return status;
    const vorn::Q7DomainRecord record = vorn::Q7DomainRecord::read(bytes);
    // Sector counts in a record are 32 bits wide, and 2^41 bytes / 512 = 2^32 sectors is the first
    // size that no longer fits. The division drops a partial sector, so sizes that differ by less
    // than one sector can still match.
    if (domain.getSize() >= (1ull << 41) || domain.getSize() / SECTOR != record.sectors)
        return vorn::kStatusSingleDomainUpdate;
    CPrivateAreaImpl* area = privateAreaOf(getData());
    if (area == nullptr) return vorn::kStatusErrorOccured;
    const unsigned short flags = static_cast<unsigned short>(domain.getFlags() & kHostFlagsMask);
    const vorn::CDomainAddress address = addressOf(domain);
    std::unique_ptr<vorn::CPrivateCommand> command;
    bool areaRemoved = false;
    // With the type unchanged only the flags can differ; when they are equal too, nothing is sent
    // and the drive does not re-enumerate.
    if (domain.getType() == record.type) {
        if (domain.getFlags() == record.flags) return vorn::kStatusOk;
        command.reset(new (std::nothrow) vorn::CQ7CfgDomainSetFlagsCmd(domain.getDrive(), flags));
    } else {
        bool configured = false;
        // If the area's state cannot be read, the else branch runs, where isConfigurable asks
        // again and reports the communication failure.
        if (force && record.type == DATA_TYPE && area->isConfigured(*handle, address, configured) == vorn::kStatusOk &&
            configured) {
            // A non-owning wrapper again: the same handle still has to carry the type change.
            vorn::TOwnedPtr<vorn::CDeviceHandle> working(handle.get(), false);
            status = area->removePrivateArea(working, address, nullptr, nullptr, true, false);
            if (status != vorn::kStatusOk) return status;
            areaRemoved = true;
        } else {
            // Built from the drive's record rather than the request, because the obstacle lies in
            // what the domain is now: a private area on a data domain or the lock of a CD domain.
            vorn::CDomainCfg old(record.type, static_cast<unsigned long long>(record.sectors) * SECTOR, record.flags);
            old.setDrive(domain.getDrive());
            old.setName(domain.getName());
            STATUS check = vorn::kStatusOk;
            if (!isConfigurable(*handle, old, check))
                return check == vorn::kStatusCommunicationFailure ? check : old.getStatus();
        }
        command.reset(new (std::nothrow) vorn::CQ7CfgDomainChangeTypeCmd(
            domain.getDrive(), static_cast<unsigned char>(domain.getType()), flags));
    }
    if (!command) return vorn::kStatusCommunicationFailure;
    // With count 0 and no protection change, runWithReconnect waits for a plain detach and attach.
    status = runWithReconnect(handle.release(), *command, 0, PROTECTION_UNCHANGED);
    // The hint belonged to the area that went.
    if (areaRemoved && area->setHint(address, L"", true) != vorn::kStatusOk)
        VEX_LOG_DEBUG("CConfigServiceImpl::updateDomain --- failed to clear password on force update");
    // Only a domain that has just become a data domain is formatted; a change of flags alone
    // leaves its contents as they are.
    if (status == vorn::kStatusOk && format && domain.getType() == DATA_TYPE && domain.getType() != record.type) {
        CUtilsImpl* utils = utilitiesOf(getData());
        vorn::CFormatConfigFat options;
        if (utils != nullptr && utils->format(addressOf(domain), options, progress, false) != vorn::kStatusOk)
            status = vorn::kStatusFormatFailure;
    }
    reportDone(progress, status);
    return status;
}

// Appends one domain after the existing ones. On success the caller's object is replaced by the
// entry the drive reports, so its size may differ from the requested one.
STATUS CConfigServiceImpl::addDomain(vorn::CDomainCfg& domain, bool lock, bool format,
                                     vorn::CProgressCallback* progress) {
    if (!vorn::CSDKUtils::isAdmin()) {
        VEX_LOG_DEBUG("CConfigServiceImpl::addDomain --- this method is not supported in none admin mode");
        return vorn::kStatusNotSupportedNonAdmin;
    }
    if (reconnectionPending(getData())) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDeviceHandle> handle;
    STATUS status = workingHandle(getData(), lock, nullptr, handle);
    if (status != vorn::kStatusOk) return status;
    unsigned char count = 0;
    long maximum = 0;
    unsigned long long free = 0;
    if (getDomainsNum(*handle, count) != vorn::kStatusOk || getMaxDomainsNum(*handle, maximum) != vorn::kStatusOk ||
        getUnallocatedSectors(*handle, free) != vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    if (count >= maximum) return vorn::kStatusTooManyDomains;
    // kWholeDrive takes all unallocated sectors with rounding 0. Otherwise the requested size is
    // used, with rounding 1 only while it is below the free space: with 1000 free sectors, 511999
    // bytes gives 1 and 512000 bytes gives 0.
    unsigned long long sectors = free;
    unsigned char rounding = 0;
    if (domain.getSize() != kWholeDrive) {
        sectors = domain.getSize() / SECTOR;
        rounding = domain.getSize() < free * SECTOR ? 1 : 0;
    }
    if (sectors > 0xFFFFFFFFull) return vorn::kStatusDomainsExceedCapacity;
    unsigned long answer = 0;
    if (calcClosestValidDomainSize(*handle, domain.getType(), static_cast<unsigned long>(sectors), answer, rounding) !=
        vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    vorn::Q7DomainRecord record;
    record.type = static_cast<unsigned char>(domain.getType());
    // The new domain goes to the end, so its index equals the current count: on a drive with two
    // domains it gets LUN 2.
    record.lun = record.type == DATA_TYPE || record.type == CD_TYPE ? count : 0xFF;
    record.flags = static_cast<unsigned short>(domain.getFlags() & kHostFlagsMask);
    record.sectors = answer;
    unsigned char bytes[RECORD_SIZE];
    record.write(bytes);
    vorn::CQ7CfgDomainAddCmd command(bytes);
    if (runWithReconnect(handle.release(), command, static_cast<unsigned char>(count + 1), PROTECTION_UNCHANGED) !=
        vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    vorn::CDomainCfgList list;
    if (getDomains(list) != vorn::kStatusOk || list.size() == 0) return vorn::kStatusCommunicationFailure;
    // The drive lists the added domain last. The copy also brings the address that the format
    // below needs.
    domain = list.at(list.size() - 1);
    status = vorn::kStatusOk;
    if (format && domain.getType() == DATA_TYPE) {
        CUtilsImpl* utils = utilitiesOf(getData());
        vorn::CFormatConfigFat options;
        status =
            utils == nullptr ? vorn::kStatusErrorOccured : utils->format(addressOf(domain), options, progress, false);
    }
    reportDone(progress, status);
    return status;
}

// Removes the last domain only. Force gets past a private area on it, but not past a locked CD or
// a drive that does not answer.
STATUS CConfigServiceImpl::removeDomain(bool lock, bool force) {
    if (reconnectionPending(getData())) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDeviceHandle> handle;
    STATUS status = workingHandle(getData(), lock, nullptr, handle);
    if (status != vorn::kStatusOk) return status;
    long maximum = 0;
    if (getMaxDomainsNum(*handle, maximum) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    vorn::CQ7CfgGetDeviceCfgCmd query(static_cast<unsigned char>(maximum));
    if (!vorn::executePrivateCommand(*handle, query)) return vorn::kStatusCommunicationFailure;
    unsigned int count = query.getDomainCount();
    // The query was made for at most maximum records, so a larger reported count must not lead to
    // reads beyond them.
    if (count > static_cast<unsigned long>(maximum)) count = static_cast<unsigned int>(maximum);
    // The only domain cannot be removed; removeAll is the way to reset such a drive.
    if (count < 2) return vorn::kStatusConfigurationError;
    const vorn::Q7DomainRecord last = vorn::Q7DomainRecord::read(query.getDomain(count - 1));
    vorn::CDomainCfg entry(last.type, static_cast<unsigned long long>(last.sectors) * SECTOR, last.flags);
    // Domain indexes start at 0, so the last of three domains is number 2.
    entry.setDrive(static_cast<unsigned char>(count - 1));
    STATUS check = vorn::kStatusOk;
    if (!isConfigurable(*handle, entry, check)) {
        if (!(force && entry.getStatus() == vorn::kStatusPrivateAreaExists))
            return check == vorn::kStatusCommunicationFailure ? check : entry.getStatus();
        CPrivateAreaImpl* area = privateAreaOf(getData());
        vorn::TOwnedPtr<vorn::CDeviceHandle> working(handle.get(), false);
        // When the area stays, the drive refuses the removal itself.
        if (area != nullptr) area->removePrivateArea(working, addressOf(entry), nullptr, nullptr, true, false);
    }
    // One byte per current domain: the LUNs of those that stay, and 0 in the last place for the
    // one that goes. Three domains with LUNs 0, 1 and 2 give the bytes 0, 1, 0.
    std::vector<unsigned char> bytes(count, 0);
    for (unsigned int i = 0; i + 1 < count; ++i) bytes[i] = vorn::Q7DomainRecord::read(query.getDomain(i)).lun;
    vorn::CQ7CfgDomainRemoveCmd command(bytes.data(), count);
    return runWithReconnect(handle.release(), command, static_cast<unsigned char>(count - 1), PROTECTION_UNCHANGED);
}

// Replaces the table with a single data domain over the whole capacity. The checks and the forced
// removal of private areas follow the same order as in setDomains, which also comes here for an
// empty list.
STATUS CConfigServiceImpl::removeAll(bool lock, bool format, bool force, vorn::CProgressCallback* progress,
                                     vorn::CDomainCfgList* blocked) {
    if (!vorn::CSDKUtils::isAdmin()) {
        VEX_LOG_DEBUG("CConfigServiceImpl::removeAll --- this method is not supported in user mode");
        return vorn::kStatusNotSupportedNonAdmin;
    }
    if (reconnectionPending(getData())) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDeviceHandle> handle;
    STATUS status = workingHandle(getData(), lock, nullptr, handle);
    if (status != vorn::kStatusOk) return status;
    vorn::CDomainCfgList own;
    vorn::CDomainCfgList* stopped = blocked != nullptr ? blocked : (force ? &own : nullptr);
    STATUS check = vorn::kStatusOk;
    const bool configurable = isDeviceConfigurable(*handle, check, stopped);
    if (force) {
        CPrivateAreaImpl* area = privateAreaOf(getData());
        if (area == nullptr) return vorn::kStatusErrorOccured;
        if (check == vorn::kStatusCommunicationFailure) return check;
        for (size_t i = 0; i < stopped->size(); ++i) {
            if (stopped->at(i).getStatus() == vorn::kStatusCdDomainLocked) {
                VEX_LOG_DEBUG(
                    "CConfigServiceImpl::removeAll --- Cannot force set the domains since there's a locked CD on "
                    "domain %d",
                    static_cast<int>(i));
                return vorn::kStatusCdDomainLocked;
            }
        }
        VEX_LOG_DEBUG("CConfigServiceImpl::removeAll --- force remove private areas");
        if (!removeBlockingAreas(*area, *handle, *stopped, progress, format)) return vorn::kStatusPrivateAreaExists;
    } else if (!configurable) {
        VEX_LOG_DEBUG("CConfigServiceImpl::removeAll --- device is not configurable");
        return check;
    }
    unsigned long capacity = 0;
    status = getCapacitySectors(*handle, capacity);
    if (status != vorn::kStatusOk) return status;
    unsigned long sectors = 0;
    // If the drive does not answer with a valid size, the full capacity is used as it is.
    if (calcClosestValidDomainSize(*handle, DATA_TYPE, capacity, sectors, 0) != vorn::kStatusOk) sectors = capacity;
    vorn::Q7DomainRecord record;
    record.type = DATA_TYPE;
    record.lun = 0;
    record.flags = 0;
    record.sectors = sectors;
    unsigned char bytes[RECORD_SIZE];
    record.write(bytes);
    vorn::CQ7CfgSetDeviceCfgCmd command(1, bytes);
    status = runWithReconnect(handle.release(), command, 1, PROTECTION_UNCHANGED);
    if (status != vorn::kStatusOk) return status;
    CUtilsImpl* utils = utilitiesOf(getData());
    if (utils == nullptr) return vorn::kStatusErrorOccured;
    // The first handle went to the reconnection, so a new one is opened on the drive after its
    // return. This happens even when no format is wanted, so a drive that cannot be opened is
    // reported as a failure.
    vorn::CDeviceHandle own0(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (own0.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    if (format) {
        vorn::CDomainAddress first = {};
        first.domainIndex = 0;
        vorn::CFormatConfigFat options;
        status = utils->format(first, own0, options, progress, true);
    }
    reportDone(progress, status);
    return status;
}

// Sends the command, then blocks until the drive is back. A count above 0 is the number of domains
// expected afterwards; otherwise change says whether write protection was switched. The handle
// belongs to this function from the start, so each early return closes it.
STATUS CConfigServiceImpl::runWithReconnect(vorn::CDeviceHandle* handle, vorn::CPrivateCommand& command,
                                            unsigned char count, int change) {
    std::unique_ptr<vorn::CDeviceHandle> owned(handle);
    vorn::CUFDImpl* device = getData();
    if (device == nullptr || !owned) return vorn::kStatusCommunicationFailure;
    vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
    // A drive reconfigured while another reconnection is pending would come
    // back with nobody waiting for it.
    if (manager->isRegistered(device->serialNumber())) {
        VEX_LOG_DEBUG("CConfigServiceImpl::runWithReconnect --- a reconnection of the device is pending");
        return vorn::kStatusCommunicationFailure;
    }
    // The reconnection is registered only once the drive has accepted the command; a refused
    // command causes no re-enumeration to wait for.
    if (!vorn::executePrivateCommand(*owned, command)) return vorn::kStatusCommunicationFailure;

    vorn::CStatusCallbackSynchronizer synchronizer;
    bool registered = false;
    if (count > 0 || change == PROTECTION_ON || change == PROTECTION_OFF) {
        vorn::CTransparentReconnect* reconnection = nullptr;
        if (count > 0) {
            // The expected count goes into the second byte: 3 domains give 0x300.
            const unsigned long data = static_cast<unsigned long>(count) << 8;
            reconnection = new (std::nothrow) vorn::CQ7TransparentReconnect(
                owned.get(), device, kReconnectTimeoutSeconds, 1, 1, &synchronizer, &data);
        } else {
            // The expected protection state goes into bit 16: 0x10000 when it was switched on, 0
            // when it was switched off.
            const unsigned long data = (change == PROTECTION_ON ? 1ul : 0ul) << 16;
            reconnection = new (std::nothrow) vorn::CQ7TransparentReconnectWriteProtection(
                owned.get(), device, kReconnectTimeoutSeconds, 1, 1, &synchronizer, &data);
        }
        // The handle is released only after this check, so a failed allocation still closes it.
        if (reconnection == nullptr) return vorn::kStatusCommunicationFailure;
        owned.release();  // the reconnection's now
        registered = manager->Register(reconnection, device->serialNumber(), false);
    } else {
        registered = CUtilsImpl::registerDetachAttach(owned.release(), device, kReconnectTimeoutSeconds, 1, false,
                                                      &synchronizer);
    }
    // A refused registration never reports.
    if (!registered) return vorn::kStatusCommunicationFailure;
    return synchronizer.wait(static_cast<DWORD>(kReconnectTimeoutSeconds) * 1000u + kReportMarginMs);
}

// Reads the domain's flags, changes the bits in mask and writes them back, leaving the other host
// bits as they were. It takes ownership of the handle at once, so every return before the command
// closes it.
STATUS CConfigServiceImpl::setFlags(vorn::CDeviceHandle* handle, vorn::CDomainAddress* address, unsigned short mask,
                                    bool set) {
    std::unique_ptr<vorn::CDeviceHandle> owned(handle);
    if (!owned) return vorn::kStatusCommunicationFailure;
    const unsigned char domain = vorn::resolveDomainIndex(address, getData());
    if (domain == NO_DOMAIN) return vorn::kStatusIllegalDomainAddress;
    unsigned char count = 0;
    STATUS status = getDomainsNum(*owned, count);
    if (status != vorn::kStatusOk) return status;
    // Valid indexes run from 0 to count - 1; an address can resolve to a number the drive does not
    // have.
    if (domain >= count) return vorn::kStatusIllegalDomainAddress;
    unsigned char bytes[RECORD_SIZE] = {};
    status = getDomainRecord(*owned, domain, bytes);
    if (status != vorn::kStatusOk) return status;
    const unsigned short old = vorn::Q7DomainRecord::read(bytes).flags;
    // With old flags 0x0009 and mask 1, clearing gives 0x0008, and the host mask then takes out
    // bit 3, so 0 is sent.
    const unsigned short flags = static_cast<unsigned short>((set ? old | mask : old & ~mask) & kHostFlagsMask);
    // Only a real switch of bit 0 counts as a protection change. Setting it on a domain that
    // already has it leaves PROTECTION_UNCHANGED, and the plain detach and attach is awaited
    // instead.
    int change = PROTECTION_UNCHANGED;
    if ((old & 1) == 0 && (flags & 1) != 0) change = PROTECTION_ON;
    if ((old & 1) != 0 && (flags & 1) == 0) change = PROTECTION_OFF;
    vorn::CQ7CfgDomainSetFlagsCmd command(domain, flags);
    return runWithReconnect(owned.release(), command, 0, change);
}

}  // namespace q7
