#pragma once
// Event over a system event object.

#include "HandleHolder.h"

namespace vorn {

class CEvent {
public:
    // An event that cannot be created holds no handle; set, reset and the
    // waits then return false.
    CEvent(bool manualReset, bool initialState, const wchar_t* name = nullptr);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool set();
    bool reset();
    // True only when the event was signalled within the time-out.
    bool wait(DWORD timeoutMs);
    bool waitForever();

    bool isValid() const { return m_holder != nullptr; }
    // The system handle (null without one), for waits on several objects.
    HANDLE getHandle() const { return m_holder ? m_holder->get() : nullptr; }

private:
    CHandleHolder* m_holder;  // owned, null without a system object
};

}  // namespace vorn
