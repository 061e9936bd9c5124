#pragma once
// The classic drive's cookie service ("Cookie API"): the cookie store of the
// drive's hidden area under the "__VEX_SDK_COOKIE_IMPL_LOCK__" mutex, and
// 48-byte tokens under a 32-bit id, each in an indexed chunk of its own,
// encrypted (AES-128, ECB) under a key derived from the drive's serial
// number. The derivation is fixed so that every host finds the same key: it
// obfuscates the stored token, it does not protect it from whoever can read
// the hidden area.

#include "CookieImpl.h"

namespace vex {

class CCookieImplVex : public vorn::CCookieImpl {
public:
    enum { TOKEN_SIZE = 48, KEY_SIZE = 16 };
    static const wchar_t* const kLockPrefix;  // "__VEX_SDK_COOKIE_IMPL_LOCK__"

    explicit CCookieImplVex(unsigned short version = 0);
    CCookieImplVex(const CCookieImplVex& other) = default;

    vorn::CVEXAPI* clone() const override;

    // 501 below firmware 3.0, else the unchecked form.
    virtual vorn::STATUS storeTokenChecked(const unsigned char* token, unsigned int id);
    virtual vorn::STATUS verifyTokenChecked(const unsigned char* token, unsigned int id);
    // Turns the id's chunk into free space and clears its index entry; the
    // final flush's status, also when nothing was stored under the id.
    virtual vorn::STATUS deleteToken(unsigned int id);
    // Stores (or replaces) the token under the id: 100 without a token, 400
    // when the hidden area is full, else the chunk write's status.
    virtual vorn::STATUS storeToken(const unsigned char* token, unsigned int id);
    // 0 equal, 201 different, 401 no token under the id, 100 without a token.
    virtual vorn::STATUS verifyToken(const unsigned char* token, unsigned int id);

    // The token key of a serial number: MD5 over its UTF-16LE characters
    // (no terminator).
    static void deriveTokenKey(const std::wstring& serialNumber, unsigned char key[KEY_SIZE]);

private:
    template <class Body>
    vorn::STATUS tokenTransaction(Body body);
    bool belowFirmware30() const;
};

}  // namespace vex
