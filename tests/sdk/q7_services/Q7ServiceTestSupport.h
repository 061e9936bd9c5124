#pragma once
// Helpers of the smart-drive service tests: the default smart drive (a data
// domain 0 and a CD domain 1) with an optional private area whose password
// digest and trusted hosts the drive keeps in its firmware state, and the
// services the drive object registered.

#include "SessionTestSupport.h"

#include "DomainCfg.h"
#include "ServiceImpl.h"
#include "sim/ServiceTable.h"
#include "sim/SmartState.h"

#include <memory>
#include <string>

namespace q7test {

using sstest::Bytes;

extern const wchar_t kId[];

class Q7ServiceTest : public sstest::SessionTest {
protected:
    // Gives domain 0 a private area of `sectors` whose password digest is
    // `digest`, with a maximum of `maxAttempts` failed attempts.
    void configureArea(const Bytes& digest, uint32_t sectors = 8192, uint32_t maxAttempts = 10);
    sim::SmartState smartState() const;
    // The default smart drive (plugged when it is not yet) with this service
    // table, and its drive object.
    std::unique_ptr<vorn::CUFDImpl> driveWithTable(const sim::ServiceTable& table);
    // A new drive object of the plugged drive (registration runs again).
    std::unique_ptr<vorn::CUFDImpl> makeDevice();
    void setSmartState(const sim::SmartState& state);
    // The opcodes the drive received since the log was cleared.
    std::vector<int> sent() const { return vendorOpcodes(kId); }

    template <class T>
    static T* service(vorn::CUFDImpl* drive, unsigned short type) {
        return drive == nullptr ? nullptr
                                : dynamic_cast<T*>(drive->getService(vorn::CServiceImpl::makeServiceName(type)));
    }
};

vorn::CDomainAddress addressOf(unsigned char index);
Bytes concat(const Bytes& a, const Bytes& b);
sim::ServiceRecord serviceRecord(uint16_t type, uint16_t version, const Bytes& fields = Bytes());
// AES-128 ECB decryption of whole blocks (the inverse of aesEcbEncrypt).
Bytes aesEcbDecrypt(const Bytes& key16, const Bytes& data);
Bytes sessionKey16(const sim::SessionState& state);

}  // namespace q7test
