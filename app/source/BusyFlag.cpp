/*
 * Each access takes the lock through a CSingleLock, which releases it when the method returns.
 */
#include "BusyFlag.h"

void CBusyFlag::Set(BOOL bBusy) {
    CSingleLock lock(&m_lock, TRUE);
    m_bBusy = bBusy;
}

BOOL CBusyFlag::IsBusy() const {
    CSingleLock lock(&m_lock, TRUE);
    return m_bBusy;
}

CBusyFlagScope::CBusyFlagScope(CBusyFlag& flag) : m_flag(flag) {
    m_flag.Set(TRUE);
}

CBusyFlagScope::~CBusyFlagScope() {
    m_flag.Set(FALSE);
}
