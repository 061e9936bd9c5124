#pragma once
// The password digest of the smart-drive commands: MD5 of the password's
// UTF-16 little-endian bytes including the terminating zero character (an
// empty password is the digest of two zero bytes). The bytes are wiped when
// the digest goes.

#include "Status.h"

namespace vorn {

class CPasswordDigest {
public:
    enum { SIZE = 16 };

    // password must not be null (the digest is then zero, status 100).
    explicit CPasswordDigest(const wchar_t* password);
    ~CPasswordDigest();
    CPasswordDigest(const CPasswordDigest&) = delete;
    CPasswordDigest& operator=(const CPasswordDigest&) = delete;

    const unsigned char* getDigest() const { return m_digest; }
    STATUS getStatus() const { return m_status; }

private:
    unsigned char m_digest[SIZE];
    STATUS m_status;
};

}  // namespace vorn
