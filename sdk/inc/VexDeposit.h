#pragma once
// The public wrapper of a classic drive's private partition: the "Deposit
// API", the "Deposit Extension API" (password change) and the "Twin API"
// (failed attempts). With the SDK's GUI flag set configure runs on a worker
// thread while the caller's thread waits.

#include "DepositConfig.h"
#include "Status.h"
#include "UFD.h"

namespace vex {
class CDepositImpl;
class CDepositExtImpl;
class CTwinImpl;
}  // namespace vex

namespace vorn {

class CProgressCallback;

// Failed login attempts: so far, and the drive's maximum.
struct CVexNOA {
    unsigned long current;
    unsigned long maximum;
};

class CVexDeposit {
public:
    enum { MAX_PASSWORD = 16 };

    CVexDeposit() : m_pDeposit(nullptr), m_pExtension(nullptr), m_pTwin(nullptr) {}
    explicit CVexDeposit(CUFDImpl* device);
    explicit CVexDeposit(const CUFD& drive);
    void reset();

    bool isEmpty() const { return m_pDeposit == nullptr; }

    // Every operation: 501 without the service it needs, else its status.
    // The hint into a buffer of at least 33 characters.
    STATUS getHint(wchar_t* hint);
    STATUS setHint(const wchar_t* hint);
    STATUS getCapacity(unsigned long long& publicSize, unsigned long long& privateSize);
    STATUS getMinSize(unsigned long long& size);
    STATUS isLoggedIn(bool& loggedIn);
    STATUS isSecured(bool& secured);
    // The private size the drive would make of a wanted size.
    STATUS getFixFormatSize(unsigned long long size, unsigned long long& fixed);
    // Creates, resizes or (size 0) removes the private partition and formats
    // both areas; options: non-zero locks and dismounts the volumes first.
    STATUS configure(const CDepositConfig& config, CProgressCallback* progress, unsigned long options);
    STATUS changePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* hint);
    // 100 for no password or one of more than 16 characters, before anything
    // is sent; options: non-zero locks and dismounts the volumes first.
    STATUS login(const wchar_t* password, unsigned long options);
    STATUS logout(unsigned long options);
    STATUS getNOA(CVexNOA& attempts);

private:
    vex::CDepositImpl* m_pDeposit;       // not owned
    vex::CDepositExtImpl* m_pExtension;  // not owned
    vex::CTwinImpl* m_pTwin;             // not owned
};

}  // namespace vorn
