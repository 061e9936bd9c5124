#pragma once
// What the classic-family wrappers share: the SDK's GUI flag and the call of
// an asynchronous operation awaited with a synchroniser.

#include "SDK.h"
#include "Status.h"
#include "StatusCallbackSynchronizer.h"

namespace vorn {

// The caller's thread runs a message queue: long operations run on a worker
// and are awaited.
inline bool messageQueueMode() {
    return (SDK::GetGlobals() & SDK::E_SDK_FLAG_MESSAGE_QUEUE) != 0;
}

// Starts the operation with a synchroniser as its status callback and waits
// for its report; a start that fails is returned at once, without a wait.
template <class Start>
STATUS runSynchronised(Start start) {
    CStatusCallbackSynchronizer synchronizer;
    const STATUS started = start(&synchronizer);
    if (started != kStatusOk) return started;
    return synchronizer.wait();
}

}  // namespace vorn
