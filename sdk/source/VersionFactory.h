#pragma once

#include "Noncopyable.h"
#include "Singleton.h"
#include "ThreadMutex.h"

namespace vorn {

// Decides once per process whether the SDK runs in administrator mode and
// builds the objects that depend on it.
class CVersionFactory : public CNoncopyable {
public:
    enum { E_MODE_ADMIN = 1, E_MODE_NON_ADMIN = 2 };

    CVersionFactory();
    ~CVersionFactory();

    int getMode() const { return m_mode; }

private:
    int m_mode;
    CThreadMutex m_lock;  // guards the creation of cached products
};

typedef TSimpleSingleton<CVersionFactory, 1> VersionFactorySingleton;

}  // namespace vorn
