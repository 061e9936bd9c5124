#pragma once
// The hidden area's stored version, the writer of a blank hidden area and the
// conversion of an older store into the version the drive expects.

#include "Status.h"

namespace vorn {

class CHAPageMgr;

class CHABuilder {
public:
    // 0 when page 0 cannot be read at all, 1 when it holds no index magic,
    // else the stored version byte.
    static unsigned char getVersion(CHAPageMgr& manager);
    // Writes a blank hidden area of version 0 to 3 through the manager.
    static STATUS buildBlankHA(int version, CHAPageMgr& manager);
    // Equal versions: 0. From 1 to 2 or 3, and from 0 to 2: a blank build of
    // the new version. Any other pair throws CHAWrongVersionException with the
    // old version.
    static STATUS convert(int from, int to, CHAPageMgr& manager);
};

}  // namespace vorn
