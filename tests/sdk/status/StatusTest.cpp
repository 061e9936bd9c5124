/*
 * Checks the lookup that turns an SDK status number into its wide-string text, together with the
 * named constants and the success test. One table of number and text pairs drives both the direct
 * check and a sweep over a whole range of numbers. A status in that range that gains a text of its
 * own therefore has to be added to the table too, or the sweep fails. The tests share only this
 * constant table, so they can run in any order.
 */
#include "Status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NamedStatus {
    vorn::STATUS status;
    const wchar_t* text;
};

// Gaps in the numbering are part of the expectation: a number left out here, such as 207 or 503,
// must give the unknown text in the sweep.
const NamedStatus kNamed[] = {
    {0, L"Ok"},
    {1, L"Ok, the device is already in the requested state"},
    {100, L"Wrong parameters"},
    {101, L"Device is not in the required state"},
    {102, L"Configuration Error"},
    {103, L"Path error"},
    {104, L"Error occured"},
    {105, L"SDK internal error"},
    {106, L"String conversion error"},
    {107, L"Domain Type not supported"},
    {108, L"Illegal domain address or address is not in range"},
    {109, L"Trying to configure more domains than possible"},
    {110, L"The sum of the domain capacities is larger than the toal device capacity"},
    {111, L"Operating System is not supported"},
    {200, L"Communication failure"},
    {201, L"Authentication failure"},
    {202, L"Device lock failure"},
    {203, L"Format failure"},
    {204, L"Hint failure"},
    {205, L"Failed to refresh the file system no the device"},
    {206, L"Secure session failed"},
    {208, L"Secure session CD owner type is needed"},
    {209, L"Secure session not initialized"},
    {211, L"Failed to login private area"},
    {300, L"Device is not connected"},
    {301, L"Device is not ready"},
    {302, L"Device is not writable (write protected)"},
    {303, L"Cannot configure device while a private area exists"},
    {304, L"Cannot configure device while a CD domain is locked"},
    {400, L"Hidden area is full"},
    {401, L"Data not found"},
    {402, L"Operation is not completed"},
    {403, L"Wrong hidden area version"},
    {500, L"Buffer too small"},
    {501, L"Command is not supported"},
    {502, L"The operation is not supported in non-admin mode"},
    {504, L"The requested domain cannot be found"},
    {505, L"Configuration is not allowed for the current device state"},
    {506, L"Updating a single domain size is not allowed"},
};

TEST(StatusName, EveryDefinedStatusHasItsText) {
    for (const NamedStatus& named : kNamed) {
        // Wrapping one side in std::wstring compares characters; two bare wchar_t pointers would
        // be compared by address.
        EXPECT_EQ(std::wstring(named.text), vorn::getStatusName(named.status)) << named.status;
    }
}

TEST(StatusName, UndefinedValuesAreUnknown) {
    // 112 and 210 are returned by the SDK but have no text of their own.
    const unsigned int kUnknown[] = {112, 207, 210, 503, 2, 99, 212, 305, 404, 507, 0xFFFFFFFFu, 0x80000000u, 1000};
    // With a 32-bit signed status the cast turns 0xFFFFFFFF into -1, so negative values are
    // covered as well.
    for (unsigned int value : kUnknown) {
        EXPECT_EQ(std::wstring(L"Unknown status"), vorn::getStatusName(static_cast<vorn::STATUS>(value))) << value;
    }
}

TEST(StatusName, EveryValueBetweenTheTableEntriesIsUnknown) {
    // Sweeps the whole range the table spans plus a margin: every value either
    // is in the table or is unknown.
    for (vorn::STATUS status = -5; status <= 610; ++status) {
        // Stays in force unless the table holds the number: 206 picks up its own text, 207 keeps
        // this one.
        const wchar_t* expected = L"Unknown status";
        for (const NamedStatus& named : kNamed) {
            if (named.status == status) expected = named.text;
        }
        EXPECT_EQ(std::wstring(expected), vorn::getStatusName(status)) << status;
    }
}

TEST(StatusName, TextIsTheSameConstantOnEveryCall) {
    // Compares bare pointers on purpose: both calls must return the same storage, not equal
    // copies.
    EXPECT_EQ(vorn::getStatusName(300), vorn::getStatusName(300));
    // Two different undefined numbers share one constant.
    EXPECT_EQ(vorn::getStatusName(7), vorn::getStatusName(8));
}

TEST(StatusName, NamedConstantsMatchTheirValues) {
    EXPECT_EQ(0, vorn::kStatusOk);
    EXPECT_EQ(1, vorn::kStatusAlreadyInState);
    EXPECT_EQ(111, vorn::kStatusOsNotSupported);
    EXPECT_EQ(112, vorn::kStatusDriverTooOld);
    EXPECT_EQ(200, vorn::kStatusCommunicationFailure);
    EXPECT_EQ(208, vorn::kStatusCdOwnerSessionNeeded);
    EXPECT_EQ(210, vorn::kStatusWrongReplyLength);
    EXPECT_EQ(300, vorn::kStatusNotConnected);
    EXPECT_EQ(501, vorn::kStatusNotSupported);
    EXPECT_EQ(506, vorn::kStatusSingleDomainUpdate);
}

TEST(StatusName, OnlyZeroAndOneAreSuccess) {
    // 1 means the device was already in the requested state, so comparing with 0 alone would
    // misjudge it.
    EXPECT_TRUE(vorn::isSuccess(0));
    EXPECT_TRUE(vorn::isSuccess(1));
    for (vorn::STATUS failure : {2, -1, 100, 200, 300, 501}) EXPECT_FALSE(vorn::isSuccess(failure)) << failure;
}

}  // namespace
