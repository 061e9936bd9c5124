/*
 * Runs the login, logout, size, hint and configure operations of a drive's private partition by
 * sending vendor commands over device handles. Nearly every query goes through onOwnHandle, which
 * opens a handle for one call, and queryParams, whose five words tell the sizes, the login state
 * and the size unit. Login and logout use CSwitchHandle instead, because they may first have to
 * dismount the drive's volumes. Both check that the partition exists and whether the switch is
 * needed, send the block, let the handle go, and only then reopen the device and broadcast the
 * change. Sizes are bytes at the interface, and sectors or units of sectors towards the drive.
 */
#include "vex/DepositImpl.h"

#include "CookieImpl.h"
#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "SDKUtils.h"
#include "StringConvertor.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "vex/DepositCommand.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>

namespace vex {

namespace {

// Bytes per sector. The 64-bit type matters: it widens the 32-bit sector counts in the
// multiplications below, which would otherwise wrap at 4 GiB.
const unsigned long long kSector = 512;

int platformType() {
    return vorn::PlatformFactorySingleton::Instance()->getPlatformType();
}

// The handle of login and logout: with the unmount flag (an administrator on
// the NT family) the first of the drive's locked and dismounted volumes,
// else one of its own.
class CSwitchHandle {
public:
    // A constructor cannot return a status, so the outcome is kept in m_status. Callers must check
    // status() before get(), which dereferences m_handle even when it is null.
    CSwitchHandle(vorn::CUFDImpl* drive, bool unmount) : m_own(drive), m_handle(nullptr), m_status(vorn::kStatusOk) {
        if (drive == nullptr) {
            m_status = vorn::kStatusCommunicationFailure;
            return;
        }
        // Without administrator rights, or up to Windows ME, the unmount flag is silently ignored
        // and the plain handle is used.
        if (unmount && vorn::CSDKUtils::isAdmin() && platformType() > vorn::CPlatformType::E_PLATFORM_WINME) {
            m_volumes.reset(new (std::nothrow) vorn::CDiskUtils(true));
            if (!m_volumes || !m_volumes->umountAllVolumes(drive, false)) {
                m_status = vorn::kStatusDeviceLockFailure;
                return;
            }
            // This handle is borrowed from m_volumes, so it must not outlive it; m_own stays
            // unopened on this path and only remembers the drive.
            m_handle = m_volumes->getVolume(drive);
        } else if (m_own.open(0, -1) != INVALID_HANDLE_VALUE) {
            m_handle = &m_own;
        }
        if (m_handle == nullptr || !m_handle->isOpen()) m_status = vorn::kStatusCommunicationFailure;
    }
    // Unlocks on each exit path, also after a failed dismount, where some volumes may already be
    // locked. The members still exist while this body runs, so the drive can be taken from m_own.
    ~CSwitchHandle() {
        if (m_volumes) m_volumes->unlockAllVolumes(m_own.drive());
    }

    vorn::STATUS status() const { return m_status; }
    vorn::CDeviceHandle& get() { return *m_handle; }

private:
    std::unique_ptr<vorn::CDiskUtils> m_volumes;
    vorn::CDeviceHandle m_own;
    vorn::CDeviceHandle* m_handle;
    vorn::STATUS m_status;
};

}  // namespace

const char* const kDepositHintSection = "VEX_SDK_DEPOSIT_API_HINT_SECTION";
const char* const kDepositHintEntry = "VEX_SDK_DEPOSIT_API_HINT_ENTRY";

// dynamic_cast passes a null service on as null, so callers need a single check for no drive, no
// service and a service of another type.
vorn::CCookieImpl* depositCookies(vorn::CUFDImpl* drive) {
    return drive != nullptr ? dynamic_cast<vorn::CCookieImpl*>(drive->getService("Cookie API")) : nullptr;
}

CDepositImpl::CDepositImpl() : vorn::CVEXAPI("Deposit API") {}

vorn::CVEXAPI* CDepositImpl::clone() const {
    return new (std::nothrow) CDepositImpl(*this);
}

// Without a drive the version stays as default-constructed, and its generation is what the size
// methods then branch on.
int CDepositImpl::generation() const {
    vorn::CVersion version;
    if (getData() != nullptr) getData()->getFirmwareVersion(version);
    return version.generation();
}

// A missing drive is reported as "no" with status 0, not as an error; hasFirmware30 does the same.
vorn::STATUS CDepositImpl::hasFirmware25(bool& has) {
    has = getData() != nullptr && getData()->version() >= vorn::CVersion(L"2.5");
    return vorn::kStatusOk;
}

vorn::STATUS CDepositImpl::hasFirmware30(bool& has) {
    has = getData() != nullptr && getData()->version() >= vorn::CVersion(L"3.0");
    return vorn::kStatusOk;
}

// Opens a handle, runs the body on it and returns the body's status. The handle lives only for
// this call, so a body must not keep a reference to it. Calling this while CSwitchHandle holds
// locked volumes would open a second handle, which is why the login code uses the overloads that
// take a handle.
template <class Body>
vorn::STATUS CDepositImpl::onOwnHandle(Body body) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CDepositImpl - unable to open the device");
        return vorn::kStatusCommunicationFailure;
    }
    return body(handle);
}

// Fills the words the other methods index: 1 is the total and 2 the private size in sectors, 3 is
// nonzero while logged in, 4 is the size unit in sectors. Word 0 is set to 0. On failure the array
// is left as it was, so callers must look at the status first.
vorn::STATUS CDepositImpl::queryParams(vorn::CDeviceHandle& handle, unsigned long words[5]) {
    vorn::CVEXGetDepositParamsCommand params;
    if (!vorn::executePrivateCommand(handle, params)) {
        VEX_LOG_ERROR("CDepositImpl - read deposit parameters failed");
        return vorn::kStatusCommunicationFailure;
    }
    words[0] = 0;
    words[1] = params.getParam1();
    words[2] = params.getParam2();
    words[3] = params.getParam3();
    words[4] = params.getWord4();
    return vorn::kStatusOk;
}

vorn::STATUS CDepositImpl::getSizes(unsigned long long& publicSize, unsigned long long& privateSize) {
    unsigned long w[5] = {};
    const vorn::STATUS status = onOwnHandle([&](vorn::CDeviceHandle& h) { return queryParams(h, w); });
    if (status != vorn::kStatusOk) return status;
    // A private size above the total is the drive's fault, not a negative public size.
    if (w[2] > w[1]) return vorn::kStatusCommunicationFailure;
    // With a total of 1024000 sectors and 409600 of them private, this gives 209715200 private and
    // 314572800 public bytes. The subtraction cannot wrap because of the check above.
    privateSize = w[2] * kSector;
    publicSize = static_cast<unsigned long long>(w[1] - w[2]) * kSector;
    return vorn::kStatusOk;
}

// Copies the first seven reply words; of these, word 5 is used as the smallest and word 6 as the
// largest private size, both in sectors.
vorn::STATUS CDepositImpl::queryGeometry(unsigned long words[7]) {
    return onOwnHandle([&](vorn::CDeviceHandle& h) {
        vorn::CVEXGetDeviceGeometryCommand geometry;
        if (!vorn::executePrivateCommand(h, geometry)) return vorn::kStatusCommunicationFailure;
        for (unsigned int i = 0; i < 7; ++i) words[i] = vorn::vexReplyWord(geometry, i);
        return vorn::kStatusOk;
    });
}

vorn::STATUS CDepositImpl::getGeometryMaxSize(unsigned long long& size) {
    unsigned long w[7] = {};
    const vorn::STATUS status = queryGeometry(w);
    if (status == vorn::kStatusOk) size = w[6] * kSector;
    return status;
}

vorn::STATUS CDepositImpl::getGeometryMinSize(unsigned long long& size) {
    unsigned long w[7] = {};
    const vorn::STATUS status = queryGeometry(w);
    if (status == vorn::kStatusOk) size = w[5] * kSector;
    return status;
}

// getGeometryMaxSize itself has no generation check; this method adds it.
vorn::STATUS CDepositImpl::getMaxSize(unsigned long long& size) {
    if (generation() != 5) return vorn::kStatusNotSupported;
    return getGeometryMaxSize(size);
}

// Any failure of getMaxSize, including "not supported" on another generation, comes back as a
// communication failure. The sector count must also fit the command's 32-bit field.
vorn::STATUS CDepositImpl::getClosestSizeByCommand(unsigned long long wanted, unsigned long long& size) {
    unsigned long long maximum = 0;
    if (getMaxSize(maximum) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    if (wanted > maximum || wanted / kSector > 0xFFFFFFFFull) return vorn::kStatusWrongParameters;
    return onOwnHandle([&](vorn::CDeviceHandle& h) {
        // The division drops a partial sector: 1000000 bytes are sent as 1953 sectors. The drive
        // answers in sectors too.
        vorn::CVEXCalcValidDepositSizeCommand round(static_cast<unsigned long>(wanted / kSector), 1);
        if (!vorn::executePrivateCommand(h, round)) return vorn::kStatusCommunicationFailure;
        size = vorn::vexReplyWord(round, 0) * kSector;
        return vorn::kStatusOk;
    });
}

// Generation 5 reads the minimum from the geometry. Generation 4 derives it from the size unit and
// the others start from a fixed 921600 bytes (1800 sectors); both are then rounded by
// getClosestSize, so the result can differ from the starting value.
vorn::STATUS CDepositImpl::getMinSize(unsigned long long& size) {
    const int gen = generation();
    if (gen == 5) return getGeometryMinSize(size);
    unsigned long long minimum = 921600;
    if (gen == 4) {
        unsigned long w[5] = {};
        if (onOwnHandle([&](vorn::CDeviceHandle& h) { return queryParams(h, w); }) != vorn::kStatusOk)
            return vorn::kStatusCommunicationFailure;
        if (w[4] == 0) {
            VEX_LOG_ERROR("CDepositImpl::getMinSize - the drive reports no size unit");
            return vorn::kStatusCommunicationFailure;
        }
        // 2048 bytes per sector of the unit makes four units: a unit of 1024 sectors gives 2097152
        // bytes. A unit of 0 would turn the minimum into 0, which getClosestSize accepts as valid,
        // hence the check above.
        minimum = w[4] * 2048ull;
    }
    return getClosestSize(minimum, size);
}

// The size is cleared first, so a caller that ignores a failure sees 0 and not an old value.
vorn::STATUS CDepositImpl::getClosestSize(unsigned long long wanted, unsigned long long& size) {
    size = 0;
    if (wanted == 0) return vorn::kStatusOk;
    if (generation() == 5) return getClosestSizeByCommand(wanted, size);
    return getClosestSizeByDiskUtils(wanted, size);
}

vorn::STATUS CDepositImpl::getClosestSizeByDiskUtils(unsigned long long wanted, unsigned long long& size) {
    return onOwnHandle([&](vorn::CDeviceHandle& h) {
        unsigned long long units = 0;
        unsigned long unit = 0;
        const vorn::STATUS status = vorn::CDiskUtils::calcValidDepositSizeCached(h, wanted, units, unit, 0);
        if (status != vorn::kStatusOk) return status;
        // The configure command carries the unit count in 32 bits.
        if (units == 0 || units > 0xFFFFFFFFull) return vorn::kStatusWrongParameters;
        // For example, 400 units of 1024 sectors are 209715200 bytes.
        size = units * unit * kSector;
        return vorn::kStatusOk;
    });
}

// Looks for a divisor from 1 to 63 that leaves a quotient of at most 1022. 1000 units with shift 1
// pass, as 2000 / 2 = 1000; 1033 units fail, as 2066 has only the divisors 1 and 2 in range and
// both quotients are too large. 0 units pass.
bool CDepositImpl::isValidChsCount(unsigned long units, unsigned int shift) {
    if (shift >= 32) return false;
    // Widened before the shift so that high bits are not lost; the shift limit above keeps the
    // result within 64 bits.
    const unsigned long long x = static_cast<unsigned long long>(units) << shift;
    for (unsigned long long i = 1; i <= 63; ++i)
        if (x % i == 0 && x / i <= 1022) return true;
    return false;
}

// Tries unit counts upwards from the wanted size until both sides pass isValidChsCount. With 1433
// units in total, 1033 wanted, and firmware below 4.3, the first try fails on 1033; the second
// passes with 1034 (2068 / 4 = 517) and 399 public units. The outputs count only when the status
// is 0, though unit is set earlier.
vorn::STATUS CDepositImpl::splitByGeometry(vorn::CDeviceHandle& handle, unsigned long long wanted,
                                           unsigned long& privateUnits, unsigned long& unit) {
    unsigned long w[5] = {};
    const vorn::STATUS status = queryParams(handle, w);
    if (status != vorn::kStatusOk) return status;
    unit = w[4];
    if (unit == 0) {
        VEX_LOG_ERROR("CDepositImpl::splitByGeometry - the drive reports no size unit");
        return vorn::kStatusCommunicationFailure;
    }
    // Rounds down to whole units, so the first candidate can lie slightly below the wanted size.
    unsigned long long p = wanted / kSector / unit;
    const unsigned long long t = w[1] / unit;
    unsigned long long extra = 0;
    unsigned int shift = 1;
    // From firmware 4.3 on, each side is tested with one unit more than it gets, and the shift
    // depends on the total size. The extra unit is part of the test only and is not returned.
    if (getData() != nullptr && getData()->version() >= vorn::CVersion(L"4.3")) {
        extra = 1;
        const unsigned long total = w[1];
        // In 512-byte sectors these ranges are 80 to 200 MiB and 600 to 1000 MiB, with the bounds
        // themselves excluded.
        const bool small = (total > 163840 && total < 409600) || (total > 1228800 && total < 2048000);
        shift = small ? 1 : 2;
    }
    // The p <= t condition also keeps t - p from wrapping below zero.
    for (int attempt = 0; attempt < 9 && p <= t; ++attempt, ++p) {
        if (p + extra > 0xFFFFFFFFull) break;
        if (isValidChsCount(static_cast<unsigned long>(p + extra), shift) &&
            isValidChsCount(static_cast<unsigned long>(t - p + extra), shift)) {
            privateUnits = static_cast<unsigned long>(p);
            return vorn::kStatusOk;
        }
    }
    return vorn::kStatusCommunicationFailure;
}

vorn::STATUS CDepositImpl::isLoggedIn(vorn::CDeviceHandle& handle, bool& loggedIn) {
    unsigned long w[5] = {};
    const vorn::STATUS status = queryParams(handle, w);
    if (status == vorn::kStatusOk) loggedIn = w[3] != 0;
    return status;
}

vorn::STATUS CDepositImpl::isLoggedIn(bool& loggedIn) {
    return onOwnHandle([&](vorn::CDeviceHandle& h) { return isLoggedIn(h, loggedIn); });
}

vorn::STATUS CDepositImpl::exists(vorn::CDeviceHandle& handle, bool& exists) {
    unsigned long w[5] = {};
    const vorn::STATUS status = queryParams(handle, w);
    if (status == vorn::kStatusOk) exists = w[2] != 0;
    return status;
}

vorn::STATUS CDepositImpl::exists(bool& exists) {
    // this-> is needed because the bool parameter hides the method of the same name.
    return onOwnHandle([&](vorn::CDeviceHandle& h) { return this->exists(h, exists); });
}

vorn::STATUS CDepositImpl::switchSides(vorn::CDeviceHandle& handle, const unsigned char* block, vorn::CUFDImpl* drive) {
    vorn::CVEXDepositSwitchCommand command(block);
    // A given drive replaces the service's own for the command's execution; login and logout pass
    // null and use their own.
    return executeDepositCommand(drive != nullptr ? drive : getData(), command, handle);
}

// Does nothing on platforms before XP SP2. The result of the open is not checked, so a failure
// here does not change the outcome of the switch.
void CDepositImpl::reopenFix(const char* where) {
    if (platformType() < vorn::CPlatformType::E_PLATFORM_WINXP_SP2) return;
    VEX_LOG_INFO("CDepositImpl::%s - WIN_XP_SP2 - fix", where);
    Sleep(0);
    vorn::CDeviceHandle second(getData());
    second.open(0, -1);
    second.close();
}

// The inner block ends the switch handle, and with it any volume locks, before the device is
// reopened and the update broadcast. Returns from inside the block skip both, as no switch was
// sent.
vorn::STATUS CDepositImpl::enterSafePartition(const wchar_t* password, bool unmount) {
    if (password == nullptr) return vorn::kStatusWrongParameters;
    vorn::STATUS result;
    {
        CSwitchHandle handle(getData(), unmount);
        if (handle.status() != vorn::kStatusOk) return handle.status();
        bool present = false, open = false;
        vorn::STATUS status = exists(handle.get(), present);
        if (status != vorn::kStatusOk) return status;
        if (!present) return vorn::kStatusWrongState;
        status = isLoggedIn(handle.get(), open);
        if (status != vorn::kStatusOk) return status;
        // Already logged in counts as success: the password is not converted or sent, and no
        // update goes out.
        if (open) return vorn::kStatusOk;
        std::unique_ptr<vorn::ICharStringConvertor> block(vorn::createPasswordConvertor(password));
        if (!block || block->status() != vorn::kStatusOk) return vorn::kStatusStringConversionError;
        result = switchSides(handle.get(), reinterpret_cast<const unsigned char*>(block->data()), nullptr);
        // Both waits need the switch handle, so they must stay inside the block. The first follows
        // only a successful switch, the second runs on Windows 98 SE whatever the result.
        if (result == vorn::kStatusOk && platformType() <= vorn::CPlatformType::E_PLATFORM_WINME)
            vorn::CSDKUtils::WaitForReady(handle.get());
        if (platformType() == vorn::CPlatformType::E_PLATFORM_WIN98SE) vorn::CSDKUtils::WaitForAccess(handle.get());
    }
    // Runs after a refused password too; only the broadcast depends on success.
    reopenFix("enterSafePartition");
    if (result == vorn::kStatusOk) vorn::CSDKUtils::notifyDeviceUpdate(getData()->serialNumber(), 5, 0);
    return result;
}

// Mirrors enterSafePartition with the states reversed: a missing partition is a wrong state, and
// being logged out already is success with nothing sent.
vorn::STATUS CDepositImpl::exitSafePartition(bool unmount) {
    vorn::STATUS result;
    {
        CSwitchHandle handle(getData(), unmount);
        if (handle.status() != vorn::kStatusOk) return handle.status();
        bool present = false, open = false;
        vorn::STATUS status = exists(handle.get(), present);
        if (status != vorn::kStatusOk) return status;
        if (!present) return vorn::kStatusWrongState;
        status = isLoggedIn(handle.get(), open);
        if (status != vorn::kStatusOk) return status;
        if (!open) return vorn::kStatusOk;
        result = switchSides(handle.get(), nullptr, nullptr);
        if (result == vorn::kStatusOk && platformType() <= vorn::CPlatformType::E_PLATFORM_WINME)
            vorn::CSDKUtils::WaitForReady(handle.get());
        // With configuration bit 0 set the drive has no public area of its own, so there is none
        // to wait for after the logout.
        if (platformType() == vorn::CPlatformType::E_PLATFORM_WIN98SE &&
            (getData()->getConfigurationFlags(handle.get()) & 1) == 0)
            vorn::CSDKUtils::WaitForAccess(handle.get());
    }
    reopenFix("exitSafePartition");
    if (result == vorn::kStatusOk) vorn::CSDKUtils::notifyDeviceUpdate(getData()->serialNumber(), 6, 0);
    return result;
}

// The buffer is emptied before anything can fail, so it holds a valid string on each return except
// the one for a null buffer.
vorn::STATUS CDepositImpl::getHint(wchar_t* buffer) {
    if (buffer == nullptr) return vorn::kStatusWrongParameters;
    buffer[0] = L'\0';
    vorn::CCookieImpl* cookies = depositCookies(getData());
    if (cookies == nullptr) return vorn::kStatusErrorOccured;
    char text[kDepositHintChars + 1] = {};
    unsigned long length = sizeof text;
    const vorn::STATUS status = cookies->getString(kDepositHintSection, kDepositHintEntry, text, length);
    // Guarantees a terminator whatever the read left in the array; the conversion below relies on
    // it.
    text[kDepositHintChars] = '\0';
    std::unique_ptr<vorn::IWCharStringConvertor> wide(vorn::createWCharStringConvertor(text));
    if (!wide || wide->status() != vorn::kStatusOk) return vorn::kStatusStringConversionError;
    if (status == vorn::kStatusOk) {
        // The clamp keeps the copy and its terminator within the 34 characters the caller must
        // provide.
        const size_t n = wide->length() < kDepositHintChars ? wide->length() : kDepositHintChars;
        std::wmemcpy(buffer, wide->data(), n);
        buffer[n] = L'\0';
    }
    return status;
}

// Checks run from the argument to the drive's state, so an overlong hint is a wrong parameter even
// when no partition exists. Force only lifts the need for a partition; the query itself must still
// succeed.
vorn::STATUS CDepositImpl::setHint(const wchar_t* hint, bool force) {
    if (hint == nullptr || std::wcslen(hint) > kDepositHintChars) return vorn::kStatusWrongParameters;
    vorn::CCookieImpl* cookies = depositCookies(getData());
    if (cookies == nullptr) return vorn::kStatusErrorOccured;
    bool present = false;
    if (exists(present) != vorn::kStatusOk) return vorn::kStatusErrorOccured;
    std::unique_ptr<vorn::ICharStringConvertor> text(vorn::createCharStringConvertor(hint));
    if (!text || text->status() != vorn::kStatusOk) return vorn::kStatusStringConversionError;
    // The stored form is bounded too (a double-byte code page doubles it).
    if (text->length() > kDepositHintChars) return vorn::kStatusWrongParameters;
    if (!present && !force) return vorn::kStatusWrongState;
    return cookies->setString(kDepositHintSection, kDepositHintEntry, text->data());
}

// Works on the caller's handle and only sends the command; formatting is not done here. The
// password goes through the strict convertor, whose own status is returned, whereas login reports
// one general conversion error.
vorn::STATUS CDepositImpl::configureDeposit(vorn::CDeviceHandle& handle, const vorn::CDepositConfig& config,
                                            vorn::CUFDImpl* drive) {
    unsigned long w[5] = {};
    vorn::STATUS status = queryParams(handle, w);
    if (status != vorn::kStatusOk) return status;
    if (w[4] == 0) {
        VEX_LOG_ERROR("CDepositImpl::configureDeposit - the drive reports no size unit");
        return vorn::kStatusCommunicationFailure;
    }
    // Rounds down to whole units: 209715200 bytes with a unit of 1024 sectors are 400 units. A
    // size above 0 but below one unit also becomes 0, the count that removes the partition, so
    // sizes should be rounded with getClosestSize first.
    const unsigned long long units = config.getSize() / kSector / w[4];
    if (units > 0xFFFFFFFFull) return vorn::kStatusWrongParameters;
    const wchar_t* password = config.getPassword() != nullptr ? config.getPassword() : L"";
    std::unique_ptr<vorn::ICharStringConvertor> block(vorn::createStrictPasswordConvertor(password));
    if (!block) return vorn::kStatusStringConversionError;
    if (block->status() != vorn::kStatusOk) return block->status();
    vorn::CVEXDepositConfigureCommand command(static_cast<unsigned long>(units),
                                              reinterpret_cast<const unsigned char*>(block->data()));
    // Must come before the command is executed, as it adapts the command to the drive's firmware
    // version.
    if (getData() != nullptr) command.adjustForFirmware(getData()->version());
    return executeDepositCommand(drive != nullptr ? drive : getData(), command, handle);
}

}  // namespace vex
