// Registration of the smart-drive services built so far, by the drive's
// discovery table: which class each listed type gets, with which version,
// and utilities and direct communication added when the table does not
// list them.

#include "Q7ServiceTestSupport.h"

#include "q7/CDServiceImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/CookieImplQ7.h"
#include "q7/CryptoImpl.h"
#include "q7/DirectCommunicationImpl.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/SecureSessionImplU.h"
#include "q7/ServiceDiscoveryImpl.h"
#include "q7/TrustedImpl.h"
#include "q7/UserServiceImpl.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace vorn;
using q7test::kId;
using q7test::serviceRecord;

namespace {

class RegistrationTest : public q7test::Q7ServiceTest {};

// The version counts only when a class is given; for null the test stops after finding no service.
struct Expected {
    unsigned short type;
    const std::type_info* cls;  // null: not registered
    unsigned short version;
};

TEST_F(RegistrationTest, EachListedTypeGetsItsClassWithItsVersion) {
    // Among other things the table pins how the cookie version picks the class: 0 and 1 give the
    // V1 class, 2 and 3 the V2 class, and 4 gives no service at all.
    struct Case {
        const char* what;
        std::vector<sim::ServiceRecord> records;
        std::vector<Expected> expected;
        // Counts the whole registration, including services the expected list does not name. In
        // the first case types 4, 14 and 19 come from the table, 16 gives nothing, and 3, 20 and
        // 50 are added, which makes 6.
        size_t count;
    } cases[] = {
        {"no 20 or 50; type 16; crypto 1",
         {serviceRecord(4, 2), serviceRecord(14, 3), serviceRecord(16, 1), serviceRecord(19, 1)},
         {{3, &typeid(q7::CServiceDiscoveryImpl), 1},
          {4, &typeid(q7::CConfigServiceImpl), 2},
          {14, &typeid(q7::CTrustedImpl), 3},
          {16, nullptr, 0},
          {19, &typeid(q7::CCryptoImplJ1), 1},
          {20, &typeid(q7::CUtilsImpl), 1},
          {50, &typeid(q7::CDirectCommunicationImpl), 0}},
         6},
        {"crypto 2, session, 50 listed",
         {serviceRecord(10, 1), serviceRecord(19, 2), serviceRecord(50, 4)},
         {{10, &typeid(q7::CSecureSessionServiceImpl), 1},
          {19, &typeid(q7::CCryptoImpl), 2},
          {50, &typeid(q7::CDirectCommunicationImpl), 4},
          {20, &typeid(q7::CUtilsImpl), 1},
          {4, nullptr, 0},
          {14, nullptr, 0}},
         5},
        {"unknown types 33 and 7 kept with their versions; 16 never",
         {serviceRecord(33, 2), serviceRecord(16, 1), serviceRecord(7, 5), serviceRecord(20, 3)},
         {{33, &typeid(q7::CUserServiceImpl), 2},
          {7, &typeid(q7::CUserServiceImpl), 5},
          {16, nullptr, 0},
          {20, &typeid(q7::CUtilsImpl), 3},
          {50, &typeid(q7::CDirectCommunicationImpl), 0}},
         5},
        {"cookie 1, CD, private area",
         {serviceRecord(8, 1), serviceRecord(6, 2), serviceRecord(12, 1)},
         {{8, &typeid(q7::CCookieImplQ7V1), 1},
          {6, &typeid(q7::CCDServiceImpl), 2},
          {12, &typeid(q7::CPrivateAreaImpl), 1},
          {20, &typeid(q7::CUtilsImpl), 1},
          {50, &typeid(q7::CDirectCommunicationImpl), 0}},
         6},
        {"cookie 3", {serviceRecord(8, 3)}, {{8, &typeid(q7::CCookieImplQ7V2), 3}}, 4},
        {"cookie 4: no cookie service", {serviceRecord(8, 4)}, {{8, nullptr, 0}, {20, &typeid(q7::CUtilsImpl), 1}}, 3},
        {"cookie 0", {serviceRecord(8, 0)}, {{8, &typeid(q7::CCookieImplQ7V1), 0}}, 4},
        {"cookie 2", {serviceRecord(8, 2)}, {{8, &typeid(q7::CCookieImplQ7V2), 2}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ServiceTable table;
        table.records = c.records;
        // Every case reuses the same plugged drive: the table is overwritten and a new drive
        // object registers its services from it.
        std::unique_ptr<CUFDImpl> d = driveWithTable(table);
        // An exact count also catches a service registered by mistake, which the per-type checks
        // below would miss.
        EXPECT_EQ(d->apis().size(), c.count);
        for (const Expected& e : c.expected) {
            SCOPED_TRACE(e.type);
            CVEXAPI* api = d->getService(CServiceImpl::makeServiceName(e.type));
            if (e.cls == nullptr) {
                EXPECT_EQ(api, nullptr);
                continue;
            }
            // The checks below dereference the pointer, so a missing service has to end the test
            // here.
            ASSERT_NE(api, nullptr);
            // typeid compares the exact class of the object. A dynamic_cast would also accept a
            // derived class and could not tell such variants apart.
            EXPECT_EQ(typeid(*api), *e.cls);
            EXPECT_EQ(api->getData(), d.get());
            // No case expects 0xFFFF, so a call that leaves the value untouched is noticed, even
            // where version 0 is expected.
            unsigned short version = 0xFFFF;
            ASSERT_NE(dynamic_cast<CServiceImpl*>(api), nullptr);
            EXPECT_EQ(dynamic_cast<CServiceImpl*>(api)->getServiceVersion(version), kStatusOk);
            EXPECT_EQ(version, e.version);
            // One class serves several unknown types, such as 33 and 7, so the class alone does
            // not prove that the object belongs to the type asked for.
            if (const q7::CUserServiceImpl* user = dynamic_cast<const q7::CUserServiceImpl*>(api)) {
                EXPECT_EQ(user->getServiceType(), e.type);
            }
        }
    }
    // Found under the type's interface name.
    EXPECT_EQ(CServiceImpl::makeServiceName(33), "Service ID = 0x21");
}

}  // namespace
