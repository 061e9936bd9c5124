#include "ThreadMutex.h"

#include "SehGuard.h"

namespace vorn {

namespace {

const DWORD kInvalidHandleException = 0xC0000008;  // STATUS_INVALID_HANDLE

void enterSection(void* section) {
    EnterCriticalSection(static_cast<CRITICAL_SECTION*>(section));
}

}  // namespace

CThreadMutex::CThreadMutex() : m_section(new CRITICAL_SECTION) {
    InitializeCriticalSection(m_section);
}

CThreadMutex::~CThreadMutex() {
    if (m_section != nullptr) {
        DeleteCriticalSection(m_section);
        delete m_section;
    }
}

int CThreadMutex::lock() {
    // Entering may raise STATUS_INVALID_HANDLE when the system cannot create
    // the section's wait object (low memory on older systems).
    return implementation::callCatchingSystemException(kInvalidHandleException, &enterSection, m_section) ? 0 : -1;
}

int CThreadMutex::unlock() {
    LeaveCriticalSection(m_section);
    return 0;
}

}  // namespace vorn
