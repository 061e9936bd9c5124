#pragma once
// The rights the test program runs with: an administrator, or a limited user
// when QH_LIMITED_USER=1 (set through the SDK's non-administrator flag before
// the first rights test of the process).

namespace qh::test {

bool runsAsLimitedUser();

}  // namespace qh::test
