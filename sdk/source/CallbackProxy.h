#pragma once
// Proxies that let SDK code call a caller's callback without testing it for
// null and without letting the caller's exceptions into the SDK.

#include "Noncopyable.h"
#include "StatusCallback.h"

namespace vorn {

class CStatusCallbackSafeProxy : public CStatusCallback, private CNoncopyable {
public:
    // target may be null; not owned.
    explicit CStatusCallbackSafeProxy(CStatusCallback* target) : m_target(target) {}
    void onDone(STATUS status) override;
    void onError(STATUS status, const wchar_t* text) override;

private:
    CStatusCallback* m_target;
};

class CProgressCallbackSafeProxy : public CProgressCallback, private CNoncopyable {
public:
    // target may be null; not owned.
    explicit CProgressCallbackSafeProxy(CProgressCallback* target) : m_target(target) {}
    void onProgress(unsigned short percent) override;

private:
    CProgressCallback* m_target;
};

// Maps the progress of one step onto the range [from, to] of the whole
// operation: from + (to - from) * p / 100, truncated, at most 100.
class CProgressCallbackScopeProxy : public CProgressCallback, private CNoncopyable {
public:
    // target may be null; not owned.
    CProgressCallbackScopeProxy(CProgressCallback* target, unsigned int from, unsigned int to)
        : m_from(from), m_to(to), m_target(target) {}
    void onProgress(unsigned short percent) override;

private:
    unsigned int m_from;
    unsigned int m_to;
    CProgressCallback* m_target;
};

}  // namespace vorn
