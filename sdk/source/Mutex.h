#pragma once
// Named system-wide mutex that coordinates SDK processes.

#include "HandleHolder.h"

namespace vorn {

class CMutex {
public:
    // Name used when none is given.
    static const wchar_t* const kDefaultName;  // "___VEX_MUTEX_DEFAULT_NAME"

    // Creates or opens the mutex of that name (not owned). A null or empty
    // name means the default name.
    explicit CMutex(const wchar_t* name = nullptr);
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Waits without a time-out. 0 when acquired, also when the previous owner
    // ended without releasing it (abandoned); otherwise -1 with errno set to
    // the system error.
    int lock();
    // 0 when released; otherwise -1 with errno set to the system error.
    int unlock();

    // False when the system object could not be created.
    bool isValid() const { return m_holder != nullptr; }

private:
    CHandleHolder* m_holder;  // owned, null without a system object
};

}  // namespace vorn
