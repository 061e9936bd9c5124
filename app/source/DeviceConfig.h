#pragma once
// Which drives the application serves, from the document's drive list, and
// the classic drive generation (ASIC type) from a firmware version text.

#include <afxwin.h>

#include <set>

#include "UFD.h"
#include "UserDataReader.h"

class CDeviceConfig {
public:
    // The first smart-drive generation whose drives a limited user may format.
    enum { J2_SUPPORT_FORMAT_NON_ADMIN = 6 };

    // The process's criteria, filled from the settings reader's document.
    static CDeviceConfig* Instance();

    // Criteria filled from the given reader's list.
    explicit CDeviceConfig(const CUserDataReader& reader);
    virtual ~CDeviceConfig();

    // Once per process: every entry of the settings reader's list.
    void Load();
    // Adds every entry of the reader's list.
    void Load(const CUserDataReader& reader);

    // ("Generic", "Generic") listed once serves every drive; (vendor,
    // "Generic") listed once every product of that vendor; otherwise the exact
    // pair must be listed once. An entry listed twice serves nothing.
    bool IsMatching(const MatchingDeviceCriteria& criterion) const;

    // The drive's generation from its firmware version (0 when unreadable).
    int GetAsicType(const vorn::CUFD& drive) const;
    // The generation of a version text: the first threshold of "6.509",
    // "6.200", "6.000", "5.000", "4.300", "3.000" (6 down to 1) that the text
    // does not sort before, as plain text; 0 below them all.
    static int AsicTypeFromVersion(LPCWSTR lpszVersion);

    size_t GetCriteriaCount() const { return m_criteriaSet.size(); }

protected:
    CDeviceConfig();

private:
    CDeviceConfig(const CDeviceConfig&) = delete;
    CDeviceConfig& operator=(const CDeviceConfig&) = delete;

    std::multiset<MatchingDeviceCriteria> m_criteriaSet;
};
