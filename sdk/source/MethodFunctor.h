#pragma once
// Functors that carry one member-function call, with its arguments copied,
// onto a new thread started with threadStartRoutine as its entry.

#include "StatusCallbackSynchronizer.h"

#include <windows.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vorn {

class CFunctionCallWrapper {
public:
    virtual ~CFunctionCallWrapper() = default;
    // Calls the member function on the target when both are non-null; the
    // result is dropped.
    virtual void invoke() = 0;
};

// Thread entry for a functor given as the argument: invokes it, deletes it and
// ends with 0 (a null functor ends at once). An exception from invoke is
// caught, the functor still deleted, and the thread ends with 1.
DWORD WINAPI threadStartRoutine(LPVOID functor);

namespace implementation {

// A wide text argument is copied into the functor and handed on as a pointer
// to the copy (null stays null).
class CWideTextArg {
public:
    CWideTextArg(const wchar_t* text) : m_null(text == nullptr), m_text(text ? text : L"") {}
    const wchar_t* get() const { return m_null ? nullptr : m_text.c_str(); }

private:
    bool m_null;
    std::wstring m_text;
};

template <class A>
struct ArgStorage {
    typedef std::decay_t<A> type;
    static type& pass(type& value) { return value; }
};
template <>
struct ArgStorage<const wchar_t*> {
    typedef CWideTextArg type;
    static const wchar_t* pass(type& value) { return value.get(); }
};

// A status callback that is a synchroniser is held by a share of its state
// until the functor is deleted (an operation that reported nothing then
// reports 104).
template <>
struct ArgStorage<CStatusCallback*> {
    typedef CStatusCallbackShare type;
    static CStatusCallback* pass(type& value) { return value.get(); }
};

template <class T, class R, class... Args>
class TMethodFunctor : public CFunctionCallWrapper {
public:
    typedef R (T::*Member)(Args...);

    template <class... Values>
    TMethodFunctor(T* target, Member member, Values&&... values)
        : m_target(target), m_member(member), m_args(std::forward<Values>(values)...) {}

    void invoke() override {
        if (m_target != nullptr && m_member != nullptr) call(std::index_sequence_for<Args...>());
    }

private:
    template <std::size_t... I>
    void call(std::index_sequence<I...>) {
        (m_target->*m_member)(ArgStorage<Args>::pass(std::get<I>(m_args))...);
    }

    T* m_target;
    Member m_member;
    std::tuple<typename ArgStorage<Args>::type...> m_args;
};

}  // namespace implementation

// MethodFunctorN<T, R, A1..AN>: target object, member function returning R, and N
// argument values, copied when the functor is built. Always created on the heap.
template <class T, class R, class A1>
class MethodFunctor1 : public implementation::TMethodFunctor<T, R, A1> {
public:
    using implementation::TMethodFunctor<T, R, A1>::TMethodFunctor;
};

template <class T, class R, class A1, class A2>
class MethodFunctor2 : public implementation::TMethodFunctor<T, R, A1, A2> {
public:
    using implementation::TMethodFunctor<T, R, A1, A2>::TMethodFunctor;
};

template <class T, class R, class A1, class A2, class A3>
class MethodFunctor3 : public implementation::TMethodFunctor<T, R, A1, A2, A3> {
public:
    using implementation::TMethodFunctor<T, R, A1, A2, A3>::TMethodFunctor;
};

template <class T, class R, class A1, class A2, class A3, class A4>
class MethodFunctor4 : public implementation::TMethodFunctor<T, R, A1, A2, A3, A4> {
public:
    using implementation::TMethodFunctor<T, R, A1, A2, A3, A4>::TMethodFunctor;
};

template <class T, class R, class A1, class A2, class A3, class A4, class A5>
class MethodFunctor5 : public implementation::TMethodFunctor<T, R, A1, A2, A3, A4, A5> {
public:
    using implementation::TMethodFunctor<T, R, A1, A2, A3, A4, A5>::TMethodFunctor;
};

template <class T, class R, class A1, class A2, class A3, class A4, class A5, class A6>
class MethodFunctor6 : public implementation::TMethodFunctor<T, R, A1, A2, A3, A4, A5, A6> {
public:
    using implementation::TMethodFunctor<T, R, A1, A2, A3, A4, A5, A6>::TMethodFunctor;
};

}  // namespace vorn
