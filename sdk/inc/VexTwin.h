#pragma once
// The public wrapper of a classic drive's twin service ("Twin API"): the
// trust between a host and the drive's private partition.

#include "Status.h"
#include "UFD.h"

namespace vex {
class CTwinImpl;
}

namespace vorn {

class CVexTwin {
public:
    enum { MAX_PASSWORD = 16, PC_ID_SIZE = 14, TWIN_ID_SIZE = 64 };

    CVexTwin() : m_pImpl(nullptr) {}
    explicit CVexTwin(CUFDImpl* device);
    explicit CVexTwin(const CUFD& drive);

    bool isEmpty() const { return m_pImpl == nullptr; }

    // The drive's 64-byte twin id for this host's PC id (14 bytes), given the
    // private partition's password: 100 for no password or one of more than
    // 16 characters, before anything is sent; 501 without the service.
    STATUS createTrust(const wchar_t* password, const unsigned char* pcId, unsigned char* twinId);
    // Opens the private partition with the twin id; 501 without the service.
    STATUS trustLogin(const unsigned char* pcId, const unsigned char* twinId);

private:
    vex::CTwinImpl* m_pImpl;  // not owned
};

}  // namespace vorn
