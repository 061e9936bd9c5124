#pragma once
// The application's device objects, one per drive the SDK reported, keyed by
// the drive's serial number (at most 17 characters; the empty id stands for
// no device). The map owns the objects.

#include <functional>
#include <map>
#include <string>

#include "UFD.h"

class CVEXDeviceHolder;

class CVEXDeviceMap {
public:
    CVEXDeviceMap() = default;
    virtual ~CVEXDeviceMap();

    // A new "VEXProxy_t" object for the drive, stored under its id (replacing
    // and deleting an older one); the id, or empty when it cannot be read.
    std::wstring Add(const vorn::CUFD& device);
    // Null for the empty id and for unknown ids.
    CVEXDeviceHolder* Find(const std::wstring& strId) const;
    CVEXDeviceHolder* FindByHandle(const vorn::CUFD& device) const;
    // Deletes the drive's object; true when an entry was erased.
    bool Remove(const vorn::CUFD& device);
    // The id read from the drive; empty when it cannot be read.
    static std::wstring IdOf(const vorn::CUFD& device);
    // The object with the smallest id, or null.
    CVEXDeviceHolder* GetFirstDevice() const;
    const std::wstring& GetFirstDeviceId() const;
    // The smallest id whose object the predicate accepts; empty when none.
    std::wstring FindFirstId(const std::function<bool(CVEXDeviceHolder*)>& accept) const;

private:
    CVEXDeviceMap(const CVEXDeviceMap&) = delete;
    CVEXDeviceMap& operator=(const CVEXDeviceMap&) = delete;

    std::map<std::wstring, CVEXDeviceHolder*> m_devices;  // owned
};

// The process's device map, made on first use and destroyed at exit with
// the application singletons (longevity 1).
CVEXDeviceMap* GetSDKDeviceManager();
