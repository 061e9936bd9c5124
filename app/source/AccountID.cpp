/*
 * Derives a fixed-length binary id for the current host and user by hashing text read from the
 * system. GetAccountID is the cached entry: it runs GenerateAccountID, which takes the text from
 * GatherAccountInfo and has ComputeID write the digest into the object's own buffer. ComputeID is
 * static and uses no object state, so it gives the same id for the same text anywhere. Log lines
 * carry the length of the text, not the text itself.
 */
#include "AccountID.h"

#include "LogScope.h"
#include "NetShare.h"
#include "UTDrive.h"

#include <iphlpapi.h>
#include <wincrypt.h>

#include <vector>

CAccountID::CAccountID() : m_dwGenerated(0), m_dwIDLength(ACCOUNT_ID_LENGTH) {
    ::SecureZeroMemory(m_abID, sizeof(m_abID));
}

CAccountID::~CAccountID() {
    ::SecureZeroMemory(m_abID, sizeof(m_abID));
}

// The returned pointer leads into this object, so it is valid only while the object lives, and the
// destructor zeroes the bytes behind it.
const BYTE* CAccountID::GetAccountID() {
    if (m_dwGenerated == 0) {
        CLogScope log(L"GenerateAccountID", TRUE);
        if (!GenerateAccountID()) {
            CLogScope again(L"GenerateAccountID", TRUE);
            if (!GenerateAccountID()) return nullptr;
        }
        // Set only after a success, so when both attempts fail the next call starts again.
        // GenerateAccountID does not set it: a direct call fills the buffer, but the next
        // GetAccountID still generates once more.
        m_dwGenerated = 1;
    }
    return m_abID;
}

// The order of the parts and the separators are hashed along with the values, so changing either
// gives a host a different id. Domain DOM, user ann and computer PC1 start the text as
// "DOM/ann/PC1"; without a domain it starts with "/ann".
CString CAccountID::GatherAccountInfo() {
    CString strInfo;
    CNetShare* pNetShare = CNetShare::Instance();
    if (pNetShare != nullptr) {
        strInfo = pNetShare->GetDomainName();
        // The domain identifies the host: its length only.
        CLogScope log(L"accountID = %d characters", TRUE, strInfo.GetLength());
    }
    if (strInfo.IsEmpty()) CLogScope log(L"GetAccountID - no domain info", TRUE);

    wchar_t szUser[257] = {};
    // 256 characters, the longest Windows user name, plus the terminator.
    DWORD dwSize = 257;
    if (::GetUserNameW(szUser, &dwSize)) {
        strInfo += L"/";
        strInfo += szUser;
    } else {
        CLogScope log(L"GetAccountID - no user name", TRUE);
        CLogScope error(L"Error No. %d\n", TRUE, static_cast<int>(::GetLastError()));
    }
    ::SecureZeroMemory(szUser, sizeof(szUser));

    wchar_t szComputer[16] = {};
    // A NetBIOS computer name has at most 15 characters, plus the terminator. The call overwrote
    // dwSize above, so it must be set again here.
    dwSize = 16;
    if (::GetComputerNameW(szComputer, &dwSize)) {
        strInfo += L"/";
        strInfo += szComputer;
    } else {
        CLogScope log(L"GetAccountID - no computer name", TRUE);
        CLogScope error(L"Error No. %d\n", TRUE, static_cast<int>(::GetLastError()));
    }
    ::SecureZeroMemory(szComputer, sizeof(szComputer));

    CString strSerial = CUTDrive(L"C:\\").GetVolumeSerial();
    if (!strSerial.IsEmpty()) {
        strInfo += L"/";
        strInfo += strSerial;
    } else {
        CLogScope log(L"GetAccountID - no serial number", TRUE);
    }

    // Room for a list of adapters, because the call fails as a whole when the list does not fit.
    // In that case the address is left out like any other unreadable part.
    std::vector<BYTE> buffer(10240, 0);
    ULONG ulSize = static_cast<ULONG>(buffer.size());
    PIP_ADAPTER_INFO pAdapter = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
    const DWORD dwResult = ::GetAdaptersInfo(pAdapter, &ulSize);
    if (dwResult == ERROR_SUCCESS) {
        CString strAddress;
        // Only the head of the adapter list is used. Six bytes are printed whatever the adapter's
        // own address length is.
        strAddress.Format(L"%02X-%02X-%02X-%02X-%02X-%02X", pAdapter->Address[0], pAdapter->Address[1],
                          pAdapter->Address[2], pAdapter->Address[3], pAdapter->Address[4], pAdapter->Address[5]);
        strInfo += L"/";
        strInfo += strAddress;
    } else {
        CLogScope log(L"GetAccountID - no Mac info", TRUE);
        CLogScope error(L"Error No. %d\n", TRUE, static_cast<int>(dwResult));
    }
    ::SecureZeroMemory(buffer.data(), buffer.size());

    CLogScope log(L"GatherAccountInfo --> %d characters\n", TRUE, strInfo.GetLength());
    return strInfo;
}

BOOL CAccountID::GenerateAccountID() {
    CString strInfo = GatherAccountInfo();
    CLogScope log(L"account info len --> %d\n", TRUE, strInfo.GetLength());
    if (strInfo.IsEmpty()) {
        CLogScope empty(L"AccountID is empty", TRUE);
        return FALSE;
    }
    return ComputeID(strInfo, m_abID);
}

// Writes to pID only once the complete digest is there, so a failure leaves the caller's buffer as
// it was. pID must have room for ACCOUNT_ID_LENGTH bytes. The hashed length leaves out the
// terminator: "AB" is hashed as 4 bytes.
BOOL CAccountID::ComputeID(const CString& strText, BYTE* pID) {
    if (pID == nullptr) return FALSE;
    CLogScope begin(L"AccountInfo begin\n", TRUE);
    HCRYPTPROV hProv = 0;
    HCRYPTHASH hHash = 0;
    BYTE abDigest[260] = {};
    BOOL bResult = FALSE;
    DWORD dwHashSize = 0;
    DWORD dwLength = sizeof(dwHashSize);
    DWORD dwDigestLength = sizeof(abDigest);

    // A verify context opens no stored key container; hashing needs no key, so nothing is left
    // behind in the user's profile.
    if (!::CryptAcquireContextW(&hProv, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        CLogScope log(L"CryptAcquireContext", TRUE);
        goto done;
    }
    CLogScope(L"CryptAcquireContext\n", TRUE);
    if (!::CryptCreateHash(hProv, CALG_SHA1, 0, 0, &hHash)) {
        CLogScope log(L"CryptCreateHash", TRUE);
        goto done;
    }
    CLogScope(L"CryptCreateHash\n", TRUE);
    // Every byte of the UTF-16LE text: the serial and the address at its end
    // are what tells two hosts of one user apart.
    if (!::CryptHashData(hHash, reinterpret_cast<const BYTE*>((LPCWSTR)strText),
                         static_cast<DWORD>(strText.GetLength() * sizeof(wchar_t)), 0)) {
        CLogScope log(L"CryptHashData", TRUE);
        goto done;
    }
    CLogScope(L"CryptHashData\n", TRUE);
    if (!::CryptGetHashParam(hHash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&dwHashSize), &dwLength, 0)) {
        CLogScope log(L"CryptGetHashParam - HP_HASHSIZE", TRUE);
        goto done;
    }
    CLogScope(L"CryptGetHashParam - size\n", TRUE);
    if (!::CryptGetHashParam(hHash, HP_HASHVAL, abDigest, &dwDigestLength, 0)) {
        CLogScope log(L"CryptGetHashParam - HP_HASHVAL", TRUE);
        goto done;
    }
    CLogScope(L"CryptGetHashParam - data\n", TRUE);
    if (dwDigestLength < ACCOUNT_ID_LENGTH) goto done;

    for (int i = 0; i < ACCOUNT_ID_LENGTH; ++i) pID[i] = abDigest[i];
    // SHA-1 gives 20 bytes, so i runs from 14 to 19: byte 14 goes into pID[0] and byte 19 into
    // pID[5]. The copy above must come first, as this step combines with what it stored.
    for (DWORD i = ACCOUNT_ID_LENGTH; i < dwDigestLength && i < sizeof(abDigest); ++i)
        pID[i - ACCOUNT_ID_LENGTH] ^= abDigest[i];
    CLogScope(L"account ID len --> %d\n", TRUE, static_cast<int>(dwDigestLength));
    CLogScope(L"account ID generated\n", TRUE);
    bResult = TRUE;

done:
    // Read before the cleanup calls, which could replace the thread's last error.
    const DWORD dwError = bResult ? 0 : ::GetLastError();
    ::SecureZeroMemory(abDigest, sizeof(abDigest));
    // The hash belongs to the provider and must be destroyed before the provider is released. Zero
    // handles mark steps that were not reached.
    if (hHash != 0) ::CryptDestroyHash(hHash);
    if (hProv != 0) ::CryptReleaseContext(hProv, 0);
    if (!bResult) CLogScope log(L"GenerateAccountID error - %lu\n", TRUE, static_cast<unsigned long>(dwError));
    return bResult;
}
