#include "SehGuard.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <intrin.h>

#include <stdexcept>

namespace {

using vorn::implementation::callCatchingSystemException;

const DWORD kInvalidHandle = 0xC0000008;
const DWORD kOtherCode = 0xE0001234;

struct Call {
    DWORD raise = 0;  // 0: return normally
    bool reachedEnd = false;
};

void raiseOrReturn(void* parameter) {
    Call* call = static_cast<Call*>(parameter);
    if (call->raise != 0) RaiseException(call->raise, 0, 0, nullptr);
    call->reachedEnd = true;
}

DWORD registrationHead() {
    return __readfsdword(0);
}

TEST(SehGuard, ReturnsTrueWhenTheCallReturns) {
    DWORD head = registrationHead();
    Call call;
    EXPECT_TRUE(callCatchingSystemException(kInvalidHandle, &raiseOrReturn, &call));
    EXPECT_TRUE(call.reachedEnd);
    EXPECT_EQ(head, registrationHead());
}

TEST(SehGuard, CatchesItsCodeAndAbandonsTheCall) {
    DWORD head = registrationHead();
    Call call;
    call.raise = kInvalidHandle;
    EXPECT_FALSE(callCatchingSystemException(kInvalidHandle, &raiseOrReturn, &call));
    EXPECT_FALSE(call.reachedEnd);
    EXPECT_EQ(head, registrationHead());
    // Works again after a catch.
    Call again;
    again.raise = kInvalidHandle;
    EXPECT_FALSE(callCatchingSystemException(kInvalidHandle, &raiseOrReturn, &again));
}

struct Nested {
    DWORD outerCode;
    DWORD innerCode;
    Call call;
    bool innerResult = true;
    bool innerReturned = false;
};

void runInner(void* parameter) {
    Nested* nested = static_cast<Nested*>(parameter);
    nested->innerResult = callCatchingSystemException(nested->innerCode, &raiseOrReturn, &nested->call);
    nested->innerReturned = true;
}

TEST(SehGuard, OtherCodesPassOnToOuterHandlers) {
    DWORD head = registrationHead();
    Nested nested{kOtherCode, kInvalidHandle, {}};
    nested.call.raise = kOtherCode;
    EXPECT_FALSE(callCatchingSystemException(nested.outerCode, &runInner, &nested));
    EXPECT_FALSE(nested.innerReturned);
    EXPECT_FALSE(nested.call.reachedEnd);
    EXPECT_EQ(head, registrationHead());
}

TEST(SehGuard, InnermostMatchingGuardCatches) {
    Nested nested{kInvalidHandle, kInvalidHandle, {}};
    nested.call.raise = kInvalidHandle;
    EXPECT_TRUE(callCatchingSystemException(nested.outerCode, &runInner, &nested));
    EXPECT_TRUE(nested.innerReturned);
    EXPECT_FALSE(nested.innerResult);
}

void throwCpp(void*) {
    throw std::runtime_error("thrown");
}

TEST(SehGuard, CppExceptionsPassThroughAndUnlinkTheRecord) {
    DWORD head = registrationHead();
    EXPECT_THROW(callCatchingSystemException(kInvalidHandle, &throwCpp, nullptr), std::runtime_error);
    EXPECT_EQ(head, registrationHead());
    Call call;
    call.raise = kInvalidHandle;
    EXPECT_FALSE(callCatchingSystemException(kInvalidHandle, &raiseOrReturn, &call));
}

}  // namespace
