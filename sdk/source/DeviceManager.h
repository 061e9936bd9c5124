#pragma once
// The drives the SDK knows, by serial number: the present ones, and a pool of
// drives that went away so that a returning drive gets its old device object
// back (the handles that callers hold stay valid). Owns every device object.
// Not locked: the poll thread is its only user while the SDK runs.

#include "Noncopyable.h"

#include <map>
#include <string>
#include <vector>

namespace vorn {

class CDeviceParams;
class CUFD;
class CUFDImpl;

class CDeviceManager : private CNoncopyable {
public:
    typedef std::map<std::wstring, CUFDImpl*> device_map_t;  // objects owned

    CDeviceManager() = default;
    ~CDeviceManager();

    // The device object of the record, stored in the handle: by serial number
    // in the present drives, then in the pool; a record without serial number
    // matches the first device (present, then pooled) that isSameDevice
    // accepts. False, the handle untouched, when none is found.
    bool findDevice(CUFD& handle, CDeviceParams& params) const;
    // Serial number of the present device of the record (by serial, else the
    // first that isSameDevice accepts); null when none.
    const wchar_t* getSerialNumber(CDeviceParams& params) const;

    // An arrival: 0 nothing to report (a present drive marked as not
    // connected, or no device object could be made), 1 connected (new, from
    // the pool, or a merge that replaced the identity), 3 changed.
    int deviceConnected(CDeviceParams& params);
    // A removal: 0 the drive is not present, 2 it went to the pool, 3 one of
    // a limited user's volumes went away and the drive stays.
    int deviceDisconnected(CDeviceParams& params);

    // Deletes every device object, pooled and present.
    void releaseAll();
    // Every device object releaseAll would delete.
    std::vector<CUFDImpl*> allDevices() const;

    const device_map_t& devices() const { return m_devices; }
    const device_map_t& pool() const { return m_pool; }

private:
    CUFDImpl* findPresent(CDeviceParams& params) const;
    void toPool(CUFDImpl* device);

    device_map_t m_pool;
    device_map_t m_devices;
    // Device objects displaced from the pool by another object of the same
    // serial number; kept so that no caller's handle dangles.
    std::vector<CUFDImpl*> m_retired;  // owned
};

}  // namespace vorn
