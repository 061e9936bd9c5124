#include "SehGuard.h"

#include <intrin.h>

namespace vorn {
namespace implementation {

namespace {

// An exception registration record as the 32-bit system walks them from fs:[0],
// followed by what the handler needs to get back to the registering frame.
struct SehFrame {
    SehFrame* previous;
    void* handler;
    DWORD code;
    void* resume[5];  // __builtin_setjmp buffer
};

static_assert(sizeof(void*) == 4, "frame-based exception registration is 32-bit only");

EXCEPTION_DISPOSITION __cdecl frameHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*, void*) {
    SehFrame* frame = static_cast<SehFrame*>(establisher);
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        record->ExceptionCode != frame->code) {
        return ExceptionContinueSearch;
    }
    // Back to the registering frame; it unlinks every record above its own.
    __builtin_longjmp(frame->resume, 1);
}

SehFrame* currentFrame() {
    return reinterpret_cast<SehFrame*>(__readfsdword(0));
}
void setCurrentFrame(SehFrame* frame) {
    __writefsdword(0, reinterpret_cast<DWORD>(frame));
}

}  // namespace

__attribute__((noinline)) bool callCatchingSystemException(DWORD code, void (*fn)(void*), void* arg) {
    SehFrame frame;
    SehFrame* self = &frame;
    self->previous = currentFrame();
    self->handler = reinterpret_cast<void*>(&frameHandler);
    self->code = code;
    // The system reads the record through fs:[0]: it must be in memory now.
    __asm__ __volatile__("" : : "r"(self) : "memory");
    setCurrentFrame(self);
    if (__builtin_setjmp(self->resume) != 0) {
        setCurrentFrame(self->previous);
        return false;
    }
    try {
        fn(arg);
    } catch (...) {
        setCurrentFrame(self->previous);
        throw;
    }
    setCurrentFrame(self->previous);
    return true;
}

}  // namespace implementation
}  // namespace vorn
