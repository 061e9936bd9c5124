// A domain list's entry past its end: status 108, nothing shared written.

#include "DomainCfg.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vorn;

namespace {

TEST(DomainCfgList, AnEntryPastTheEndIsInvalidAndWritesNothingShared) {
    CDomainCfgList list;
    list.push_back(CDomainCfg(2, 1024, 1));
    const CDomainCfgList& readOnly = list;
    EXPECT_EQ(readOnly.at(1).getStatus(), kStatusIllegalDomainAddress);
    EXPECT_EQ(readOnly.at(1).getType(), 0u);
    EXPECT_EQ(list.at(0).getStatus(), kStatusOk);

    // A caller that changes what it got does not change the next answer.
    CDomainCfg& past = list.at(7);
    EXPECT_EQ(past.getStatus(), kStatusIllegalDomainAddress);
    past.setStatus(kStatusOk);
    past.setType(2);
    EXPECT_EQ(list.at(8).getStatus(), kStatusIllegalDomainAddress);
    EXPECT_EQ(list.at(8).getType(), 0u);
    EXPECT_EQ(readOnly.at(9).getStatus(), kStatusIllegalDomainAddress);

    // Other threads get entries of their own.
    CDomainCfg* mine = &list.at(5);
    CDomainCfg* theirs = nullptr;
    std::thread other([&] { theirs = &list.at(5); });
    other.join();
    EXPECT_NE(mine, theirs);
}

}  // namespace
