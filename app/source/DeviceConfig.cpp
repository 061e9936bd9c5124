/*
 * Answers whether a device is accepted and which ASIC number its firmware version stands for.
 * Accepted vendor and product pairs are read from the user data into a set, which IsMatching
 * consults; the ASIC number comes from a fixed threshold table and needs no loaded data.
 */
#include "DeviceConfig.h"

#include <memory>

#include "LogScope.h"
#include "Singleton.h"

namespace {

const wchar_t kGeneric[] = L"Generic";

// The version buffer holds 5 characters and the terminator.
const unsigned int kVersionBufferLength = 6;

struct AsicThreshold {
    const wchar_t* version;
    int asicType;
};

// Must stay in descending order, because the first threshold reached decides.
const AsicThreshold kAsicThresholds[] = {
    {L"6.509", 6}, {L"6.200", 5}, {L"6.000", 4}, {L"5.000", 3}, {L"4.300", 2}, {L"3.000", 1},
};

bool g_bCriteriaLoaded = false;

}  // namespace

CDeviceConfig* CDeviceConfig::Instance() {
    return vorn::TSimpleSingleton<CDeviceConfig, 1>::Instance();
}

CDeviceConfig::CDeviceConfig() {
    Load();
}

CDeviceConfig::CDeviceConfig(const CUserDataReader& reader) {
    Load(reader);
}

CDeviceConfig::~CDeviceConfig() = default;

void CDeviceConfig::Load() {
    // The flag is shared by all objects and raised before reading, so this overload reads the user
    // data once per process. The overload with a reader ignores it.
    if (g_bCriteriaLoaded) return;
    g_bCriteriaLoaded = true;
    Load(*CUserDataReader::Instance());
}

void CDeviceConfig::Load(const CUserDataReader& reader) {
    CMatchingDevicesIterator devices = reader.GetMatchingDevices();
    while (MatchingDeviceCriteria* entry = reader.GetNextMatchingDevice(devices)) {
        // The caller owns each entry returned; the set keeps a copy, and the entry is freed at the
        // end of the pass.
        std::unique_ptr<MatchingDeviceCriteria> owned(entry);
        m_criteriaSet.insert(*owned);
    }
}

bool CDeviceConfig::IsMatching(const MatchingDeviceCriteria& criterion) const {
    // "Generic" acts as a wildcard: as both vendor and product it accepts every device, as product
    // alone every device of that vendor. Only then is the exact pair looked up.
    if (m_criteriaSet.count(MatchingDeviceCriteria(kGeneric, kGeneric)) == 1) return true;
    if (m_criteriaSet.count(MatchingDeviceCriteria(criterion.m_strVendor, kGeneric)) == 1) return true;

    ::OutputDebugStringW(L"IsMatching\n");
    ::OutputDebugStringW(criterion.m_strVendor);
    ::OutputDebugStringW(L"\n");
    ::OutputDebugStringW(criterion.m_strProduct);
    ::OutputDebugStringW(L"\n");
    const int count = static_cast<int>(m_criteriaSet.count(criterion));
    CLogScope trace(L"m_criteriaSet.count(mdc) = %d", TRUE, count);
    return count == 1;
}

int CDeviceConfig::AsicTypeFromVersion(LPCWSTR lpszVersion) {
    const wchar_t* version = lpszVersion != nullptr ? lpszVersion : L"";
    for (const AsicThreshold& threshold : kAsicThresholds) {
        // Versions are compared as text, which needs the same one-digit form on both sides.
        // "6.350" is below "6.509" but not below "6.200", so it gives 5; null, empty or "2.900"
        // gives 0.
        if (wcscmp(version, threshold.version) >= 0) return threshold.asicType;
    }
    return 0;
}

int CDeviceConfig::GetAsicType(const vorn::CUFD& drive) const {
    CLogScope scope(L"CDeviceConfig::GetAsicType()");
    wchar_t version[kVersionBufferLength] = {};
    unsigned int length = kVersionBufferLength;
    // A failed query empties the buffer, so the type becomes 0.
    if (drive.getVersion(version, length) != vorn::kStatusOk) version[0] = L'\0';
    CLogScope traceVersion(L"Firmware Version = %s", TRUE, static_cast<LPCWSTR>(version));
    const int asicType = AsicTypeFromVersion(version);
    CLogScope traceAsic(L"Asic = %d", TRUE, asicType);
    return asicType;
}
