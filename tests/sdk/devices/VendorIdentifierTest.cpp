// The vendor identifier asks the families in order and stops at the first
// that claims the drive or cannot decide now.

#include "DeviceHandle.h"
#include "DeviceTestSupport.h"
#include "SDKUtils.h"
#include "VendorDeviceTraitsANY.h"
#include "VendorDeviceTraitsQ7.h"
#include "VendorDeviceTraitsVEX.h"
#include "VendorIdentifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers a fixed result and records the calls in a shared journal.
class ScriptedTraits : public devtest::FakeTraits {
public:
    ScriptedTraits(const wchar_t* name, int result, std::vector<std::wstring>& journal)
        : m_name(name), m_result(result), m_journal(journal) {}
    int validate(vorn::CDeviceHandle&, vorn::CDeviceParams&, bool isAdmin) override {
        m_journal.push_back(m_name);
        m_admin = isAdmin;
        return m_result;
    }
    const wchar_t* getName() const override { return m_name; }
    bool m_admin = false;

private:
    const wchar_t* m_name;
    int m_result;
    std::vector<std::wstring>& m_journal;
};

class TestIdentifier : public vorn::CVendorIdentifier {
public:
    explicit TestIdentifier(const std::vector<vorn::CVendorDeviceTraits*>& traits) : CVendorIdentifier(traits) {}
};

TEST(VendorIdentifier, FamiliesInOrderUntilOneClaimsOrCannotDecide) {
    struct Case {
        int vex, q7, any;
        int result;
        const wchar_t* asked;  // first letters of the families asked
        int claimer;           // index of the claiming family, -1 none
    };
    const Case cases[] = {
        {0, 0, 0, 0, L"V", 0},                             // the classic family claims: no other is asked
        {1, 0, 0, 0, L"VQ", 1},                            // refused by the classic family, claimed by the smart drive
        {1, 1, 0, 0, L"VQA", 2},                           // any disk
        {1, 1, 1, 1, L"VQA", -1}, {2, 0, 0, 2, L"V", -1},  // not now: the later families are not asked
        {1, 2, 0, 2, L"VQ", -1},  {1, 1, 7, 7, L"VQA", -1},  // another refusal value is returned as it is
        {3, 0, 0, 0, L"VQ", 1},                              // a value other than 0 and 2 goes on
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> journal;
        ScriptedTraits* vex = new ScriptedTraits(L"V", c.vex, journal);
        ScriptedTraits* q7 = new ScriptedTraits(L"Q", c.q7, journal);
        ScriptedTraits* any = new ScriptedTraits(L"A", c.any, journal);
        TestIdentifier identifier({vex, q7, any});
        vorn::CDeviceParams params = devtest::record(L"ID-ORDER", 1u << 4);
        params.setTraits(nullptr);
        vorn::CDeviceHandle handle(&params);
        EXPECT_EQ(c.result, identifier.identify(handle, params)) << c.asked;
        std::wstring asked;
        for (const std::wstring& name : journal) asked += name;
        EXPECT_EQ(c.asked, asked);
        vorn::CVendorDeviceTraits* families[] = {vex, q7, any};
        EXPECT_EQ(c.claimer >= 0 ? families[c.claimer] : nullptr, params.traits()) << c.asked;
        EXPECT_EQ(vorn::CSDKUtils::isAdmin(), vex->m_admin);
    }
}

TEST(VendorIdentifier, EmptyListClaimsNothing) {
    TestIdentifier identifier({});
    vorn::CDeviceParams params = devtest::record(L"ID-EMPTY", 1u << 4);
    vorn::CDeviceHandle handle(&params);
    EXPECT_EQ(1, identifier.identify(handle, params));
}

TEST(VendorIdentifier, TheSDKsIdentifierHoldsTheThreeFamiliesInOrder) {
    vorn::CVendorIdentifier identifier;
    ASSERT_EQ(3u, identifier.traitsList().size());
    EXPECT_STREQ(L"VEX", identifier.traitsList()[0]->getName());
    EXPECT_STREQ(L"Q7", identifier.traitsList()[1]->getName());
    EXPECT_STREQ(L"ANY Device", identifier.traitsList()[2]->getName());
    EXPECT_NE(nullptr, dynamic_cast<vorn::CVendorDeviceTraitsVEX*>(identifier.traitsList()[0]));
    EXPECT_NE(nullptr, dynamic_cast<vorn::CVendorDeviceTraitsQ7*>(identifier.traitsList()[1]));
    EXPECT_NE(nullptr, dynamic_cast<vorn::CVendorDeviceTraitsANY*>(identifier.traitsList()[2]));
}

}  // namespace
