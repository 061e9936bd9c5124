/*
 * Exercises the domain description as a value type whose copies share one body until one of them
 * is changed, then the list that holds such values, and last the lookup of a domain index from a
 * mount point. The value 0xFF stands for an unknown place throughout. Out-of-range access to the
 * list does not throw but gives a common entry that carries an error status. The lookup writes its
 * result into the address, so later calls answer from there.
 */
#include "DomainCfg.h"

#include "DeviceParams.h"
#include "UFDImpl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vorn::CDomainAddress;
using vorn::CDomainCfg;
using vorn::CDomainCfgList;

TEST(DomainCfg, NewValueHasTheGivenFieldsAndUnknownPlace) {
    // The size needs more than 32 bits, so a narrower field anywhere on its way would show.
    CDomainCfg cfg(2, 0x123456789ull, 0x0009);
    EXPECT_EQ(2u, cfg.getType());
    EXPECT_EQ(0x123456789ull, cfg.getSize());
    EXPECT_EQ(0x0009, cfg.getFlags());
    EXPECT_EQ(0xFF, cfg.getLun());
    EXPECT_EQ(0xFF, cfg.getDrive());
    EXPECT_EQ(vorn::kStatusOk, cfg.getStatus());
    EXPECT_STREQ(L"", cfg.getName());
}

TEST(DomainCfg, CopiesShareUntilOneChanges) {
    CDomainCfg original(2, 1000, 0);
    CDomainCfg copy(original);
    CDomainCfg assigned(3, 5, 1);
    // The assignment gives up the body made from (3, 5, 1) and takes a share in the original's.
    assigned = original;
    EXPECT_TRUE(copy.sharesBodyWith(original));
    EXPECT_TRUE(assigned.sharesBodyWith(original));

    // The first change gives the copy a body of its own. The original and the other sharer have to
    // stay together and keep 1000.
    copy.setSize(4096);
    EXPECT_FALSE(copy.sharesBodyWith(original));
    EXPECT_TRUE(assigned.sharesBodyWith(original));
    EXPECT_EQ(1000u, original.getSize());
    EXPECT_EQ(4096u, copy.getSize());

    assigned.addFlags(0x0008);
    // Flags are added by OR, so 0x0008 and 0x0001 give 0x0009. The original still has 0, since the
    // first addition already separated the two.
    assigned.addFlags(0x0001);
    EXPECT_EQ(0x0009, assigned.getFlags());
    EXPECT_EQ(0, original.getFlags());

    assigned.setType(3);
    EXPECT_EQ(3u, assigned.getType());
    EXPECT_EQ(2u, original.getType());
}

TEST(DomainCfg, SelfAssignmentAndAssignmentOfTheSameBodyKeepTheValue) {
    CDomainCfg cfg(2, 77, 0);
    CDomainCfg same(cfg);
    // Source and target share a body here, first as one object and then as two. An assignment that
    // released its old body before taking the new one could destroy the very value it is about to
    // keep.
    cfg = cfg;
    cfg = same;
    EXPECT_EQ(77u, cfg.getSize());
    EXPECT_TRUE(cfg.sharesBodyWith(same));
    {
        // Renaming separates this copy, and its destruction at the end of the block must release
        // only its own body, not the one the other two still use.
        CDomainCfg scoped(cfg);
        scoped.setName(L"E:\\");
    }
    EXPECT_EQ(77u, same.getSize());
    EXPECT_STREQ(L"", same.getName());
}

TEST(DomainCfg, DriveAndNameGoIntoTheAddress) {
    CDomainCfg cfg(2, 0, 0);
    cfg.setDrive(3);
    cfg.setName(L"G:\\");
    CDomainAddress address;
    // Starting with an index and a letter that differ from the expected ones proves that both
    // fields are overwritten.
    address.domainIndex = 0xFF;
    address.mountPoint[0] = L'X';
    cfg.getDriveAndName(&address);
    EXPECT_EQ(3, address.domainIndex);
    EXPECT_STREQ(L"G:\\", address.mountPoint);
}

TEST(DomainCfg, LongNamesStopAtTheMountPointLength) {
    const std::wstring longName(300, L'n');
    CDomainCfg cfg(2, 0, 0);
    cfg.setName(longName.c_str());
    // Of the 300 characters 256 are kept, and the address has room for the same number, so the
    // second copy loses nothing more.
    EXPECT_EQ(std::wstring(256, L'n'), cfg.getName());
    CDomainAddress address;
    cfg.getDriveAndName(&address);
    EXPECT_EQ(std::wstring(256, L'n'), address.mountPoint);
}

TEST(DomainCfgList, AtEraseAndTheInvalidEntry) {
    CDomainCfgList list;
    CDomainCfg data(2, 100, 0);
    CDomainCfg cd(3, 200, 8);
    list.push_back(data);
    list.push_back(cd);
    ASSERT_EQ(2u, list.size());
    // The list stores a value that still shares its body, so adding an entry does not duplicate
    // its contents.
    EXPECT_TRUE(list.at(0).sharesBodyWith(data));
    EXPECT_EQ(200u, list.at(1).getSize());

    CDomainCfg& past = list.at(2);
    EXPECT_EQ(vorn::kStatusIllegalDomainAddress, past.getStatus());
    EXPECT_EQ(0u, past.getType());
    EXPECT_EQ(0u, past.getSize());
    EXPECT_EQ(0, past.getFlags());
    // One entry for every such call, its status set again each time.
    past.setStatus(vorn::kStatusOk);
    // A caller that keeps this reference sees its changes undone by the next out-of-range call, so
    // it must not be used to store anything.
    EXPECT_EQ(&past, &list.at(99));
    EXPECT_EQ(vorn::kStatusIllegalDomainAddress, past.getStatus());

    EXPECT_FALSE(list.erase(2));
    EXPECT_EQ(2u, list.size());
    // Erasing moves the later entries down: the one of type 3 goes from index 1 to 0.
    EXPECT_TRUE(list.erase(0));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(3u, list.at(0).getType());
    list.clear();
    EXPECT_EQ(0u, list.size());
    // The entries given to the list keep their values.
    EXPECT_EQ(100u, data.getSize());
}

// A drive with letters E and G, E mapped to domain 1.
class ResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::CDeviceParams params;
        // Bit 0 stands for A, so bits 4 and 6 are E and G. Only E gets a mapping below, which
        // leaves G as a letter the drive owns but cannot resolve.
        params.setDriveLetters((1u << 4) | (1u << 6));
        m_device.reset(new vorn::CUFDImpl(params));
        m_device->addMountPoint(L'E', 1);
    }
    static CDomainAddress address(unsigned char index, const wchar_t* mountPoint) {
        CDomainAddress a;
        a.domainIndex = index;
        wcsncpy(a.mountPoint, mountPoint, CDomainAddress::MOUNT_POINT_LEN);
        // wcsncpy writes no terminator when the text fills the whole length.
        a.mountPoint[CDomainAddress::MOUNT_POINT_LEN] = L'\0';
        return a;
    }
    std::unique_ptr<vorn::CUFDImpl> m_device;
};

TEST_F(ResolveTest, Cases) {
    struct Case {
        unsigned char index;
        const wchar_t* mountPoint;
        unsigned char expected;
    } cases[] = {
        {2, L"", 2},            // known index unchanged
        {0xFF, L"E:\\", 1},     // a letter of the drive
        {0xFF, L"e:\\", 1},     // either case
        {0xFF, L"G:\\", 0xFF},  // a letter of the drive that is not mapped
        {0xFF, L"F:\\", 0xFF},  // not a letter of the drive
        {0xFF, L"", 0xFF},      // no mount point
        {0xFF, L"\\\\?\\Volume", 0xFF},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh address, because the call stores the index it finds. The two
        // checks below make sure that the returned and the stored index agree.
        CDomainAddress a = address(c.index, c.mountPoint);
        EXPECT_EQ(c.expected, vorn::resolveDomainIndex(&a, m_device.get())) << c.mountPoint;
        EXPECT_EQ(c.expected, a.domainIndex) << c.mountPoint;
    }
}

TEST_F(ResolveTest, ResolvedIndexIsKeptForLaterCalls) {
    CDomainAddress a = address(0xFF, L"E:\\");
    ASSERT_EQ(1, vorn::resolveDomainIndex(&a, m_device.get()));
    // Later calls answer the stored index, whatever the mount point says now.
    a.mountPoint[0] = L'Q';
    EXPECT_EQ(1, vorn::resolveDomainIndex(&a, m_device.get()));
    // A null address is accepted and gives the unknown index.
    EXPECT_EQ(0xFF, vorn::resolveDomainIndex(nullptr, m_device.get()));
}

}  // namespace
