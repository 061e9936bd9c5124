// The process's settings from the program's resources built over a variant
// of its document.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceConfig.h"
#include "UserDataReader.h"

namespace {

TEST(UserDataVariant, ShortWaitAndAnotherVendorOverTheProgramsDocument) {
    CUserDataReader* reader = CUserDataReader::Instance();
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(3000, reader->GetDeviceWaitTime());
    // The rest of the program's document is kept.
    EXPECT_STREQ(L"Quillhaven", reader->GetInstallFolderName());
    EXPECT_EQ(16, reader->GetPasswordMaxLength());

    CMatchingDevicesIterator it = reader->GetMatchingDevices();
    std::unique_ptr<MatchingDeviceCriteria> first(reader->GetNextMatchingDevice(it));
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ(L"OtherCo", first->m_strVendor);
    EXPECT_STREQ(L"Generic", first->m_strProduct);
    EXPECT_EQ(nullptr, std::unique_ptr<MatchingDeviceCriteria>(reader->GetNextMatchingDevice(it)));

    EXPECT_TRUE(CDeviceConfig::Instance()->IsMatching(MatchingDeviceCriteria(L"OtherCo", L"Any Disk")));
    EXPECT_FALSE(CDeviceConfig::Instance()->IsMatching(MatchingDeviceCriteria(L"Generic", L"Generic")));
}

}  // namespace
