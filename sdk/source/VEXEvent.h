#pragma once
// Event codes that the device registry hands to its listeners.

namespace vorn {

struct CVEXEvent {
    typedef int event_t;

    enum {
        NONE = 0,          // nothing to report
        CONNECTED = 1,     // a new or returning drive
        DISCONNECTED = 2,  // a drive went away
        CHANGED = 3,       // a known drive whose description changed
        EVENT_4 = 4,       // carried only by another process's broadcast
        LOGIN = 5,         // cross-process updates: private-area login,
        LOGOUT = 6,        // logout,
        WP_CLEARED = 7,    // classic write protection cleared,
        WP_SET = 8,        // and set
        // 9 to 17: the arrival that completes a transparent reconnection of
        // that kind.
        RECONNECT_FIRST = 9,
        RECONNECT_LAST = 17,
        FIRST = 1,
        LAST = 17
    };
};

}  // namespace vorn
