/*
 * Maps a status number to a fixed English text through one switch. The texts are wide string
 * literals, so the caller must neither free nor change them, and the pointer stays valid for the
 * whole run.
 */
#include "Status.h"

namespace vorn {

// The result is never null, because every path ends in a literal; callers can hand it on without a
// test. The cases are written as plain numbers, so a status that is renumbered or added elsewhere
// must be changed here by hand too.
const wchar_t* getStatusName(STATUS status) {
    switch (status) {
        // 0 and 1 both count as success in their texts; 1 tells the caller that nothing had to
        // change.
        case 0:
            return L"Ok";
        case 1:
            return L"Ok, the device is already in the requested state";
        case 100:
            return L"Wrong parameters";
        case 101:
            return L"Device is not in the required state";
        case 102:
            return L"Configuration Error";
        case 103:
            return L"Path error";
        // 104 is also what CStatusCallbackSynchronizer records when an operation ends without any
        // report, so this text may stand for a missing answer and not only for a reported error.
        case 104:
            return L"Error occured";
        case 105:
            return L"SDK internal error";
        case 106:
            return L"String conversion error";
        case 107:
            return L"Domain Type not supported";
        case 108:
            return L"Illegal domain address or address is not in range";
        case 109:
            return L"Trying to configure more domains than possible";
        case 110:
            return L"The sum of the domain capacities is larger than the toal device capacity";
        case 111:
            return L"Operating System is not supported";
        case 200:
            return L"Communication failure";
        case 201:
            return L"Authentication failure";
        case 202:
            return L"Device lock failure";
        case 203:
            return L"Format failure";
        case 204:
            return L"Hint failure";
        case 205:
            return L"Failed to refresh the file system no the device";
        case 206:
            return L"Secure session failed";
        // The numbers have gaps: 207, 210 and 503 have no case and come out as the default text.
        case 208:
            return L"Secure session CD owner type is needed";
        case 209:
            return L"Secure session not initialized";
        case 211:
            return L"Failed to login private area";
        case 300:
            return L"Device is not connected";
        case 301:
            return L"Device is not ready";
        case 302:
            return L"Device is not writable (write protected)";
        case 303:
            return L"Cannot configure device while a private area exists";
        case 304:
            return L"Cannot configure device while a CD domain is locked";
        case 400:
            return L"Hidden area is full";
        case 401:
            return L"Data not found";
        case 402:
            return L"Operation is not completed";
        case 403:
            return L"Wrong hidden area version";
        case 500:
            return L"Buffer too small";
        case 501:
            return L"Command is not supported";
        case 502:
            return L"The operation is not supported in non-admin mode";
        case 504:
            return L"The requested domain cannot be found";
        case 505:
            return L"Configuration is not allowed for the current device state";
        case 506:
            return L"Updating a single domain size is not allowed";
        // Takes in any number without a case, so an unlisted status still yields printable text.
        default:
            return L"Unknown status";
    }
}

}  // namespace vorn
