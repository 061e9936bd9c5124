/*
 * Keeps the settings for a private partition: password, hint, size and two labels. CDepositConfig
 * owns the storage; the password sits in a heap buffer that grows on demand, the other texts in
 * fixed arrays that cut what does not fit. CPrivateAreaConfig forwards to one removable-type
 * config that it owns, and if that could not be allocated its setters do nothing and its getters
 * return null or 0.
 */
#include "DepositConfig.h"

#include "LogHandler.h"
#include "SecureWipe.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace vorn {

namespace {

wchar_t* newZeroedText(unsigned int capacity) {
    // capacity counts characters without the terminator, hence the extra one here and in each
    // wipe.
    wchar_t* text = new (std::nothrow) wchar_t[capacity + 1];
    if (text != nullptr) wmemset(text, L'\0', capacity + 1);
    return text;
}

}  // namespace

// ---- CDepositConfig

CDepositConfig::CDepositConfig(const wchar_t* szType)
    : m_szPassword(newZeroedText(INITIAL_PASSWORD_LEN)), m_passwordCapacity(0), m_size(0) {
    vex_assert(m_szPassword);
    // Stays 0 when the allocation failed; storePassword then tries again with a buffer of the
    // password's own length.
    if (m_szPassword != nullptr) m_passwordCapacity = INITIAL_PASSWORD_LEN;
    wmemset(m_szType, L'\0', TYPE_LEN + 1);
    wmemset(m_szHint, L'\0', HINT_LEN + 1);
    std::memset(m_privateLabel, 0, sizeof m_privateLabel);
    std::memset(m_publicLabel, 0, sizeof m_publicLabel);
    vex_assert(szType);
    // At most TYPE_LEN characters go into the zeroed TYPE_LEN + 1, so a cut text still ends in a
    // zero.
    if (szType != nullptr) wcsncpy(m_szType, szType, TYPE_LEN);
}

CDepositConfig::~CDepositConfig() {
    wmemset(m_szHint, L'\0', HINT_LEN + 1);
    wmemset(m_szType, L'\0', TYPE_LEN + 1);
    std::memset(m_privateLabel, 0, sizeof m_privateLabel);
    std::memset(m_publicLabel, 0, sizeof m_publicLabel);
    if (m_szPassword != nullptr) {
        secureWipe(m_szPassword, wcharsToBytes(m_passwordCapacity + 1));
        delete[] m_szPassword;
    }
}

void CDepositConfig::storePassword(const wchar_t* password) {
    if (password == nullptr) return;
    const size_t length = wcslen(password);
    // The buffer only grows. With a capacity of 20, a password of 24 characters gets a new buffer
    // and capacity 24, and a later one of 5 stays in it.
    if (m_szPassword == nullptr || length > m_passwordCapacity) {
        wchar_t* grown = newZeroedText(static_cast<unsigned int>(length));
        vex_assert(grown);
        if (m_szPassword != nullptr) {
            // The old password is wiped before its memory goes back to the heap, even if the new
            // allocation failed.
            secureWipe(m_szPassword, wcharsToBytes(m_passwordCapacity + 1));
            delete[] m_szPassword;
        }
        m_szPassword = grown;
        m_passwordCapacity = grown != nullptr ? static_cast<unsigned int>(length) : 0;
        // Without a buffer no password is kept: a shortened one would be wrong.
        if (grown == nullptr) return;
    }
    // Wipes the full capacity, so no tail of a longer password remains; the terminator comes from
    // this too, since wmemcpy copies none.
    secureWipe(m_szPassword, wcharsToBytes(m_passwordCapacity + 1));
    wmemcpy(m_szPassword, password, length);
}

void CDepositConfig::storeHint(const wchar_t* hint) {
    if (hint == nullptr) return;
    wmemset(m_szHint, L'\0', HINT_LEN + 1);
    wcsncpy(m_szHint, hint, HINT_LEN);
}

void CDepositConfig::storePrivateLabel(const char* label) {
    if (label == nullptr) return;
    std::memset(m_privateLabel, 0, sizeof m_privateLabel);
    std::strncpy(m_privateLabel, label, LABEL_LEN);
}

void CDepositConfig::storePublicLabel(const char* label) {
    if (label == nullptr) return;
    std::memset(m_publicLabel, 0, sizeof m_publicLabel);
    std::strncpy(m_publicLabel, label, LABEL_LEN);
}

// ---- CDepositConfigRemovable

CDepositConfigRemovable::CDepositConfigRemovable() : CDepositConfig(L"REMOVABLE") {}

// ---- CPrivateAreaConfig

CPrivateAreaConfig::CPrivateAreaConfig() : m_pImpl(new (std::nothrow) CDepositConfigRemovable) {}

CPrivateAreaConfig::~CPrivateAreaConfig() {
    vex_assert(m_pImpl);
    delete m_pImpl;
}

void CPrivateAreaConfig::setPassword(const wchar_t* password) {
    if (m_pImpl != nullptr) m_pImpl->setPassword(password);
}

void CPrivateAreaConfig::setHint(const wchar_t* hint) {
    if (m_pImpl != nullptr) m_pImpl->setHint(hint);
}

void CPrivateAreaConfig::setSize(unsigned long long size) {
    if (m_pImpl != nullptr) m_pImpl->setSize(size);
}

void CPrivateAreaConfig::setPrivateLabel(const char* label) {
    if (m_pImpl != nullptr) m_pImpl->setPrivateLabel(label);
}

void CPrivateAreaConfig::setPublicLabel(const char* label) {
    if (m_pImpl != nullptr) m_pImpl->setPublicLabel(label);
}

const wchar_t* CPrivateAreaConfig::getPassword() const {
    return m_pImpl != nullptr ? m_pImpl->getPassword() : nullptr;
}

const wchar_t* CPrivateAreaConfig::getHint() const {
    return m_pImpl != nullptr ? m_pImpl->getHint() : nullptr;
}

unsigned long long CPrivateAreaConfig::getSize() const {
    // 0 stands for a missing config as well as for the size a new one starts with.
    return m_pImpl != nullptr ? m_pImpl->getSize() : 0;
}

const char* CPrivateAreaConfig::getPrivateLabel() const {
    return m_pImpl != nullptr ? m_pImpl->getPrivateLabel() : nullptr;
}

const char* CPrivateAreaConfig::getPublicLabel() const {
    return m_pImpl != nullptr ? m_pImpl->getPublicLabel() : nullptr;
}

}  // namespace vorn
