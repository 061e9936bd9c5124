/*
 * Configures the CD part of a drive, burns its image, sets and clears its vendor key and answers
 * for its size, through vendor and SCSI commands on a drive handle. Calls that depend on the
 * drive's state read its configuration first: type 3 means no CD, and a zero word 4 counts as
 * protected. A protected drive is configured and burned inside a vendor secure session opened with
 * the modulus and private key. Changes of the CD's size all pass through configure. The
 * asynchronous calls pack their arguments into a CConfigureCDCall, which runs the synchronous
 * method on a worker thread.
 */
#include "vex/CDImpl.h"

#include "CDVEXCommands.h"
#include "CallbackProxy.h"
#include "DepositConfig.h"
#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FstreamUnicodeSupport.h"
#include "LogHandler.h"
#include "MemoryStreamBuf.h"
#include "MethodFunctor.h"
#include "PlatformFactory.h"
#include "PrivateExec.h"
#include "Rijndeal.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SDKUtils.h"
#include "SecureSession.h"
#include "SecureWipe.h"
#include "SessionVEXCommands.h"
#include "StatusCallback.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "VEXSecureSession.h"
#include "VendorDeviceTraits.h"
#include "vex/DepositImpl.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

namespace vex {

namespace {

// The 64-bit type matters: it widens the products of 32-bit sector counts. 10,000,000 sectors give
// 5,120,000,000 bytes, which 32 bits cannot hold.
const unsigned long long kSector = 512;

// Sends a plain SCSI command, as opposed to the vendor commands that go through
// executePrivateCommand. A platform without a SCSI transport counts as a failed command.
bool runScsi(vorn::CDeviceHandle& handle, vorn::CSCSICommand& command) {
    vorn::CSCSIExec* transport = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
    return transport != nullptr && transport->executeOnHandle(handle.get(), command);
}

// The length of a seekable stream from its position, or -1.
long long streamLength(std::istream& input) {
    // Measures by seeking to the end and back, so the caller can still read from where the stream
    // stood. A stream at position 100 of 4196 bytes gives 4096.
    const std::istream::pos_type start = input.tellg();
    if (start == std::istream::pos_type(-1)) return -1;
    input.seekg(0, std::ios::end);
    const std::istream::pos_type end = input.tellg();
    input.seekg(start);
    // The stream state is tested after the seek back, so a position that could not be restored
    // also gives -1 rather than a length the caller cannot read.
    if (end == std::istream::pos_type(-1) || !input) return -1;
    return static_cast<long long>(end - start);
}

// Vendor credentials for a worker thread, wiped with the functor.
struct CCredentials {
    unsigned char modulus[CCDImpl::KEY_SIZE];
    unsigned char privateKey[CCDImpl::KEY_SIZE];
    bool present;
    // The pair counts as present only when both pointers are given. Each pointer must lead to
    // KEY_SIZE bytes, since that many are copied here; the caller may then release its own buffers
    // before the worker runs.
    CCredentials(const unsigned char* m, const unsigned char* k) : present(m != nullptr && k != nullptr) {
        std::memset(modulus, 0, sizeof modulus);
        std::memset(privateKey, 0, sizeof privateKey);
        if (m != nullptr) std::memcpy(modulus, m, sizeof modulus);
        if (k != nullptr) std::memcpy(privateKey, k, sizeof privateKey);
    }
    ~CCredentials() {
        vorn::secureWipe(modulus, sizeof modulus);
        vorn::secureWipe(privateKey, sizeof privateKey);
    }
    // With one half missing, m() and k() both return null, so the called method sees no
    // credentials instead of a key of zeros.
    const unsigned char* m() const { return present ? modulus : nullptr; }
    const unsigned char* k() const { return present ? privateKey : nullptr; }
};

// A wide text for a worker thread, wiped with the functor.
class CWipedText {
public:
    // Null and empty are kept apart: the string is empty in both cases, but get() returns null
    // only for a null argument, so the called method receives what the caller passed.
    explicit CWipedText(const wchar_t* text) : m_null(text == nullptr), m_text(text != nullptr ? text : L"") {}
    ~CWipedText() {
        // The test for empty is needed because an empty string has no characters whose address
        // could be handed to the wipe.
        if (!m_text.empty()) vorn::secureWipe(&m_text[0], m_text.size() * sizeof(wchar_t));
    }
    const wchar_t* get() const { return m_null ? nullptr : m_text.c_str(); }

private:
    bool m_null;
    std::wstring m_text;
};

// Holds one asynchronous call: its kind, its arguments and the object to run it on. Keys and texts
// are copied, but the target and the callback are kept as plain pointers, so both must stay alive
// until invoke has returned.
class CConfigureCDCall : public vorn::CFunctionCallWrapper {
public:
    enum Kind { CONFIGURE, SECURE, REMOVE };
    CConfigureCDCall(CCDImpl* target, Kind kind, unsigned long long size, unsigned char secure,
                     const unsigned char* modulus, const unsigned char* privateKey, vorn::CStatusCallback* callback,
                     const wchar_t* password = nullptr, const wchar_t* hint = nullptr)
        : m_target(target),
          m_kind(kind),
          m_size(size),
          m_secure(secure),
          m_credentials(modulus, privateKey),
          m_callback(callback),
          m_password(password),
          m_hint(hint) {}
    // The status of the called method is dropped here, because nobody waits for it; the caller
    // learns the outcome through the callback alone.
    void invoke() override {
        switch (m_kind) {
            case CONFIGURE:
                m_target->configureCDChecked(m_size, m_secure, m_credentials.m(), m_credentials.k(), m_callback);
                break;
            case SECURE:
                m_target->configureSecureCD(m_size, m_credentials.m(), m_credentials.k(), m_callback, m_password.get(),
                                            m_hint.get());
                break;
            case REMOVE:
                m_target->removeCD(m_credentials.m(), m_credentials.k(), m_callback);
                break;
        }
    }

private:
    CCDImpl* m_target;
    Kind m_kind;
    unsigned long long m_size;
    unsigned char m_secure;
    CCredentials m_credentials;
    vorn::CStatusCallback* m_callback;
    CWipedText m_password;
    CWipedText m_hint;
};

// Hands the call to the worker. Without a callback the outcome could not be reported, so the call
// is refused and, as it was never handed over, deleted here, which also wipes its keys.
vorn::STATUS startCall(vorn::CStatusCallback* callback, CConfigureCDCall* call) {
    if (callback == nullptr) {
        delete call;
        return vorn::kStatusWrongParameters;
    }
    // A null call means that the caller's nothrow allocation failed; it must be tested before
    // startFunctor. Status 0 from here says only that the call was started, not that it succeeded.
    if (call == nullptr || !vorn::CSDKUtils::startFunctor(call)) return vorn::kStatusErrorOccured;
    return vorn::kStatusOk;
}

}  // namespace

CCDImpl::CCDImpl() : vorn::CVEXAPI("CD API") {}

// Returns null when memory runs out, as the allocation does not throw; the caller owns the copy.
vorn::CVEXAPI* CCDImpl::clone() const {
    return new (std::nothrow) CCDImpl(*this);
}

// Read again from the drive object at each call. The result selects between two ways of working:
// below 5 for the size rounding in findRoundCDSize, and exactly 5 for the device key in
// protectBlock.
int CCDImpl::generation() const {
    vorn::CVersion version;
    if (getData() != nullptr) getData()->getFirmwareVersion(version);
    return version.generation();
}

vorn::STATUS CCDImpl::isCDAvailable(bool& available) {
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXGetConfigurationCommand configuration;
    // The test for a missing device comes first, so that the handle is neither opened nor used
    // without one. The output is left as it was on failure.
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, configuration))
        return vorn::kStatusCommunicationFailure;
    available = configuration.getType() != 3;
    return vorn::kStatusOk;
}

// Works on a handle that is already open, so that burnImageSecure and clearVendorKey can go on
// using the same one. The flag is written only on success.
vorn::STATUS CCDImpl::isCDProtected(vorn::CDeviceHandle& handle, bool& isProtected) {
    vorn::CVEXGetConfigurationCommand configuration;
    if (!vorn::executePrivateCommand(handle, configuration)) return vorn::kStatusCommunicationFailure;
    isProtected = configuration.isWord4Zero();
    return vorn::kStatusOk;
}

// Reads the protection state, insists on both key halves for a protected drive and converts bytes
// to sectors for configure. Failures found here are reported here; from the call of configure on,
// that method reports, so nothing may be reported after it or the callback would hear twice.
vorn::STATUS CCDImpl::configureCD(unsigned long long size, unsigned char secure, const unsigned char* modulus,
                                  const unsigned char* privateKey, vorn::CStatusCallback* callback) {
    vorn::CStatusCallbackSafeProxy report(callback);
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXGetConfigurationCommand configuration;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, configuration)) {
        report.onError(vorn::kStatusCommunicationFailure, L"");
        return vorn::kStatusCommunicationFailure;
    }
    const bool isProtected = configuration.isWord4Zero();
    if (isProtected && (modulus == nullptr || privateKey == nullptr)) {
        report.onError(vorn::kStatusWrongParameters, L"");
        return vorn::kStatusWrongParameters;
    }
    // The division rounds down: 1,048,576 bytes are 2048 sectors, 1000 bytes are 1, and anything
    // below 512 bytes becomes 0, which configure takes as removal. The count is passed in two
    // halves so that configure can reject one beyond 32 bits.
    const unsigned long long sectors = size / kSector;
    return configure(handle, static_cast<unsigned long>(sectors), static_cast<unsigned long>(sectors >> 32),
                     secure != 0, isProtected, modulus, privateKey, callback);
}

vorn::STATUS CCDImpl::configureCDChecked(unsigned long long size, unsigned char secure, const unsigned char* modulus,
                                         const unsigned char* privateKey, vorn::CStatusCallback* callback) {
    // Only logged: the configuration still runs without a callback.
    if (callback == nullptr) VEX_LOG_ERROR("assertion failed: pStatusCallback");
    return configureCD(size, secure, modulus, privateKey, callback);
}

// Brings the drive to the wanted type and size: checks that it may change, stops if it is already
// there, destroys the old image, sends the new configuration and registers a reconnection. Every
// failure goes through fail, which reports and returns the same status.
vorn::STATUS CCDImpl::configure(vorn::CDeviceHandle& handle, unsigned long sectorsLow, unsigned long sectorsHigh,
                                bool secure, bool isProtected, const unsigned char* modulus,
                                const unsigned char* privateKey, vorn::CStatusCallback* callback) {
    vorn::CStatusCallbackSafeProxy report(callback);
    auto fail = [&](vorn::STATUS status, const wchar_t* text) {
        report.onError(status, text);
        return status;
    };
    // The command carries a 32-bit sector count. A size of 2 TiB is 4,294,967,296 sectors, so the
    // high half is 1 and the size is refused instead of being cut to 0, which would remove the CD.
    if (sectorsHigh != 0) return fail(vorn::kStatusWrongParameters, L"");
    vorn::CVEXGetCurrFixConfigCommand fixed;
    if (!vorn::executePrivateCommand(handle, fixed)) return fail(vorn::kStatusCommunicationFailure, L"");
    if (fixed.getFlag1() != 0) return fail(vorn::kStatusWriteProtected, L"");
    // The size decides before the secure flag: 0 sectors always give type 3 (no CD), otherwise 1
    // is a secure CD and 2 a plain one.
    const unsigned long wanted = sectorsLow == 0 ? 3 : secure ? 1 : 2;
    vorn::CVEXSetConfigurationCommand set(wanted, sectorsLow);
    const unsigned char zeros[16] = {};
    // Configures the private area with size 0, which removes it. It is sent after the new
    // configuration for types 2 and 3 and left out for type 1. The adjustment to the firmware must
    // come before the command is sent.
    vorn::CVEXDepositConfigureCommand removeArea(0, zeros);
    if (getData() != nullptr) removeArea.adjustForFirmware(getData()->version());

    vorn::CVEXGetConfigurationCommand configuration;
    if (!vorn::executePrivateCommand(handle, configuration)) return fail(vorn::kStatusCommunicationFailure, L"");
    // Both type and size must match. A plain CD of 2048 sectors is changed when a secure one of
    // the same size is asked for. On a match nothing is sent to the drive, so the existing image
    // survives.
    if (configuration.getType() == wanted && configuration.getParam3() == sectorsLow) {
        if (callback != nullptr) {
            VEX_LOG_INFO("CCDImpl::configure - nothing to do, calling &CStatusCallback::onDone");
            report.onDone(vorn::kStatusAlreadyInState);
        }
        VEX_LOG_INFO("CCDImpl::configure - nothing to do, function returning with no callback");
        return vorn::kStatusAlreadyInState;
    }
    // Type 3 has no CD and so no image to destroy. A single zeroed block is written, not the whole
    // image, and on a handle of its own, opened on path 2 while the vendor commands use path 0.
    if (configuration.getType() != 3) {
        // The previous image goes; a failure is only logged, so that one report stays.
        vorn::CDeviceHandle cd(getData());
        vorn::CSCSIWriteBufferCommand wipe(16, 1);
        if (wipe.getData() != nullptr) std::memset(wipe.getData(), 0, BLOCK_SIZE);
        if (cd.open(2, -1) == INVALID_HANDLE_VALUE || !runScsi(cd, wipe))
            VEX_LOG_WARNING("CCDImpl::configure - failed to destroy previous image");
    }
    const unsigned char* raw = configuration.getData();
    // Reply bytes 5 and 6 say what the drive permits. The length test covers both indexes, so a
    // short reply permits nothing. Byte 5 permits the removal and also a CD, byte 6 only a CD:
    // with 0 and 1 a CD is accepted but a size of 0 is refused.
    const bool allowDiskOnly = raw != nullptr && configuration.getDataLength() > 6 && raw[5] != 0;
    const bool allowCd = raw != nullptr && configuration.getDataLength() > 6 && raw[6] != 0;
    if (wanted == 3 && !allowDiskOnly)
        return fail(vorn::kStatusConfigurationError, L"Removable only configuration is not allowed for this device");
    if (wanted != 3 && !allowDiskOnly && !allowCd)
        return fail(vorn::kStatusConfigurationError, L"CD configuration is not allowed for this device");

    bool ok;
    if (isProtected) {
        // The session must be open and the vendor session started before the configuration is
        // sent; the && chain stops at the first step that fails. Session and lock end with this
        // block, before the reconnection is registered.
        vorn::CVEXSecureSession session(getData(), modulus, privateKey);
        vorn::CSecureSessionLock lock(&session);
        vorn::CVEXInitVendorSecSessionCommand start;
        ok = lock.isOpen() && vorn::executePrivateCommand(handle, start) && vorn::executePrivateCommand(handle, set) &&
             (wanted == 1 || vorn::executePrivateCommand(handle, removeArea));
    } else {
        ok = vorn::executePrivateCommand(handle, set) &&
             (wanted == 1 || vorn::executePrivateCommand(handle, removeArea));
    }
    if (!ok) {
        VEX_LOG_ERROR("CCDImpl::configure - configure failed, calling &CStatusCallback::onError");
        return fail(vorn::kStatusCommunicationFailure, L"CD configuration failed");
    }
    VEX_LOG_INFO("CCDImpl::configure - configure ok, registering a transparent reconnection");
    // The reconnection gets a new handle of its own, because the one in use belongs to the caller
    // and may close as soon as this method returns.
    vorn::CDeviceHandle* reconnect = new (std::nothrow) vorn::CDeviceHandle(getData());
    if (reconnect != nullptr) reconnect->open(0, -1);
    // The caller's callback is not passed on, so the onDone below stays the only report. A refused
    // registration is only logged: the drive has already accepted the configuration, and the
    // status remains success.
    if (!vorn::CSDKUtils::registerDetachAttachAfterSetCD(reconnect, getData(), 60, 1, false, nullptr, nullptr))
        VEX_LOG_WARNING("CCDImpl::configure - the reconnection was not registered");
    report.onDone(vorn::kStatusOk);
    return vorn::kStatusOk;
}

// The keys are copied in the constructor on the caller's thread, before startCall starts the
// worker, so the caller's buffers are not needed after the return.
vorn::STATUS CCDImpl::configureCDAsync(unsigned long long size, unsigned char secure, const unsigned char* modulus,
                                       const unsigned char* privateKey, vorn::CStatusCallback* callback) {
    return startCall(callback, new (std::nothrow) CConfigureCDCall(this, CConfigureCDCall::CONFIGURE, size, secure,
                                                                   modulus, privateKey, callback));
}

// Two steps under one report: first the CD is configured as secure, then the private area gets its
// password and hint through the deposit service. The inner calls receive a null callback, so that
// only end speaks to the caller's.
vorn::STATUS CCDImpl::configureSecureCD(unsigned long long size, const unsigned char* modulus,
                                        const unsigned char* privateKey, vorn::CStatusCallback* callback,
                                        const wchar_t* password, const wchar_t* hint) {
    vorn::CStatusCallbackSafeProxy report(callback);
    auto end = [&](vorn::STATUS status) {
        // A state that was already reached counts as success and goes to onDone, with its own
        // status so that the caller can tell the difference.
        if (status == vorn::kStatusOk || status == vorn::kStatusAlreadyInState)
            report.onDone(status);
        else
            report.onError(status, L"");
        return status;
    };
    // Size 0 is a removal and needs neither the services nor the password, so it leaves before
    // they are looked up.
    if (size == 0) return end(removeCD(modulus, privateKey, nullptr));
    // The services are looked up before the drive is changed, so a missing one leaves the CD as it
    // is. The cast also gives null for a service of another class. The utilities service is only
    // checked for here, not called.
    auto* deposit = getData() != nullptr ? dynamic_cast<CDepositImpl*>(getData()->getService("Deposit API")) : nullptr;
    if (deposit == nullptr || getData()->getService("Utils API") == nullptr) return end(vorn::kStatusErrorOccured);
    const vorn::STATUS status = configureCD(size, 1, modulus, privateKey, nullptr);
    // A CD that already has this size and type does not end the call: the private area must still
    // be set up with the new password. The final status is that of the deposit service.
    if (status != vorn::kStatusOk && status != vorn::kStatusAlreadyInState) return end(status);
    vorn::CDepositConfigRemovable config;
    config.setPassword(password);
    config.setHint(hint);
    config.setSize(512);
    return end(deposit->configure(&config, nullptr, nullptr, 0));
}

vorn::STATUS CCDImpl::configureSecureCDAsync(unsigned long long size, const unsigned char* modulus,
                                             const unsigned char* privateKey, vorn::CStatusCallback* callback,
                                             const wchar_t* password, const wchar_t* hint) {
    return startCall(callback, new (std::nothrow) CConfigureCDCall(this, CConfigureCDCall::SECURE, size, 1, modulus,
                                                                   privateKey, callback, password, hint));
}

vorn::STATUS CCDImpl::removeCD(const unsigned char* modulus, const unsigned char* privateKey,
                               vorn::CStatusCallback* callback) {
    // A removal is a configuration of size 0, so it keeps the same key checks and reports as any
    // other change.
    return configureCD(0, 0, modulus, privateKey, callback);
}

vorn::STATUS CCDImpl::removeCDAsync(const unsigned char* modulus, const unsigned char* privateKey,
                                    vorn::CStatusCallback* callback) {
    return startCall(callback, new (std::nothrow) CConfigureCDCall(this, CConfigureCDCall::REMOVE, 0, 0, modulus,
                                                                   privateKey, callback));
}

// Accepts a key only when the drive has a CD (type 1 or 2) and is not yet protected. To replace a
// key, clearVendorKey has to come first, since that one needs the old credentials.
vorn::STATUS CCDImpl::setVendorKey(const unsigned char* key) {
    if (key == nullptr) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXGetConfigurationCommand configuration;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, configuration))
        return vorn::kStatusCommunicationFailure;
    if (configuration.getType() != 1 && configuration.getType() != 2) return vorn::kStatusWrongState;
    if (configuration.isWord4Zero()) return vorn::kStatusWrongState;
    vorn::CVEXSetVendorKeyCommand command(key);
    return vorn::executePrivateCommand(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

// The counterpart of setVendorKey: the drive must be protected, and the credentials must open a
// secure session before the clear command is sent.
vorn::STATUS CCDImpl::clearVendorKey(const unsigned char* modulus, const unsigned char* privateKey) {
    if (modulus == nullptr || privateKey == nullptr) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    bool isProtected = false;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        isCDProtected(handle, isProtected) != vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    if (!isProtected) return vorn::kStatusWrongState;
    vorn::CVEXSecureSession session(getData(), modulus, privateKey);
    vorn::CSecureSessionLock lock(&session);
    // A session that does not open is answered as wrong parameters here, whereas a command that
    // fails afterwards is a communication failure.
    if (!lock.isOpen()) return vorn::kStatusWrongParameters;
    vorn::CVEXInitVendorSecSessionCommand start;
    vorn::CVEXClearVendorKeyCommand clear;
    return vorn::executePrivateCommand(handle, start) && vorn::executePrivateCommand(handle, clear)
               ? vorn::kStatusOk
               : vorn::kStatusCommunicationFailure;
}

// Walks the drive's letters from A upwards, bit 0 being A, and gives the first whose type code is
// 2. With bits 4 and 5 set, E is tried before F. The buffer and its length go straight to
// driveMaskToString, whose status is returned.
vorn::STATUS CCDImpl::getCDDriveRoot(wchar_t* buffer, unsigned int& length) {
    if (getData() == nullptr) return vorn::kStatusPathError;
    const unsigned int letters = getData()->driveLetters();
    for (int i = 0; i < 26; ++i) {
        if ((letters & (1u << i)) == 0 || vorn::CSDKUtils::getDriveTypeCode(i) != 2) continue;
        return vorn::CSDKUtils::driveMaskToString(1u << i, buffer, length);
    }
    return vorn::kStatusPathError;
}

vorn::STATUS CCDImpl::getCDSize(unsigned long long& size) {
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXGetConfigurationCommand configuration;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, configuration))
        return vorn::kStatusCommunicationFailure;
    // The size is written before the type is tested, so it is also set when the status says that
    // there is no CD. Only a communication failure leaves it untouched.
    size = configuration.getParam3() * kSector;
    return configuration.getType() == 3 ? vorn::kStatusWrongState : vorn::kStatusOk;
}

// Common body of the geometry queries: picks one word of the reply, a count of sectors, and
// returns it in bytes.
vorn::STATUS CCDImpl::geometryWord(unsigned int word, unsigned long long& size) {
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXGetDeviceGeometryCommand geometry;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, geometry))
        return vorn::kStatusCommunicationFailure;
    size = vorn::vexReplyWord(geometry, word) * kSector;
    return vorn::kStatusOk;
}

vorn::STATUS CCDImpl::getCDGeometrySize3(unsigned long long& size) {
    return geometryWord(3, size);
}

vorn::STATUS CCDImpl::getCDGeometrySize4(unsigned long long& size) {
    return geometryWord(4, size);
}

vorn::STATUS CCDImpl::getCDGeometrySize3Gen5(unsigned long long& size) {
    // The generation is tested first, so on other drives no geometry command is sent and the size
    // is not written.
    return generation() == 5 ? getCDGeometrySize3(size) : vorn::kStatusNotSupported;
}

vorn::STATUS CCDImpl::getCDGeometrySize4Gen5(unsigned long long& size) {
    return generation() == 5 ? getCDGeometrySize4(size) : vorn::kStatusNotSupported;
}

// Older generations have the size calculated on the host; from 5 on the firmware is asked.
vorn::STATUS CCDImpl::findRoundCDSize(unsigned long long wanted, unsigned long long& size) {
    return generation() < 5 ? findRoundCDSizeByDiskUtils(wanted, size) : findRoundCDSizeByFW(wanted, size);
}

vorn::STATUS CCDImpl::findRoundCDSizeByFW(unsigned long long wanted, unsigned long long& size) {
    const unsigned long long sectors = wanted / kSector;
    // The command takes 32 bits, so a larger count must be refused before the cast below would cut
    // it.
    if (sectors > 0xFFFFFFFFull) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXCalcValidCdSizeCommand round(static_cast<unsigned long>(sectors), 1);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, round))
        return vorn::kStatusCommunicationFailure;
    const unsigned long long rounded = vorn::vexReplyWord(round, 0), bound = vorn::vexReplyWord(round, 1);
    // An answer is accepted only when sectors <= bound <= rounded. For 2048 wanted sectors, the
    // replies 4096 and 3000 pass and give 2,097,152 bytes; a bound of 2000 is refused because it
    // lies below the request.
    if (bound < sectors || rounded < bound) {
        VEX_LOG_ERROR("CCDImpl::findRoundCDSizeByFW - The requested rounded CD size is not fit to the CD geometry");
        return vorn::kStatusWrongParameters;
    }
    size = rounded * kSector;
    return vorn::kStatusOk;
}

vorn::STATUS CCDImpl::findRoundCDSizeByDiskUtils(unsigned long long wanted, unsigned long long& size) {
    vorn::CDeviceHandle handle(getData());
    vorn::CVEXGetConfigurationCommand configuration;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        !vorn::executePrivateCommand(handle, configuration))
        return vorn::kStatusCommunicationFailure;
    unsigned long long sectors = 0;
    const vorn::STATUS status = calcCDSizeByDiskUtils(handle, configuration, wanted, sectors);
    if (status == vorn::kStatusWrongParameters) {
        // With this status, sectors holds a marker, either all ones or 0, and not a count. It is
        // passed on unscaled, because multiplying all ones by 512 would overflow and destroy the
        // marker.
        size = sectors;
        return status;
    }
    if (status == vorn::kStatusOk) size = sectors * kSector;
    return status;
}

// Works backwards: takes what the disk part may keep after the wanted CD, lets
// calcValidDepositSize round that split, and returns the CD's share in sectors. If the rounding
// leaves the CD too small, the disk part is reduced once and the split calculated again.
vorn::STATUS CCDImpl::calcCDSizeByDiskUtils(vorn::CDeviceHandle& handle,
                                            const vorn::CVEXGetConfigurationCommand& configuration,
                                            unsigned long long wanted, unsigned long long& sectors) {
    if (wanted == 0) {
        sectors = 0;
        return vorn::kStatusOk;
    }
    vorn::CUFDImpl* drive = getData();
    unsigned long long capacity = 0;
    if (drive == nullptr || drive->traits() == nullptr || !drive->traits()->calculateCapacity(handle, capacity))
        return vorn::kStatusCommunicationFailure;
    // An existing CD's sectors are added back, so the calculation starts from the room available
    // if the CD were laid out anew.
    if (configuration.getType() != 3) capacity += configuration.getParam3() * kSector;
    const unsigned long shift = configuration.getWord7();
    // Bounds the shift count before it is used below; a count as wide as the operand or wider
    // would be undefined.
    if (shift >= 32) return vorn::kStatusCommunicationFailure;
    const unsigned long long need = wanted + 6144;
    // This must come before the subtraction below, which is unsigned and would wrap to a huge disk
    // size.
    if (need > capacity) {
        sectors = ~0ull;
        return vorn::kStatusWrongParameters;
    }
    // Rounds the disk part down to a multiple of 2 to the power of shift: with shift 3, 1003
    // sectors become 1000. Rounding down favours the CD, which must not lose room.
    const unsigned long long disk = ((capacity - need) / kSector) >> shift << shift;
    unsigned long long p = 0, u = 0;
    unsigned long unit = 0;
    vorn::STATUS status =
        vorn::CDiskUtils::calcValidDepositSize(handle, disk * kSector, capacity / kSector, p, u, unit, 1);
    if (status == vorn::kStatusOk && u * unit * kSector < need) {
        // Units of the capacity that the split gave to neither side. With 1000 sectors in units of
        // 8 there are 125; if p is 60 and u is 63, then 2 are left over, and the disk part is
        // tried again 16 sectors smaller.
        const unsigned long long slack = capacity / kSector / unit - (p + u);
        // Keeps the subtraction in the second attempt from going below zero.
        if (slack * unit > disk) {
            status = vorn::kStatusWrongParameters;
        } else {
            status = vorn::CDiskUtils::calcValidDepositSize(handle, (disk - slack * unit) * kSector, capacity / kSector,
                                                            p, u, unit, 1);
        }
    }
    if (status == vorn::kStatusWrongParameters) {
        // Sets the marker that findRoundCDSizeByDiskUtils hands on: all ones when p is not zero,
        // otherwise 0.
        sectors = p != 0 ? ~0ull : 0;
        return status;
    }
    if (status != vorn::kStatusOk) return status;
    sectors = u * unit;
    return vorn::kStatusOk;
}

// Sends one raw sector. It is read in full before the drive is opened, so a stream with fewer than
// RAW_SECTOR_SIZE bytes never reaches the drive; bytes beyond that size stay unread.
vorn::STATUS CCDImpl::writeCDTrack(std::istream& input) {
    vorn::CSCSIWriteCDTrackCommand command;
    if (command.getData() == nullptr) return vorn::kStatusCommunicationFailure;
    input.read(reinterpret_cast<char*>(command.getData()), RAW_SECTOR_SIZE);
    if (input.gcount() != RAW_SECTOR_SIZE) return vorn::kStatusBufferTooSmall;
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    return runScsi(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

vorn::STATUS CCDImpl::writeCDTrackFile(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') return vorn::kStatusWrongParameters;
    vorn::fstream_unicode_support<std::ifstream> file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return vorn::kStatusWrongParameters;
    return writeCDTrack(file);
}

// There is no length argument: the caller must supply at least RAW_SECTOR_SIZE bytes. The stream
// reads from that memory, so both paths share writeCDTrack.
vorn::STATUS CCDImpl::writeCDTrackMemory(const unsigned char* sector) {
    if (sector == nullptr) return vorn::kStatusWrongParameters;
    vorn::CMemoryStreamBuf buffer(reinterpret_cast<const char*>(sector), RAW_SECTOR_SIZE);
    std::istream input(&buffer);
    return writeCDTrack(input);
}

// Encrypts one block in place before it is sent. A null key means an unprotected drive, and the
// block goes out as it is. Generation 5 uses its device key in addition to the session key.
vorn::STATUS CCDImpl::protectBlock(vorn::CDeviceHandle& handle, const unsigned char* key,
                                   vorn::CSCSIWriteBufferCommand& command) {
    if (key == nullptr) return vorn::kStatusOk;
    if (generation() == 5) return protectBlockByDeviceKey(handle, command, key);
    // The cipher calls take no key argument, so they depend on the key object created before them;
    // it must stay in scope until the call is done.
    vorn::CRijndealKey session(key);
    vorn::CRijndeal::encrypt(command.getData(), command.getData(), BLOCK_SIZE);
    return vorn::kStatusOk;
}

// Reads the device key, decrypts it with the session key, encrypts the block with the device key
// and then decrypts the result with the session key. The order matters, as the two ciphers do not
// cancel. It runs for each block, so a burn sends one key command per block.
vorn::STATUS CCDImpl::protectBlockByDeviceKey(vorn::CDeviceHandle& handle, vorn::CSCSIWriteBufferCommand& command,
                                              const unsigned char* key) {
    vorn::CVEXGetDeviceK2KeyCommand read;
    if (!vorn::executePrivateCommand(handle, read)) return vorn::kStatusCommunicationFailure;
    unsigned char deviceKey[16] = {};
    {
        vorn::CRijndealKey session(key);
        vorn::CRijndeal::decrypt(read.getData(), deviceKey, sizeof deviceKey);
    }
    {
        vorn::CRijndealKey device(deviceKey);
        vorn::CRijndeal::encrypt(command.getData(), command.getData(), BLOCK_SIZE);
    }
    vorn::secureWipe(deviceKey, sizeof deviceKey);
    vorn::CRijndealKey session(key);
    vorn::CRijndeal::decrypt(command.getData(), command.getData(), BLOCK_SIZE);
    return vorn::kStatusOk;
}

// Writes the stream block by block from address 0, with the position in the image as the block
// address. Callers must have checked that the length is a multiple of BLOCK_SIZE, since a shorter
// remainder ends the loop unwritten.
vorn::STATUS CCDImpl::burnImage(vorn::CDeviceHandle& handle, std::istream& input, const unsigned char* key) {
    vorn::CSCSIWriteBufferCommand command(0, 1);
    if (command.getData() == nullptr) return vorn::kStatusCommunicationFailure;
    unsigned long index = 0;
    unsigned long long total = 0;
    while (input.peek() != std::char_traits<char>::eof()) {
        input.read(reinterpret_cast<char*>(command.getData()), BLOCK_SIZE);
        total += static_cast<unsigned long long>(input.gcount());
        if (input.gcount() < BLOCK_SIZE) break;
        const vorn::STATUS status = protectBlock(handle, key, command);
        if (status != vorn::kStatusOk) return status;
        command.setLbaAndCount(index);
        // Set after setLbaAndCount, so that whatever that call leaves in the byte, 1 is sent.
        command.cdb()[8] = 1;
        if (!runScsi(handle, command)) {
            vorn::secureWipe(command.getData(), BLOCK_SIZE);
            return vorn::kStatusCommunicationFailure;
        }
        ++index;
    }
    vorn::secureWipe(command.getData(), BLOCK_SIZE);
    VEX_LOG_INFO("CCDImpl::burnImage - The total number of burning bytes is: %d", static_cast<int>(total));
    return vorn::kStatusOk;
}

vorn::STATUS CCDImpl::burnImageSecure(std::istream& input, const unsigned char* modulus,
                                      const unsigned char* privateKey) {
    // Only whole blocks are written: a partial last block would be lost.
    const long long length = streamLength(input);
    // A length of -1 from a stream that cannot seek is refused here together with an empty one.
    // The check precedes all drive access, so an unsuitable image changes nothing.
    if (length <= 0 || length % BLOCK_SIZE != 0) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    bool isProtected = false;
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE ||
        isCDProtected(handle, isProtected) != vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    // An unprotected drive needs no session; credentials passed for it are ignored.
    if (!isProtected) return burnImage(handle, input, nullptr);
    if (modulus == nullptr || privateKey == nullptr) return vorn::kStatusWrongParameters;
    vorn::CVEXSecureSession session(getData(), modulus, privateKey);
    vorn::CSecureSessionLock lock(&session);
    vorn::CVEXInitVendorSecSessionCommand start;
    if (!lock.isOpen() || !vorn::executePrivateCommand(handle, start)) return vorn::kStatusCommunicationFailure;
    // The key belongs to the session, so the whole burn has to run while session and lock are in
    // scope.
    return burnImage(handle, input, session.getSessionKey());
}

vorn::STATUS CCDImpl::burnImageFile(const wchar_t* path, const unsigned char* modulus,
                                    const unsigned char* privateKey) {
    if (path == nullptr || path[0] == L'\0') return vorn::kStatusWrongParameters;
    vorn::fstream_unicode_support<std::ifstream> file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return vorn::kStatusWrongParameters;
    return burnImageSecure(file, modulus, privateKey);
}

vorn::STATUS CCDImpl::burnImageMemory(const unsigned char* data, unsigned long length, const unsigned char* modulus,
                                      const unsigned char* privateKey) {
    // The mask works as a remainder test only because BLOCK_SIZE is a power of two: subtracting 1
    // then gives exactly the bits that must be zero.
    if (data == nullptr || length == 0 || (length & (BLOCK_SIZE - 1)) != 0) return vorn::kStatusWrongParameters;
    vorn::CMemoryStreamBuf buffer(reinterpret_cast<const char*>(data), length);
    std::istream input(&buffer);
    return burnImageSecure(input, modulus, privateKey);
}

}  // namespace vex
