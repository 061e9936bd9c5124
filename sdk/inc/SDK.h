#pragma once
// Start and stop of the SDK. Each init that returns 0 is paired with one fini.

#include "Status.h"

namespace vorn {

class SDK {
public:
    // Bits of the SDK flags word.
    enum {
        // The caller's thread runs a window message queue: long operations run
        // asynchronously and are awaited. Set by init when the process has no
        // standard input.
        E_SDK_FLAG_MESSAGE_QUEUE = 0x400,
        // Force non-administrator mode.
        E_SDK_FLAG_NON_ADMIN = 0x800
    };

    // Checks the platform (111 unsupported system, 112 USB storage driver too
    // old), counts the reference, stores the flags and sets up logging;
    // levelMask 0 means the default mask. The first reference creates the
    // SDK's singletons.
    static STATUS init(unsigned int flags, unsigned int levelMask);
    // Releases one reference; the last release drops the device state.
    static void fini();
    static const wchar_t* GetVersionString();
    // The SDK flags word.
    static unsigned int& GetGlobals();
};

}  // namespace vorn
