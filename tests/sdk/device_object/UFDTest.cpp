// The drive handle: empty-handle answers, equality and the buffer convention.

#include "UFD.h"

#include "TestTraits.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

using vorn::CDeviceParams;
using vorn::CUFD;
using vorn::CUFDImpl;

// Two calls give equal but separate records. Vendor and product carry trailing spaces that the
// queries drop: "VEND" plus four spaces comes back as "VEND" with length 5, terminator included.
CDeviceParams drive() {
    CDeviceParams params;
    params.setSerialNumber(L"AA00112233445566");
    params.setVendor(L"VEND    ");
    params.setProduct(L"Secure Drive    ");
    params.setVersion(vorn::CVersion(L"4.30"));
    // Bit n stands for the letter n places after A, so bit 4 is E and reads back as "E:\".
    params.setDriveLetters(1u << 4);
    params.setStatus(0);
    return params;
}

TEST(UFD, EveryQueryOfAnEmptyHandleAnswers300AndTouchesNothing) {
    const CUFD empty;
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    typedef vorn::STATUS (CUFD::*Query)(wchar_t*, unsigned int&) const;
    const Query queries[] = {&CUFD::getDeviceId, &CUFD::getVersion, &CUFD::getDriveLetters, &CUFD::getProductName,
                             &CUFD::getVendorName};
    for (Query query : queries) {
        unsigned int length = 4;
        EXPECT_EQ(300, (empty.*query)(buffer, length));
        EXPECT_EQ(4u, length);
        // With a null buffer and length 0 a held drive would answer 100; the 300 here shows that
        // emptiness is checked before the arguments.
        length = 0;
        EXPECT_EQ(300, (empty.*query)(nullptr, length));
        EXPECT_EQ(0u, length);
    }
    EXPECT_EQ(L'#', buffer[0]);
    EXPECT_EQ(300, empty.getStatus());
}

// Both objects are built from equal records, yet a and b differ: equality goes by the object held,
// not by serial number. Two empty handles are equal.
TEST(UFD, HandlesCompareByTheDriveTheyHold) {
    CUFDImpl first(drive());
    CUFDImpl second(drive());
    CUFD a(&first), b(&second);
    CUFD copy(a);
    CUFD assigned;
    assigned = a;
    EXPECT_TRUE(copy == a);
    EXPECT_TRUE(assigned == a);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(CUFD() == CUFD());
    EXPECT_FALSE(CUFD() == a);
    assigned.reset();
    EXPECT_TRUE(assigned == CUFD());
    assigned.setImpl(&second);
    EXPECT_TRUE(assigned == b);
}

TEST(UFD, QueriesForwardToTheDrive) {
    CUFDImpl device(drive());
    const CUFD handle(&device);
    EXPECT_EQ(0, handle.getStatus());

    wchar_t buffer[32];
    unsigned int length = 32;
    EXPECT_EQ(0, handle.getDeviceId(buffer, length));
    EXPECT_STREQ(L"AA00112233445566", buffer);
    EXPECT_EQ(17u, length);
    // The length is capacity on entry and size on return, so it is set again after the previous
    // query left 17 in it.
    length = 32;
    EXPECT_EQ(0, handle.getVersion(buffer, length));
    EXPECT_STREQ(L"4.300", buffer);
    length = 32;
    EXPECT_EQ(0, handle.getDriveLetters(buffer, length));
    // Two more than the three characters of "E:\", whereas the other lengths checked here count a
    // single terminator.
    EXPECT_EQ(5u, length);
    EXPECT_STREQ(L"E:\\", buffer);
    length = 32;
    EXPECT_EQ(0, handle.getProductName(buffer, length));
    EXPECT_STREQ(L"Secure Drive", buffer);
    EXPECT_EQ(13u, length);
}

TEST(UFD, VendorNameFollowsTheBufferConvention) {
    CUFDImpl device(drive());
    const CUFD handle(&device);
    wchar_t buffer[8];
    std::wmemset(buffer, L'#', 8);
    // Five are needed for "VEND" and its terminator, so 3 yields 500, writes the needed size into
    // length and leaves the buffer alone. The retry passes that 5 unchanged, and the exact size is
    // enough.
    unsigned int length = 3;
    EXPECT_EQ(500, handle.getVendorName(buffer, length));
    EXPECT_EQ(5u, length);
    EXPECT_EQ(L'#', buffer[0]);
    EXPECT_EQ(0, handle.getVendorName(buffer, length));
    EXPECT_STREQ(L"VEND", buffer);
    EXPECT_EQ(5u, length);
    EXPECT_EQ(100, handle.getVendorName(nullptr, length));
    length = 0;
    EXPECT_EQ(100, handle.getVendorName(buffer, length));
    EXPECT_EQ(0u, length);
}

TEST(UFD, ARemovedDriveAnswers300AndKeepsItsSerialNumber) {
    CUFDImpl device(drive());
    const CUFD kept(&device);
    device.clear();
    device.setStatus(300);  // what the device manager does on removal
    EXPECT_EQ(300, kept.getStatus());
    wchar_t buffer[32];
    unsigned int length = 32;
    EXPECT_EQ(0, kept.getDeviceId(buffer, length));
    EXPECT_STREQ(L"AA00112233445566", buffer);
    length = 32;
    // The cleared drive has no letters, which gives 103 and not 300: with an object still held,
    // the queries do not answer from its status.
    EXPECT_EQ(103, kept.getDriveLetters(buffer, length));
}

TEST(UFD, FamilyNameComesFromTheDrivesTraits) {
    EXPECT_EQ(nullptr, CUFD().getFamilyName());
    CUFDImpl withoutTraits(drive());
    EXPECT_EQ(nullptr, CUFD(&withoutTraits).getFamilyName());

    // Declared before the params and the device that point to it, so it is destroyed after them.
    testing::NiceMock<qh::test::MockTraits> traits;
    ON_CALL(traits, getName()).WillByDefault(testing::Return(L"Q7"));
    CDeviceParams params = drive();
    params.setTraits(&traits);
    CUFDImpl device(params);
    EXPECT_STREQ(L"Q7", CUFD(&device).getFamilyName());
}

}  // namespace
