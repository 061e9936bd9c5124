/*
 * Checks that the MethodFunctor templates keep a target, a member pointer and argument values
 * until invoke() makes the call, and that threadStartRoutine runs such a functor, deletes it and
 * turns the outcome into an exit code. Target's members write what they received into one string
 * and count the calls. Tracked counts its live copies, which shows when a functor has released its
 * arguments. That count is shared by the tests, so those that check it set it to zero first.
 */
#include "MethodFunctor.h"

#include "LogCapture.h"

#include "Status.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <stdexcept>
#include <string>

namespace {

// Counts live copies, to see that the functor's argument values die with it.
struct Tracked {
    // No lock is needed: functors that carry a Tracked run on the test's own thread, and the test
    // that starts a thread passes none.
    static int live;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    // The implicit copy constructor would not count, while the destructor would still subtract,
    // and the total would drift below zero.
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

struct Target {
    std::wstring seen;
    int calls = 0;
    HANDLE calledOn = nullptr;  // set from the thread that ran the call

    vorn::STATUS one(vorn::STATUS status) {
        ++calls;
        seen = std::to_wstring(status);
        return status;
    }
    // Reads the object through the pointer at call time, so the object must outlive the functor.
    bool two(const std::wstring& id, Tracked* object) {
        ++calls;
        seen = id + L":" + std::to_wstring(object->value);
        return true;
    }
    vorn::STATUS three(bool a, Tracked t, bool b) {
        ++calls;
        seen = std::to_wstring(a) + std::to_wstring(t.value) + std::to_wstring(b);
        return 0;
    }
    void four(const Tracked& t, int i, unsigned char* bytes, bool flag) {
        ++calls;
        seen = std::to_wstring(t.value) + L"," + std::to_wstring(i) + L"," + std::to_wstring(bytes[0]) + L"," +
               std::to_wstring(flag);
    }
    vorn::STATUS five(std::uint64_t size, bool flag, unsigned char* in, unsigned char* out, int* callback) {
        ++calls;
        seen = std::to_wstring(size) + L"," + std::to_wstring(flag) + L"," + std::to_wstring(in[0]) + L"," +
               std::to_wstring(out[0]) + L"," + std::to_wstring(*callback);
        return 0;
    }
    vorn::STATUS six(std::uint64_t size, unsigned char* in, unsigned char* out, int* callback, const wchar_t* first,
                     const wchar_t* second) {
        ++calls;
        // Adding the three pointed-to values proves that each pointer arrived: 7 + 9 + 3 gives 19.
        // Null texts are spelled out because a null pointer must not be appended to a wstring.
        seen = std::to_wstring(size) + L"," + std::to_wstring(in[0] + out[0] + *callback) + L"," +
               (first ? first : L"(null)") + L"," + (second ? second : L"(null)");
        if (calledOn != nullptr) SetEvent(calledOn);
        return 0;
    }
    // Throws without touching the call count, which is why the throwing case expects 0 calls.
    void fail(Tracked) { throw std::runtime_error("call failed"); }
};

TEST(MethodFunctor, EachArityCallsTheMemberWithItsArguments) {
    Target target;
    unsigned char in = 7, out = 9;
    int callback = 3;
    Tracked tracked(42);
    vorn::CFunctionCallWrapper* functors[] = {
        new vorn::MethodFunctor1<Target, vorn::STATUS, vorn::STATUS>(&target, &Target::one, 300),
        new vorn::MethodFunctor2<Target, bool, const std::wstring&, Tracked*>(&target, &Target::two, L"dev", &tracked),
        new vorn::MethodFunctor3<Target, vorn::STATUS, bool, Tracked, bool>(&target, &Target::three, true, tracked,
                                                                            false),
        new vorn::MethodFunctor4<Target, void, const Tracked&, int, unsigned char*, bool>(&target, &Target::four,
                                                                                          tracked, -5, &in, true),
        new vorn::MethodFunctor5<Target, vorn::STATUS, std::uint64_t, bool, unsigned char*, unsigned char*, int*>(
            &target, &Target::five, 1ull << 40, true, &in, &out, &callback),
        new vorn::MethodFunctor6<Target, vorn::STATUS, std::uint64_t, unsigned char*, unsigned char*, int*,
                                 const wchar_t*, const wchar_t*>(&target, &Target::six, 5ull, &in, &out, &callback,
                                                                 L"first", nullptr),
    };
    // "1420" is true, 42 and false run together. 1099511627776 is 1 << 40, a size that would not
    // survive being cut to 32 bits.
    const wchar_t* expected[] = {
        L"300", L"dev:42", L"1420", L"42,-5,7,1", L"1099511627776,1,7,9,3", L"5,19,first,(null)"};
    // One target serves all functors, so the count must be i + 1 after each; a missing or doubled
    // call shows at its own arity. The bound must match the length of both arrays.
    for (int i = 0; i < 6; ++i) {
        functors[i]->invoke();
        EXPECT_EQ(i + 1, target.calls);
        EXPECT_EQ(std::wstring(expected[i]), target.seen) << "arity " << i + 1;
        delete functors[i];
    }
}

TEST(MethodFunctor, ArgumentsAreCopiedWhenTheFunctorIsBuilt) {
    Target target;
    wchar_t first[16] = L"before";
    std::wstring id = L"device-1";
    Tracked::live = 0;
    vorn::CFunctionCallWrapper* texts;
    vorn::CFunctionCallWrapper* values;
    {
        Tracked tracked(1);
        unsigned char byte = 0;
        int callback = 0;
        texts = new vorn::MethodFunctor6<Target, vorn::STATUS, std::uint64_t, unsigned char*, unsigned char*, int*,
                                         const wchar_t*, const wchar_t*>(&target, &Target::six, 1ull, &byte, &byte,
                                                                         &callback, first, L"x");
        values = new vorn::MethodFunctor3<Target, vorn::STATUS, bool, Tracked, bool>(&target, &Target::three, false,
                                                                                     tracked, true);
        // Has to run inside the block, because this functor holds bare pointers to byte and
        // callback, which end with it.
        texts->invoke();
    }
    wcscpy(first, L"after");
    // There were two objects in the block, the local and the functor's copy; only the local has
    // been destroyed.
    EXPECT_EQ(1, Tracked::live);  // the copy inside the functor
    values->invoke();
    EXPECT_EQ(std::wstring(L"011"), target.seen);
    delete values;
    EXPECT_EQ(0, Tracked::live);
    delete texts;

    Tracked value(8);
    auto* byId =
        new vorn::MethodFunctor2<Target, bool, const std::wstring&, Tracked*>(&target, &Target::two, id, &value);
    // The parameter type is a const reference, yet the functor must hold its own string: the call
    // still sees "device-1".
    id = L"changed";
    byId->invoke();
    EXPECT_EQ(std::wstring(L"device-1:8"), target.seen);
    delete byId;
}

TEST(MethodFunctor, NullTargetOrMemberIsNotCalled) {
    Target target;
    // These can live on the stack because invoke() does not delete the functor; threadStartRoutine
    // does.
    vorn::MethodFunctor1<Target, vorn::STATUS, vorn::STATUS> noTarget(nullptr, &Target::one, 1);
    vorn::MethodFunctor1<Target, vorn::STATUS, vorn::STATUS> noMember(&target, nullptr, 1);
    noTarget.invoke();
    noMember.invoke();
    EXPECT_EQ(0, target.calls);
}

TEST(ThreadStartRoutine, NullFunctorEndsWithZero) {
    EXPECT_EQ(0u, vorn::threadStartRoutine(nullptr));
}

TEST(ThreadStartRoutine, RunsTheFunctorOnANewThreadAndDeletesIt) {
    Target target;
    target.calledOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned char byte = 4;
    int callback = 1;
    auto* functor = new vorn::MethodFunctor6<Target, vorn::STATUS, std::uint64_t, unsigned char*, unsigned char*, int*,
                                             const wchar_t*, const wchar_t*>(&target, &Target::six, 2ull, &byte, &byte,
                                                                             &callback, L"a", L"b");
    HANDLE thread = CreateThread(nullptr, 0, &vorn::threadStartRoutine, functor, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The thread uses target, byte and callback from this stack frame, so it must have ended
    // before they are read or destroyed. The limit of 10 seconds turns a hang into a failure.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
    // Starts at a value the test does not expect, so a failed query cannot pass for exit code 0.
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(std::wstring(L"2,9,a,b"), target.seen);
    CloseHandle(thread);
    CloseHandle(target.calledOn);
}

TEST(ThreadStartRoutine, DeletesTheFunctorWhateverTheCallDoes) {
    typedef vorn::MethodFunctor1<Target, void, Tracked> Failing;
    typedef vorn::MethodFunctor3<Target, vorn::STATUS, bool, Tracked, bool> Calling;
    struct Case {
        const char* what;
        // Each case builds its own functor, since the routine deletes the one it gets. The lambdas
        // capture nothing and so convert to this plain function pointer.
        vorn::CFunctionCallWrapper* (*make)(Target*, const Tracked&);
        int calls;
        DWORD code;
    };
    const Case cases[] = {
        {"called",
         [](Target* t, const Tracked& v) -> vorn::CFunctionCallWrapper* {
             return new Calling(t, &Target::three, true, v, true);
         },
         1, 0},
        {"null target",
         [](Target*, const Tracked& v) -> vorn::CFunctionCallWrapper* {
             return new Calling(nullptr, &Target::three, true, v, true);
         },
         0, 0},
        {"call throws",
         [](Target* t, const Tracked& v) -> vorn::CFunctionCallWrapper* { return new Failing(t, &Target::fail, v); }, 0,
         1},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so an error line from an earlier case is not counted again.
        LogCapture log(vorn::LEVEL_ERROR);
        Target target;
        Tracked::live = 0;
        Tracked tracked(5);
        vorn::CFunctionCallWrapper* functor = c.make(&target, tracked);
        EXPECT_EQ(2, Tracked::live) << c.what;  // the copy inside the functor
        // Called directly on this thread, so the return value stands for the exit code: 1 after an
        // exception, otherwise 0, even when a null target meant no call. The functor must not be
        // used afterwards.
        EXPECT_EQ(c.code, vorn::threadStartRoutine(functor)) << c.what;
        EXPECT_EQ(1, Tracked::live) << c.what;  // the functor and its copy are gone
        EXPECT_EQ(c.calls, target.calls) << c.what;
        EXPECT_EQ(c.code == 1 ? 1 : 0, log.count(L"threadStartRoutine - the call raised an exception")) << c.what;
    }
}

}  // namespace
