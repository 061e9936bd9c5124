/*
 * Runs a heap-built functor on its new thread and destroys it there, so the starter must not touch
 * or delete it once the thread runs.
 */
#include "MethodFunctor.h"

#include "LogHandler.h"

namespace vorn {

DWORD WINAPI threadStartRoutine(LPVOID parameter) {
    CFunctionCallWrapper* functor = static_cast<CFunctionCallWrapper*>(parameter);
    if (functor == nullptr) return 0;
    DWORD code = 0;
    try {
        functor->invoke();
    } catch (...) {
        // No exception leaves the SDK's threads.
        VEX_LOG_ERROR("threadStartRoutine - the call raised an exception");
        code = 1;
    }
    delete functor;
    return code;
}

}  // namespace vorn
