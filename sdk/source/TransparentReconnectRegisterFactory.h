#pragma once
// The reconnect-creator table: for each kind, the creator that registers a
// waiting reconnection of that kind when another process announces one.

#include "Singleton.h"

#include <map>

namespace vorn {

class CDeviceHandle;
class CUFDImpl;

class TransparentReconnectRegisterFactory {
public:
    // Builds the kind's reconnection (handle owned by it, command flag 0,
    // remove-on-failure 1, no callback, the update word as its data word) and
    // registers it under the drive's serial number; false when refused.
    typedef bool (*Creator)(CUFDImpl* device, int timeoutSeconds, CDeviceHandle* handle, unsigned long updateWord);

    // Kinds 9, 13, 14, 17, 11, 12, 10, 16 and 15.
    TransparentReconnectRegisterFactory();

    // The kind's creator, null for another kind.
    Creator find(int kind) const;
    const std::map<int, Creator>& creators() const { return m_creators; }

private:
    std::map<int, Creator> m_creators;
};

typedef TSimpleSingleton<TransparentReconnectRegisterFactory, 1> TransparentReconnectRegisterFactorySingleton;

}  // namespace vorn
