// The classic drive's private/public split of the disk utilities.

#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DiskUtils.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Version.h"

namespace vorn {

namespace {

const unsigned long long kSector = 512;

// The upper bound is excluded, so neighbouring ranges can share a bound without overlapping.
bool inRange(const CVersion& v, const wchar_t* from, const wchar_t* below) {
    return v >= CVersion(from) && v < CVersion(below);
}

}  // namespace

// Tries sectors per track from 1 upwards and takes the first that divides evenly. With unit 512
// and n = 1999, m is 2000 * 4 = 8000; 1, 2, 4 and 5 divide it but leave more than 1022 cylinders,
// so the result is 8 sectors and 1000 cylinders. An n of -1 gives m = 0, which fits with 0
// cylinders. On false the outputs are untouched.
bool CDiskUtils::fitGeometry(long long n, unsigned long unit, unsigned int& sectorsPerTrack,
                             unsigned long long& cylinders) {
    if (n < -1) return false;
    const unsigned long long m = static_cast<unsigned long long>(n + 1) * (unit == 512 ? 4 : 2);
    for (unsigned int s = 1; s <= 63; ++s) {
        if (m % s == 0 && m / s <= 1022) {
            sectorsPerTrack = s;
            cylinders = m / s;
            return true;
        }
    }
    return false;
}

// Turns both sizes into whole units, rounding down, then shifts units between the sides until both
// fit a geometry. With a unit of 512, a request of 10485760 bytes is f = 40, and a total of
// 1024000 sectors is t = 2000. Firmware outside the special ranges starts at h = 40 and n = 1959;
// both fit at once, so the outputs are 40 and 1959.
STATUS CDiskUtils::splitDepositSize(unsigned long long requested, unsigned long long total, unsigned long unit,
                                    const CVersion& v, unsigned long long& privateUnits,
                                    unsigned long long& publicUnits, int direction) {
    if (unit == 0) {
        VEX_LOG_ERROR("CDiskUtils::splitDepositSize - the drive reports no size unit");
        return kStatusCommunicationFailure;
    }
    const long long f = static_cast<long long>(requested / kSector / unit);
    const long long t = static_cast<long long>(total / unit);
    // h and n are the candidate private and public units. By default one unit stays outside the
    // split, so h + n = t - 1.
    long long h = f, n = t - f - 1, limit = t, extra = 0;
    const bool old = v < CVersion(L"4.30");
    bool nonPositive = true;
    if (old) {
        h = f - 1;
        nonPositive = false;
    } else if (inRange(v, L"4.30", L"4.40")) {
        // Seven units are held back here, and the loop also demands that the private side plus
        // those seven fits.
        n = t - f - 7;
        limit = t - 7;
        extra = 7;
        nonPositive = false;
    } else if (inRange(v, L"4.50", L"4.51") || inRange(v, L"4.60", L"4.61") || v == CVersion(L"4.70E")) {
        n = t - f;
        limit = t + 1;
    }
    // Below 4.40 a negative n passes, so that an oversized request reaches the next check, which
    // hands the limit back in both outputs. In the other ranges such a request ends here with the
    // outputs untouched.
    if (n == 0 || (nonPositive && n <= 0)) return kStatusWrongParameters;
    if (f > limit) {
        privateUnits = publicUnits = static_cast<unsigned long long>(limit < 0 ? 0 : limit);
        return kStatusWrongParameters;
    }
    unsigned int s = 0;
    unsigned long long c = 0;
    bool fit = false;
    // A fit on the last of the 20 tries is not taken.
    for (int attempt = 1; attempt < 20; ++attempt) {
        // s and c are scratch; what counts is that each side has some geometry.
        if (fitGeometry(h, unit, s, c) && fitGeometry(n, unit, s, c) &&
            (extra == 0 || fitGeometry(h + extra, unit, s, c))) {
            fit = true;
            break;
        }
        // Each step moves one unit across, so h + n stays constant, and h ends at most 18 units
        // from its start.
        if (direction == 0) {
            ++h;
            --n;
        } else if (direction == 1) {
            --h;
            ++n;
        } else {
            // Any other direction moves nothing, so the same pair is tested again on every try.
            VEX_LOG_ERROR("assertion failed: false");
        }
    }
    if (!fit) {
        privateUnits = publicUnits = 0;
        return kStatusWrongParameters;
    }
    // Below 4.30 the search ran on shifted values: one is added to the private side and one taken
    // from the public side.
    long long p = old ? h + 1 : h;
    const long long q = old ? n - 1 : n;
    // In this range a public side of 3 units or fewer turns the private size into 0, while the
    // public size is kept.
    if (inRange(v, L"4.51", L"4.52") && q <= 3) p = 0;
    if (p < 0 || q < 0) return kStatusWrongParameters;
    privateUnits = static_cast<unsigned long long>(p);
    publicUnits = static_cast<unsigned long long>(q);
    return kStatusOk;
}

STATUS CDiskUtils::refreshDepositParams(CDeviceHandle& handle) {
    CVEXGetDepositParamsCommand params;
    if (handle.drive() == nullptr || !executePrivateCommand(handle, params)) return kStatusCommunicationFailure;
    handle.drive()->setDepositParams(params.getParam1(), params.getWord4());
    return kStatusOk;
}

// Asks the drive afresh and leaves the pair kept in the drive's parameters as it is. The total
// comes from the caller.
STATUS CDiskUtils::calcValidDepositSize(CDeviceHandle& handle, unsigned long long requested, unsigned long long total,
                                        unsigned long long& privateUnits, unsigned long long& publicUnits,
                                        unsigned long& unit, int direction) {
    CVEXGetDepositParamsCommand params;
    if (handle.drive() == nullptr || !executePrivateCommand(handle, params)) return kStatusCommunicationFailure;
    unit = params.getWord4();
    return splitDepositSize(requested, total, unit, handle.drive()->version(), privateUnits, publicUnits, direction);
}

STATUS CDiskUtils::calcValidDepositSizeCached(CDeviceHandle& handle, unsigned long long requested,
                                              unsigned long long& privateUnits, unsigned long& unit, int direction) {
    CDeviceParams* drive = handle.drive();
    if (drive == nullptr) return kStatusCommunicationFailure;
    unsigned int total = 0, stored = 0;
    drive->getDepositParams(total, stored);
    // Either value at 0 means the pair is not usable yet. If the unit is still 0 after the
    // refresh, splitDepositSize reports the communication failure.
    if (total == 0 || stored == 0) {
        if (refreshDepositParams(handle) != kStatusOk) return kStatusCommunicationFailure;
        drive->getDepositParams(total, stored);
    }
    // Set before the split, so the caller has the unit even when no split fits.
    unit = stored;
    unsigned long long publicUnits = 0;
    return splitDepositSize(requested, total, stored, drive->version(), privateUnits, publicUnits, direction);
}

}  // namespace vorn
