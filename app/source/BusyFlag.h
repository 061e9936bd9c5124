#pragma once
// A boolean that one thread sets while a long operation runs and others read
// (the key filter of a dialog): every access holds the flag's own critical
// section. CBusyFlagScope sets it for the life of the scope.

#include <afxmt.h>

class CBusyFlag {
public:
    CBusyFlag() = default;
    CBusyFlag(const CBusyFlag&) = delete;
    CBusyFlag& operator=(const CBusyFlag&) = delete;
    virtual ~CBusyFlag() = default;

    void Set(BOOL bBusy);
    BOOL IsBusy() const;

private:
    mutable CCriticalSection m_lock;
    BOOL m_bBusy = FALSE;
};

// Sets the flag at construction and clears it at destruction; scopes do not
// nest (the inner one's end clears the flag).
class CBusyFlagScope {
public:
    explicit CBusyFlagScope(CBusyFlag& flag);
    CBusyFlagScope(const CBusyFlagScope&) = delete;
    CBusyFlagScope& operator=(const CBusyFlagScope&) = delete;
    virtual ~CBusyFlagScope();

private:
    CBusyFlag& m_flag;
};
