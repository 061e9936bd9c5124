#pragma once
// The classic wrappers' copy of a password: at most 16 characters in a
// zero-filled buffer of 17, wiped when it goes.

#include "SecureWipe.h"
#include "Status.h"

#include <cwchar>

namespace vorn {

class CVexPassword {
public:
    enum { MAX_LENGTH = 16 };

    explicit CVexPassword(const wchar_t* password) : m_text(), m_status(kStatusWrongParameters) {
        if (password == nullptr) return;
        for (int i = 0; i <= MAX_LENGTH; ++i) {
            if (password[i] == 0) {
                std::wmemcpy(m_text, password, i);
                m_status = kStatusOk;
                return;
            }
        }
    }
    ~CVexPassword() { secureWipe(m_text, sizeof m_text); }
    CVexPassword(const CVexPassword&) = delete;
    CVexPassword& operator=(const CVexPassword&) = delete;

    // 0, or 100 for no password or one of more than 16 characters.
    STATUS getStatus() const { return m_status; }
    const wchar_t* get() const { return m_text; }

private:
    wchar_t m_text[MAX_LENGTH + 1];
    STATUS m_status;
};

}  // namespace vorn
