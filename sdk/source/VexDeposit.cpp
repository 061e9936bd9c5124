/*
 * Offers the secured area's operations by passing each to one of three services of the drive:
 * deposit, deposit extension or twin. The services are looked up once in the constructor, and a
 * method whose service is absent returns kStatusNotSupported.
 */
#include "VexDeposit.h"

#include "UFDImpl.h"
#include "VexPassword.h"
#include "VexWrapperCall.h"
#include "vex/DepositExtImpl.h"
#include "vex/DepositImpl.h"
#include "vex/TwinImpl.h"

namespace vorn {

// The default constructor runs first, so a null device leaves the pointers as it set them. Each
// lookup stands alone: by the classic table, firmware "2.51" has the deposit service but neither
// the extension, from "3.0" on, nor the twin service, from "4.3" on.
CVexDeposit::CVexDeposit(CUFDImpl* device) : CVexDeposit() {
    if (device == nullptr) return;
    m_pDeposit = dynamic_cast<vex::CDepositImpl*>(device->getService("Deposit API"));
    m_pExtension = dynamic_cast<vex::CDepositExtImpl*>(device->getService("Deposit Extension API"));
    m_pTwin = dynamic_cast<vex::CTwinImpl*>(device->getService("Twin API"));
}

CVexDeposit::CVexDeposit(const CUFD& drive) : CVexDeposit(drive.getImpl()) {}

// Drops the pointers without deleting the services; from then on the methods that need them return
// kStatusNotSupported.
void CVexDeposit::reset() {
    m_pDeposit = nullptr;
    m_pExtension = nullptr;
    m_pTwin = nullptr;
}

STATUS CVexDeposit::getHint(wchar_t* hint) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->getHint(hint);
}

STATUS CVexDeposit::setHint(const wchar_t* hint) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->setHint(hint, false);
}

STATUS CVexDeposit::getCapacity(unsigned long long& publicSize, unsigned long long& privateSize) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->getSizes(publicSize, privateSize);
}

STATUS CVexDeposit::getMinSize(unsigned long long& size) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->getMinSize(size);
}

STATUS CVexDeposit::getFixFormatSize(unsigned long long size, unsigned long long& fixed) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->getClosestSize(size, fixed);
}

STATUS CVexDeposit::configure(const CDepositConfig& config, CProgressCallback* progress, unsigned long options) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    const unsigned char unmount = options != 0 ? 1 : 0;
    // Without a message queue the call blocks in the service itself. With one, the lambda may
    // capture the arguments by reference because runSynchronised waits for the final report before
    // this method returns.
    if (!messageQueueMode()) return m_pDeposit->configure(&config, progress, nullptr, unmount);
    return runSynchronised(
        [&](CStatusCallback* callback) { return m_pDeposit->configureAsync(&config, progress, callback, unmount); });
}

STATUS CVexDeposit::isLoggedIn(bool& loggedIn) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->isLoggedIn(loggedIn);
}

// Secured means here that the deposit exists, not that it is locked; isLoggedIn answers for the
// login.
STATUS CVexDeposit::isSecured(bool& secured) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->exists(secured);
}

STATUS CVexDeposit::changePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* hint) {
    if (m_pExtension == nullptr) return kStatusNotSupported;
    return m_pExtension->changePassword(oldPassword, newPassword, hint);
}

STATUS CVexDeposit::login(const wchar_t* password, unsigned long options) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    // A password of 16 characters is accepted, one of 17 or a null one is refused before the drive
    // is asked. The copy is wiped when this method returns, so the service has the text only for
    // the length of the call.
    const CVexPassword copy(password);
    if (copy.getStatus() != kStatusOk) return copy.getStatus();
    return m_pDeposit->enterSafePartition(copy.get(), options != 0);
}

STATUS CVexDeposit::logout(unsigned long options) {
    if (m_pDeposit == nullptr) return kStatusNotSupported;
    return m_pDeposit->exitSafePartition(options != 0);
}

STATUS CVexDeposit::getNOA(CVexNOA& attempts) {
    if (m_pTwin == nullptr) return kStatusNotSupported;
    // Read into locals first, so that the caller's structure changes only when both counters are
    // valid.
    unsigned long current = 0, maximum = 0;
    const STATUS status = m_pTwin->getNOA(current, maximum);
    if (status != kStatusOk) return status;
    attempts.current = current;
    attempts.maximum = maximum;
    return kStatusOk;
}

}  // namespace vorn
