#pragma once
// The public wrapper of a classic drive's utilities ("Utils API"): write
// protection and the drive's reconnection. With the SDK's GUI flag set the
// long operations run on a worker thread while the caller's thread waits.

#include "Status.h"
#include "UFD.h"

namespace vex {
class CUtilsImpl;
}

namespace vorn {

class CVexUtils {
public:
    CVexUtils() : m_pImpl(nullptr) {}
    explicit CVexUtils(CUFDImpl* device);
    explicit CVexUtils(const CUFD& drive);

    bool isEmpty() const { return m_pImpl == nullptr; }

    // 501 without the service.
    STATUS isWriteProtected(bool& on);
    // Switches the protection on (non-zero) or off (0); 1 when it already was
    // as asked; 300 without the service.
    STATUS disableWriteProtection(unsigned char protect, unsigned char unmount);
    // Detach and attach; true when the drive came back. False without the
    // service.
    bool reconnect(bool detach);

private:
    vex::CUtilsImpl* m_pImpl;  // not owned
};

}  // namespace vorn
