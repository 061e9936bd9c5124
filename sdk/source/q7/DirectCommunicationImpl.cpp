/*
 * Passes the caller's own commands to the drive, with both execute overloads going through the run
 * template and its simple session executor. The state shared between calls is m_handle: openHandle
 * fills it, closeHandle clears it, and while it is set run uses it instead of opening a handle for
 * one call.
 */
#include "DirectCommunicationImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "UFDImpl.h"
#include "q7/SecureSessionExec.h"
#include "q7/SecureSessionImplU.h"

#include <new>

using vorn::STATUS;

namespace q7 {

CDirectCommunicationImpl::CDirectCommunicationImpl(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device), m_handle(nullptr) {}

// The handle is owned and deleted by closeHandle, so sharing the pointer with a copy would delete
// it twice.
CDirectCommunicationImpl::CDirectCommunicationImpl(const CDirectCommunicationImpl& other)
    : vorn::CServiceImpl(other), m_handle(nullptr) {}

CDirectCommunicationImpl::~CDirectCommunicationImpl() {
    closeHandle();
}

vorn::CVEXAPI* CDirectCommunicationImpl::clone() const {
    return new (std::nothrow) CDirectCommunicationImpl(*this);
}

template <class Command>
STATUS CDirectCommunicationImpl::run(Command& command) {
    TQ7SimpleSecureSessionExec exec(getData());
    if (m_handle != nullptr) return exec(command, *m_handle);
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // The temporary handle is a local, so it goes away when run returns, whatever the executor
    // answers.
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CDirectCommunicationImpl::execute(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    return exec(command, handle);
}

STATUS CDirectCommunicationImpl::execute(vorn::CSCSICommand& command) {
    return run(command);
}

STATUS CDirectCommunicationImpl::execute(vorn::CPrivateCommand& command) {
    return run(command);
}

STATUS CDirectCommunicationImpl::openHandle(int selector) {
    if (getData() == nullptr) return vorn::kStatusOk;
    // The old handle goes first, so after a failed open none is left and execute falls back to a
    // handle per call.
    closeHandle();
    m_handle = new (std::nothrow)
        vorn::CDeviceHandle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (m_handle == nullptr || m_handle->open(selector == SELECT_CD ? 2 : 1, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CDirectCommunicationImpl::openHandle(): Opening handle to device failure");
        // run tests the pointer for null and not whether the handle is open, so an unopened handle
        // must not stay in m_handle.
        closeHandle();
        return vorn::kStatusErrorOccured;
    }
    return vorn::kStatusOk;
}

STATUS CDirectCommunicationImpl::closeHandle() {
    delete m_handle;
    m_handle = nullptr;
    return vorn::kStatusOk;
}

STATUS CDirectCommunicationImpl::initializeSession(vorn::CPrivateCommand& startCommand, int type) {
    vorn::CUFDImpl* device = getData();
    CSecureSessionServiceImpl* session =
        device == nullptr ? nullptr
                          : dynamic_cast<CSecureSessionServiceImpl*>(
                                device->getService(makeServiceName(CSecureSessionServiceImpl::SERVICE_TYPE)));
    if (session == nullptr) return vorn::kStatusNotSupported;
    return session->initializeSession(startCommand, type);
}

}  // namespace q7
