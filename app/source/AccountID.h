#pragma once
// The 14-byte id of this host and user that the drives' trust operations
// bind a trusted login to: a folded SHA-1 digest of the account text (domain,
// user, computer, volume serial of C: and the first adapter's address).

#include <afxwin.h>

class CAccountID {
public:
    enum { ACCOUNT_ID_LENGTH = 14 };

    CAccountID();
    virtual ~CAccountID();

    // The id, generated on the first call (one retry after a failure); null
    // when it cannot be generated.
    const BYTE* GetAccountID();
    BOOL GenerateAccountID();
    // "<domain>/<user>/<computer>/<C: serial>/<adapter address>"; a part that
    // cannot be read is left out with its "/".
    CString GatherAccountInfo();

    // The id of a text: SHA-1 over all of its UTF-16LE bytes, digest bytes 0
    // to 13, with bytes 14 to 19 folded by exclusive or into bytes 0 to 5.
    static BOOL ComputeID(const CString& strText, BYTE* pID);

private:
    CAccountID(const CAccountID&) = delete;
    CAccountID& operator=(const CAccountID&) = delete;

    DWORD m_dwGenerated;
    DWORD m_dwIDLength;
    BYTE m_abID[ACCOUNT_ID_LENGTH];
};
