// Safe proxies and the scope proxy.

#include "CallbackProxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing::_;
using testing::Throw;

// Puts a mock or a recording callback behind each proxy, calls the proxy, and checks what arrives
// at the target. Safe proxies have to pass arguments on unchanged and keep the target's exceptions
// from the caller; the scope proxy turns a step's percentage into a share of a wider range. In
// every test the target is declared before its proxy, so it is still alive whenever the proxy
// calls it.
class MockStatus : public vorn::CStatusCallback {
public:
    MOCK_METHOD(void, onDone, (vorn::STATUS), (override));
    MOCK_METHOD(void, onError, (vorn::STATUS, const wchar_t*), (override));
};

class MockProgress : public vorn::CProgressCallback {
public:
    MOCK_METHOD(void, onProgress, (unsigned short), (override));
};

class RecordingProgress : public vorn::CProgressCallback {
public:
    void onProgress(unsigned short percent) override { values.push_back(percent); }
    std::vector<unsigned short> values;
};

TEST(SafeProxy, ForwardsTheSameArguments) {
    MockStatus status;
    const wchar_t* text = L"failed to open handle to device";
    EXPECT_CALL(status, onDone(0));
    // For a wide string pointer gmock compares addresses, so this expectation holds only if the
    // proxy hands on the caller's own pointer, not a copy of the text.
    EXPECT_CALL(status, onError(302, text));
    vorn::CStatusCallbackSafeProxy proxy(&status);
    proxy.onDone(0);
    proxy.onError(302, text);

    MockProgress progress;
    EXPECT_CALL(progress, onProgress(42));
    vorn::CProgressCallbackSafeProxy progressProxy(&progress);
    progressProxy.onProgress(42);
}

TEST(SafeProxy, SwallowsTheCallersExceptions) {
    MockStatus status;
    EXPECT_CALL(status, onDone(_)).WillOnce(Throw(std::runtime_error("caller")));
    // An int, like the std::string thrown further down, does not derive from std::exception, so a
    // proxy that caught only that type would let it escape.
    EXPECT_CALL(status, onError(_, _)).WillOnce(Throw(7));
    vorn::CStatusCallbackSafeProxy proxy(&status);
    EXPECT_NO_THROW(proxy.onDone(0));
    EXPECT_NO_THROW(proxy.onError(200, L"x"));

    MockProgress progress;
    EXPECT_CALL(progress, onProgress(_)).WillOnce(Throw(std::string("caller")));
    vorn::CProgressCallbackSafeProxy progressProxy(&progress);
    EXPECT_NO_THROW(progressProxy.onProgress(10));
}

// Each call on a proxy without a target returns normally and reaches
// nothing: run in a fresh process, a call through the missing target would end
// it with an access violation instead of the exit code.
void callEveryProxyWithoutATarget() {
    vorn::CStatusCallbackSafeProxy status(nullptr);
    status.onDone(0);
    status.onError(104, nullptr);
    status.onError(200, L"text");
    vorn::CProgressCallbackSafeProxy progress(nullptr);
    progress.onProgress(50);
    vorn::CProgressCallbackScopeProxy scope(nullptr, 20, 60);
    scope.onProgress(50);
    scope.onProgress(65535);
    // Code 7 can be reached only after every call above has returned; the death test looks for
    // exactly this code.
    std::exit(7);
}

TEST(SafeProxy, NullTargetsAreHarmless) {
    EXPECT_EXIT(callEveryProxyWithoutATarget(), testing::ExitedWithCode(7), "");
}

TEST(ScopeProxy, MapsTheStepOntoItsRange) {
    const struct {
        unsigned int from, to;
        unsigned short percent, reported;
    } cases[] = {
        {20, 60, 0, 20},      {20, 60, 50, 40}, {20, 60, 100, 60},   {20, 60, 33, 33},  // 20 + 13.2 truncated
        {0, 50, 100, 50},     {0, 50, 1, 0},    {90, 100, 100, 100}, {90, 100, 55, 95},
        {0, 200, 100, 100},  // computed 200, capped
        {20, 60, 300, 100},  // computed 140, capped
        {0, 100, 65535, 100},
    };
    for (const auto& c : cases) {
        RecordingProgress target;
        vorn::CProgressCallbackScopeProxy proxy(&target, c.from, c.to);
        proxy.onProgress(c.percent);
        // Must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(1u, target.values.size());
        EXPECT_EQ(c.reported, target.values[0]) << c.from << ".." << c.to << " at " << c.percent;
    }
}

}  // namespace
