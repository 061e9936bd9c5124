#pragma once

namespace vorn {

// Helpers shared by the SDK's components.
class CSDKUtils {
public:
    // True when the user has administrator rights. Decided by the first call
    // and kept for the life of the process: always true on Vista; false without
    // probing when the SDK flags hold 0x800; true on Windows 98 SE and Me;
    // otherwise true when the raw volume of drive C: opens for reading and writing.
    static bool isAdmin();
};

}  // namespace vorn
