/*
 * Talks to the classic drive about PC ids, twin ids, attempt counters and layout, and turns the
 * outcome into status codes. Methods that reach the drive open a handle of their own on path 0
 * first. Commands that carry or fetch ids also need an open secure session, and runEncrypted sends
 * them under its key. Login and logout first ask the Deposit service for the current state and
 * then share verifyTwinId. The layout switch relies on the Utils service for the write protection
 * check and the reconnection, so both services must be obtainable from the drive object.
 */
#include "vex/TwinImpl.h"

#include "CallbackProxy.h"
#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "MethodFunctor.h"
#include "PrivateExec.h"
#include "Rijndeal.h"
#include "SDKUtils.h"
#include "SecureSession.h"
#include "SecureWipe.h"
#include "SessionVEXCommands.h"
#include "StatusCallback.h"
#include "StringConvertor.h"
#include "TwinVEXCommands.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "VEXSecureSession.h"
#include "vex/DepositImpl.h"
#include "vex/UtilsImpl.h"

#include <cstring>
#include <memory>
#include <new>

namespace vex {

namespace {

// The status callback told done from a thread of its own.
class CDoneCall : public vorn::CFunctionCallWrapper {
public:
    // Keeps the bare pointer and does not own it, so the callback has to stay alive until the new
    // thread has called invoke.
    explicit CDoneCall(vorn::CStatusCallback* callback) : m_callback(callback) {}
    void invoke() override { vorn::CStatusCallbackSafeProxy(m_callback).onDone(vorn::kStatusOk); }

private:
    vorn::CStatusCallback* m_callback;
};

// Runs one command with its data encrypted under the key of an open session
// (the session given, opened on the handle by the caller's scope); the reply,
// when asked for, is decrypted in place.
bool runEncrypted(vorn::CSecureSession& session, vorn::CDeviceHandle& handle, vorn::CPrivateCommand& command,
                  bool encryptData) {
    // The encrypt call below is handed no key, so this object must be built before it and live in
    // the same scope.
    vorn::CRijndealKey key(session.getSessionKey());
    // Encryption overwrites the command's own buffer, so a command object can go through here with
    // encryptData only once; a second pass would encrypt the ciphertext. Commands without data
    // skip the step.
    if (encryptData && command.getDataLength() != 0)
        vorn::CRijndeal::encrypt(command.getData(), command.getData(), command.getDataLength());
    return vorn::executePrivateCommand(handle, command);
}

}  // namespace

CTwinImpl::CTwinImpl() : vorn::CVEXAPI("Twin API") {}

// The result is a copy of this object, or null when memory runs out.
vorn::CVEXAPI* CTwinImpl::clone() const {
    return new (std::nothrow) CTwinImpl(*this);
}

// Spreads 14 x 8 = 112 bits over 16 bytes of 7 bits each, leaving the lowest bit of each output
// byte 0. The buffers must hold at least 14 and 16 bytes, as only null is checked. The last bit
// read is 7 x 15 + 6 = 111, the lowest bit of byte 13, so the loops end exactly at the input's
// end.
vorn::STATUS CTwinImpl::expandPCID(const unsigned char* pcId, unsigned char* expanded) {
    if (pcId == nullptr || expanded == nullptr) {
        VEX_LOG_ERROR("assertion failed: pPCID14 && pPCID16");
        return vorn::kStatusWrongParameters;
    }
    for (unsigned int j = 0; j < EXPANDED_PCID_SIZE; ++j) {
        unsigned int bits = 0;
        for (unsigned int k = 0; k < 7; ++k) {
            const unsigned int bit = 7 * j + k;
            // For j = 1 the loop reads bits 7 to 13: the lowest bit of byte 0, then the top six of
            // byte 1. With input bytes 0x01 0x80 this gives 1100000, and the shift after the loop
            // makes it 0xC0.
            bits = (bits << 1) | ((pcId[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        expanded[j] = static_cast<unsigned char>(bits << 1);
    }
    return vorn::kStatusOk;
}

// Sends the expanded PC id with the converted password, then reads the twin id back in the same
// session. The caller's twinId buffer needs 64 bytes and is written only when both commands have
// succeeded.
vorn::STATUS CTwinImpl::setUserPassword(const wchar_t* password, const unsigned char* pcId, unsigned char* twinId) {
    if (password == nullptr || pcId == nullptr || twinId == nullptr) {
        VEX_LOG_ERROR("assertion failed: szDepositPassword != NULL && pPCID != NULL && pVEXID != NULL");
        return vorn::kStatusWrongParameters;
    }
    vorn::CDeviceHandle handle(getData());
    // The handle object may be built without a drive, but the null test comes before open, so
    // nothing is opened in that case.
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVEXSecureSession session(getData());
    vorn::CVEXInitRndTwinsSecSessionCommand start;
    // The scope starts the session on the open handle. It is declared after both, so it is
    // destroyed first, while session and handle still exist. The constructor gives no result,
    // hence the isOpen test that follows.
    vorn::CSecureSessionScope scope(&session, handle, &start);
    if (!session.isOpen()) return vorn::kStatusAuthenticationFailure;
    unsigned char expanded[EXPANDED_PCID_SIZE] = {};
    expandPCID(pcId, expanded);
    std::unique_ptr<vorn::ICharStringConvertor> block(vorn::createPasswordConvertor(password));
    // A null convertor and a failed conversion end the same way, and the expanded id is wiped on
    // this exit too.
    if (!block || block->status() != vorn::kStatusOk) {
        vorn::secureWipe(expanded, sizeof expanded);
        return vorn::kStatusStringConversionError;
    }
    vorn::CVEXSetUserPasswordCommand set(expanded, reinterpret_cast<const unsigned char*>(block->data()));
    // The id copy and the converted password are gone before the command is sent, so the command
    // must have taken what it needs in its constructor.
    vorn::secureWipe(expanded, sizeof expanded);
    block.reset();
    vorn::CVEXGetTwinIdCommand get;
    // The order matters: the twin id is requested only after the drive has accepted the password
    // command. The second command is sent with its data as it stands, and its reply is decrypted
    // below.
    if (!runEncrypted(session, handle, set, true) || !runEncrypted(session, handle, get, false))
        return vorn::kStatusCommunicationFailure;
    vorn::CRijndealKey key(session.getSessionKey());
    vorn::CRijndeal::decrypt(get.getData(), twinId, TWIN_ID_SIZE);
    return vorn::kStatusOk;
}

// Common gate for login and logout. No reachable Deposit service gives kStatusErrorOccured, a
// drive without a deposit gives kStatusWrongState, and failures of the service's own queries are
// passed on. The caller may use loggedIn only after kStatusOk.
vorn::STATUS CTwinImpl::depositState(bool& loggedIn) {
    auto* deposit = getData() != nullptr ? dynamic_cast<CDepositImpl*>(getData()->getService("Deposit API")) : nullptr;
    if (deposit == nullptr) return vorn::kStatusErrorOccured;
    bool present = false;
    vorn::STATUS status = deposit->exists(present);
    if (status != vorn::kStatusOk) return status;
    if (!present) return vorn::kStatusWrongState;
    return deposit->isLoggedIn(loggedIn);
}

vorn::STATUS CTwinImpl::trustLogin(const unsigned char* pcId, const unsigned char* twinId) {
    if (pcId == nullptr || twinId == nullptr) {
        VEX_LOG_ERROR("assertion failed: pPCID != NULL && pVEXID != NULL");
        return vorn::kStatusWrongParameters;
    }
    bool loggedIn = false;
    const vorn::STATUS status = depositState(loggedIn);
    if (status != vorn::kStatusOk) return status;
    // An already open drive ends the call here, before a volume is dismounted or a session is
    // started; the ids given are not sent.
    if (loggedIn) return vorn::kStatusOk;
    unsigned char expanded[EXPANDED_PCID_SIZE] = {};
    expandPCID(pcId, expanded);
    const vorn::STATUS result = verifyTwinId(expanded, twinId);
    vorn::secureWipe(expanded, sizeof expanded);
    return result;
}

vorn::STATUS CTwinImpl::trustLogout() {
    bool loggedIn = false;
    const vorn::STATUS status = depositState(loggedIn);
    if (status != vorn::kStatusOk) return status;
    // Two null ids ask verifyTwinId to close the private side. The state is checked first, so a
    // drive that is already closed gets no command and the call still succeeds.
    return loggedIn ? verifyTwinId(nullptr, nullptr) : vorn::kStatusOk;
}

// Shared last step of login and logout. The ids go to the command as they are, so expandedId must
// be the 16-byte form made by expandPCID, not the caller's 14 bytes.
vorn::STATUS CTwinImpl::verifyTwinId(const unsigned char* expandedId, const unsigned char* twinId) {
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    // Only an administrator's call goes through the dismount; other users go straight to the
    // session. The inner block destroys the volume object before the drive is opened below, and a
    // failed lock ends the call with nothing sent.
    if (vorn::CSDKUtils::isAdmin()) {
        // Locked and dismounted, and released again at once.
        vorn::CDiskUtils volumes(true);
        if (!volumes.umountAllVolumes(drive, true)) return vorn::kStatusDeviceLockFailure;
    }
    vorn::CDeviceHandle handle(drive);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVEXSecureSession session(drive);
    vorn::CVEXInitRndTwinsSecSessionCommand start;
    vorn::CSecureSessionScope scope(&session, handle, &start);
    if (!session.isOpen()) return vorn::kStatusAuthenticationFailure;
    vorn::CVEXVerifyTwinIdCommand verify(expandedId, twinId);
    return runEncrypted(session, handle, verify, true) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

// Both numbers come from one configuration reply, so they belong to the same moment. No secure
// session is needed, and on failure the outputs keep their old values.
vorn::STATUS CTwinImpl::getNOA(unsigned long& current, unsigned long& maximum) {
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVEXGetConfigurationCommand configuration;
    if (!vorn::executePrivateCommand(handle, configuration)) return vorn::kStatusCommunicationFailure;
    current = configuration.getWord5();
    maximum = configuration.getWord6();
    return vorn::kStatusOk;
}

// Works on drives of other generations as well, since it makes no version check; the delay is the
// first word of the reply, passed on without conversion.
vorn::STATUS CTwinImpl::getNextNoaDelay(unsigned long& delay) {
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVEXGetNextNoaDelayCommand command;
    if (!vorn::executePrivateCommand(handle, command)) return vorn::kStatusCommunicationFailure;
    delay = vorn::vexReplyWord(command, 0);
    return vorn::kStatusOk;
}

vorn::STATUS CTwinImpl::getNextNoaDelayGen5(unsigned long& delay) {
    vorn::CVersion version;
    // Without a drive the version keeps its constructed value, and the generation test below
    // decides on that.
    if (getData() != nullptr) getData()->getFirmwareVersion(version);
    return version.generation() == 5 ? getNextNoaDelay(delay) : vorn::kStatusNotSupported;
}

vorn::STATUS CTwinImpl::ejectCD(vorn::CStatusCallback* callback) {
    // The tray reconnection is a limited user's; classic drives are served
    // to administrators, for whom there is nothing to do.
    if (!vorn::CSDKUtils::isAdmin()) return vorn::kStatusCommunicationFailure;
    // Nothing is sent to the drive. The callback hears of success from another thread, possibly
    // before this method returns, so the caller must not hold a lock that the callback needs.
    if (callback != nullptr && !vorn::CSDKUtils::startFunctor(new (std::nothrow) CDoneCall(callback)))
        return vorn::kStatusCommunicationFailure;
    return vorn::kStatusOk;
}

vorn::STATUS CTwinImpl::reconnectDrive(vorn::CStatusCallback* callback) {
    if (getData() == nullptr) return vorn::kStatusCommunicationFailure;
    // The handle is on the heap because the reconnection may go on after this method has returned;
    // a local one would be destroyed at the return.
    vorn::TDeviceHandlePtr holder(new (std::nothrow) vorn::CDeviceHandle(getData()));
    return vorn::CSDKUtils::reconnectAsync(holder, getData(), callback) ? vorn::kStatusOk
                                                                        : vorn::kStatusCommunicationFailure;
}

// Checks write protection and the present type, writes the new type, refreshes the deposit
// parameters, reconnects and, if asked, formats. Each exit goes through finish, so the callback
// gets one report that matches the returned status.
vorn::STATUS CTwinImpl::configureSecure(unsigned char secure, unsigned char format, vorn::CStatusCallback* callback) {
    VEX_LOG_INFO("CTwinImpl::configureSecure --- enter");
    vorn::CStatusCallbackSafeProxy report(callback);
    // One report, at the end.
    auto finish = [&](vorn::STATUS status) {
        // A drive that already has the wanted layout counts as done, so kStatusAlreadyInState goes
        // to onDone and not to onError.
        if (status == vorn::kStatusOk || status == vorn::kStatusAlreadyInState)
            report.onDone(status);
        else
            report.onError(status, L"");
        VEX_LOG_INFO("CTwinImpl::configureSecure --- exit");
        return status;
    };
    vorn::CUFDImpl* drive = getData();
    auto* utils = drive != nullptr ? dynamic_cast<CUtilsImpl*>(drive->getService("Utils API")) : nullptr;
    bool isProtected = false;
    if (utils == nullptr || utils->isWriteProtected(isProtected) != vorn::kStatusOk) {
        VEX_LOG_ERROR("CTwinImpl::configureSecure - unable to execute command");
        return finish(vorn::kStatusCommunicationFailure);
    }
    if (isProtected) return finish(vorn::kStatusWriteProtected);
    vorn::CDeviceHandle handle(drive);
    vorn::CVEXGetConfigurationCommand configuration;
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE || !vorn::executePrivateCommand(handle, configuration))
        return finish(vorn::kStatusCommunicationFailure);
    const unsigned long type = configuration.getType();
    // Type 3 is refused for both directions, before anything is written.
    if (type == 3) return finish(vorn::kStatusWrongState);
    // Any nonzero secure means type 1. With secure = 5 a type 2 drive is switched, while a type 1
    // drive ends at the next test.
    const unsigned long wanted = secure != 0 ? 1 : 2;
    if (type == wanted) return finish(vorn::kStatusAlreadyInState);

    // Param3 is written back as it was read, so only the type changes.
    vorn::CVEXSetConfigurationCommand set(wanted, configuration.getParam3());
    bool ok = vorn::executePrivateCommand(handle, set);
    // Going public also sends a deposit command with size 0 and a zeroed 16-byte block. It follows
    // the type change and is skipped if that failed; it must be adjusted to the firmware before it
    // is sent.
    if (ok && wanted == 2) {
        const unsigned char zeros[16] = {};
        vorn::CVEXDepositConfigureCommand remove(0, zeros);
        remove.adjustForFirmware(drive->version());
        ok = vorn::executePrivateCommand(handle, remove);
    }
    if (ok) ok = vorn::CDiskUtils::refreshDepositParams(handle) == vorn::kStatusOk;
    if (!ok) return finish(vorn::kStatusCommunicationFailure);
    // The reconnection opens a handle of its own, so this one is closed first. It runs
    // synchronously and gets no callback, as a report from it would come on top of the one made by
    // finish.
    handle.close();
    vorn::STATUS status = utils->reconnect(true, true, nullptr) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
    if (format != 0) {
        if (secure != 0 || callback != nullptr) return finish(vorn::kStatusFormatFailure);
        // The format needs the disk on path 1, not the path 0 used for the commands above, and
        // waits until it is ready after the reconnection.
        if (handle.open(1, -1) == INVALID_HANDLE_VALUE || !vorn::CSDKUtils::WaitForReady(handle))
            return finish(vorn::kStatusFormatFailure);
        vorn::CFormatConfigFat options;
        CUtilsImpl formatter;
        // The local formatter has no drive until setData gives it one. Its format call closes and
        // reopens the handle for the pulse, so the handle should not be used afterwards.
        formatter.setData(drive);
        status = formatter.format(handle, options, nullptr, true);
    }
    return finish(status);
}

vorn::STATUS CTwinImpl::configureSecureAsync(unsigned char secure, unsigned char format,
                                             vorn::CStatusCallback* callback) {
    // The result of the threaded call can reach the caller only through the callback, so a missing
    // one is refused before a thread is made.
    if (callback == nullptr) return vorn::kStatusWrongParameters;
    typedef vorn::MethodFunctor3<CTwinImpl, vorn::STATUS, unsigned char, unsigned char, vorn::CStatusCallback*> Functor;
    // The functor holds this and the callback as plain pointers; both must outlive the thread.
    Functor* functor = new (std::nothrow) Functor(this, &CTwinImpl::configureSecure, secure, format, callback);
    if (functor == nullptr || !vorn::CSDKUtils::startFunctor(functor)) return vorn::kStatusErrorOccured;
    return vorn::kStatusOk;
}

}  // namespace vex
