#pragma once
// The test program runs as an administrator, or as a limited user when
// QH_LIMITED_USER is 1 (the SDK's non-administrator flag).

namespace qh::test {

bool runsAsLimitedUser();

}  // namespace qh::test
