#pragma once
// The classic drive's password change of the private partition ("Deposit
// Extension API"), from firmware "3.0".

#include "Status.h"
#include "VEXAPI.h"

namespace vex {

class CDepositExtImpl : public vorn::CVEXAPI {
public:
    CDepositExtImpl();
    vorn::CVEXAPI* clone() const override;

    // Passwords of at most 16 characters, a hint of at most 33 (and 33
    // bytes in 8-bit form). The new password must convert exactly.
    virtual vorn::STATUS changePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* hint);
};

}  // namespace vex
