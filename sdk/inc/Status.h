#pragma once
// Result of every SDK operation and its English text.

namespace vorn {

// 0 and 1 are success, every other value a failure.
typedef int STATUS;

const STATUS kStatusOk = 0;
const STATUS kStatusAlreadyInState = 1;

const STATUS kStatusWrongParameters = 100;
const STATUS kStatusWrongState = 101;
const STATUS kStatusConfigurationError = 102;
const STATUS kStatusPathError = 103;
const STATUS kStatusErrorOccured = 104;
const STATUS kStatusInternalError = 105;
const STATUS kStatusStringConversionError = 106;
const STATUS kStatusDomainTypeNotSupported = 107;
const STATUS kStatusIllegalDomainAddress = 108;
const STATUS kStatusTooManyDomains = 109;
const STATUS kStatusDomainsExceedCapacity = 110;
const STATUS kStatusOsNotSupported = 111;
const STATUS kStatusDriverTooOld = 112;  // no text of its own

const STATUS kStatusCommunicationFailure = 200;
const STATUS kStatusAuthenticationFailure = 201;
const STATUS kStatusDeviceLockFailure = 202;
const STATUS kStatusFormatFailure = 203;
const STATUS kStatusHintFailure = 204;
const STATUS kStatusRefreshFailure = 205;
const STATUS kStatusSecureSessionFailed = 206;
const STATUS kStatusCdOwnerSessionNeeded = 208;
const STATUS kStatusSecureSessionNotInitialized = 209;
const STATUS kStatusWrongReplyLength = 210;  // no text of its own
const STATUS kStatusLoginFailed = 211;

const STATUS kStatusNotConnected = 300;
const STATUS kStatusNotReady = 301;
const STATUS kStatusWriteProtected = 302;
const STATUS kStatusPrivateAreaExists = 303;
const STATUS kStatusCdDomainLocked = 304;

const STATUS kStatusHiddenAreaFull = 400;
const STATUS kStatusDataNotFound = 401;
const STATUS kStatusNotCompleted = 402;
const STATUS kStatusWrongHiddenAreaVersion = 403;

const STATUS kStatusBufferTooSmall = 500;
const STATUS kStatusNotSupported = 501;
const STATUS kStatusNotSupportedNonAdmin = 502;
const STATUS kStatusDomainNotFound = 504;
const STATUS kStatusConfigurationNotAllowed = 505;
const STATUS kStatusSingleDomainUpdate = 506;

inline bool isSuccess(STATUS status) {
    return status == kStatusOk || status == kStatusAlreadyInState;
}

// Fixed English text of a status; "Unknown status" for a value without one.
// The text lives for the whole process.
const wchar_t* getStatusName(STATUS status);

}  // namespace vorn
