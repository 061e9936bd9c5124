/*
 * Hashes a password once at construction and keeps just the digest until destruction wipes it.
 */
#include "PasswordDigest.h"

#include "MD5.h"
#include "SecureWipe.h"

#include <cstring>
#include <cwchar>

namespace vorn {

CPasswordDigest::CPasswordDigest(const wchar_t* password) : m_digest(), m_status(kStatusWrongParameters) {
    if (password == nullptr) return;
    static_assert(sizeof(wchar_t) == 2, "UTF-16 characters");
    // The terminator is counted in, so "ab" gives 2 * (2 + 1) = 6 bytes.
    const unsigned int bytes = static_cast<unsigned int>(2 * (std::wcslen(password) + 1));
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(password), bytes);
    MD5Final(m_digest, &context);
    // The context has buffered password bytes, so it is wiped too.
    secureWipe(&context, sizeof context);
    m_status = kStatusOk;
}

CPasswordDigest::~CPasswordDigest() {
    secureWipe(m_digest, sizeof m_digest);
}

}  // namespace vorn
