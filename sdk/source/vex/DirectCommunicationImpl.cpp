/*
 * Passes a caller's SCSI or vendor commands to the drive, plainly or inside a secure session. The
 * send methods go through onHandle, which prefers the long-lived handle from openHandle and
 * otherwise opens one for the single call. The long-lived handle and the session belong to the
 * object; the session is created on first need and reused by later calls.
 */
#include "vex/DirectCommunicationImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PrivateExec.h"
#include "SCSIExec.h"
#include "SecureSession.h"
#include "SessionVEXCommands.h"
#include "UFDImpl.h"
#include "VEXSecureSession.h"
#include "VersionFactory.h"

#include <new>

using vorn::STATUS;

namespace vex {

namespace {

vorn::CDeviceHandle* newHandle(vorn::CUFDImpl* drive) {
    return new (std::nothrow)
        vorn::CDeviceHandle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

}  // namespace

CDirectCommunicationImpl::CDirectCommunicationImpl() : vorn::CVEXAPI("Direct Communication API") {}

// Only the base is copied. The two owning pointers cannot be shared, so they start empty, and
// clone() depends on this constructor.
CDirectCommunicationImpl::CDirectCommunicationImpl(const CDirectCommunicationImpl& other) : vorn::CVEXAPI(other) {}

// Has to be defined here, where the handle and session types are complete; the header only
// forward-declares them.
CDirectCommunicationImpl::~CDirectCommunicationImpl() {
    closeHandle();
}

vorn::CVEXAPI* CDirectCommunicationImpl::clone() const {
    return new (std::nothrow) CDirectCommunicationImpl(*this);
}

// Tests isOpen() and not just the pointer, because a failed openHandle leaves a closed handle
// behind; commands then fall back to a temporary one. That one ends with the call, so the run body
// must not keep it.
template <class Run>
STATUS CDirectCommunicationImpl::onHandle(Run run) {
    if (m_handle && m_handle->isOpen()) return run(*m_handle);
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    vorn::CDeviceHandle handle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CDirectCommunicationImpl: Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    return run(handle);
}

STATUS CDirectCommunicationImpl::sendSCSICommand(vorn::CSCSICommand& command) {
    return onHandle([&](vorn::CDeviceHandle& handle) -> STATUS {
        vorn::CSCSIExec* exec = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
        return exec != nullptr && exec->execute(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
    });
}

STATUS CDirectCommunicationImpl::sendPrivateCommand(vorn::CPrivateCommand& command) {
    return onHandle([&](vorn::CDeviceHandle& handle) -> STATUS {
        // The executor is chosen for the drive, unlike the SCSI one, which depends on the
        // platform. A missing executor and a failed command give the same status.
        vorn::CPrivateExec* exec = vorn::VersionFactorySingleton::Instance()->getPrivateExec(getData());
        return exec != nullptr && exec->execute(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
    });
}

STATUS CDirectCommunicationImpl::sendSCSICommand2(vorn::CSCSICommand& command) {
    return sendSCSICommand(command);
}

STATUS CDirectCommunicationImpl::sendPrivateCommand2(vorn::CPrivateCommand& command) {
    return sendPrivateCommand(command);
}

// A session in the request takes precedence over the object's own. The kind only selects the start
// command, and a request left at its default kind 0 gets random twins.
STATUS CDirectCommunicationImpl::sendSecureCommand(vorn::CPrivateCommand& command, CSecureSessionRequest& request) {
    vorn::CSecureSession* session = request.session != nullptr ? request.session : ownSession();
    if (session == nullptr) return vorn::kStatusSecureSessionFailed;
    std::unique_ptr<vorn::CPrivateCommand> start;
    switch (request.kind) {
        case CSecureSessionRequest::KIND_VENDOR:
            start.reset(new (std::nothrow) vorn::CVEXInitVendorSecSessionCommand());
            break;
        case CSecureSessionRequest::KIND_ENCRYPTION_TOKEN:
            start.reset(new (std::nothrow) vorn::CVEXInitSecSessionEncTokCommand());
            break;
        default:
            start.reset(new (std::nothrow) vorn::CVEXInitRndTwinsSecSessionCommand());
            break;
    }
    if (!start) return vorn::kStatusSecureSessionFailed;
    return onHandle([&](vorn::CDeviceHandle& handle) -> STATUS {
        // The start command is lent as a raw pointer; it stays alive because onHandle runs the
        // body before returning.
        return vorn::TSecureSessionExecCommand::execute(command, handle, start.get(), *session);
    });
}

// The old handle is closed first, so a failed call leaves no usable long-lived handle, not even
// the previous one.
STATUS CDirectCommunicationImpl::openHandle(int kind) {
    closeHandle();
    vorn::CUFDImpl* drive = getData();
    // Success here does not mean a handle exists; isHandleOpen tells.
    if (drive == nullptr) return vorn::kStatusOk;
    m_handle.reset(newHandle(drive));
    if (!m_handle || m_handle->open(kind == SELECT_CD ? 2 : 1, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CDirectCommunicationImpl::openHandle(): Opening handle to device failure");
        return vorn::kStatusErrorOccured;
    }
    return vorn::kStatusOk;
}

STATUS CDirectCommunicationImpl::closeHandle() {
    if (m_handle) m_handle->close();
    m_handle.reset();
    return vorn::kStatusOk;
}

// Returns null without a drive or when the allocation fails, and tries again on the next call. The
// object keeps ownership.
vorn::CSecureSession* CDirectCommunicationImpl::ownSession() {
    if (!m_session && getData() != nullptr) m_session.reset(new (std::nothrow) vorn::CVEXSecureSession(getData()));
    return m_session.get();
}

// The status is 0 even when the session is null, so callers must check the pointer. It is valid
// only as long as this object lives.
STATUS CDirectCommunicationImpl::getSecureSession(CSecureSessionRequest& request) {
    request.session = ownSession();
    return vorn::kStatusOk;
}

bool CDirectCommunicationImpl::isHandleOpen() const {
    return m_handle && m_handle->isOpen();
}

bool CDirectCommunicationImpl::isSessionOpen() const {
    return m_session && m_session->isOpen();
}

}  // namespace vex
