/*
 * Wraps a system event whose handle lives in a holder created by the constructor and deleted with
 * the object; without one each operation returns false before any system call, and a time-out or
 * failed wait also gives false.
 */
#include "Event.h"

namespace vorn {

CEvent::CEvent(bool manualReset, bool initialState, const wchar_t* name) : m_holder(nullptr) {
    HANDLE handle = CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, name);
    if (handle != nullptr) m_holder = new CHandleHolder(handle);
}

CEvent::~CEvent() {
    delete m_holder;
}

bool CEvent::set() {
    return m_holder != nullptr && SetEvent(m_holder->get()) != FALSE;
}

bool CEvent::reset() {
    return m_holder != nullptr && ResetEvent(m_holder->get()) != FALSE;
}

bool CEvent::wait(DWORD timeoutMs) {
    return m_holder != nullptr && WaitForSingleObject(m_holder->get(), timeoutMs) == WAIT_OBJECT_0;
}

bool CEvent::waitForever() {
    return wait(INFINITE);
}

}  // namespace vorn
