/*
 * Raises the framework's exceptions and finds the handler for a message or command. Exceptions are
 * thrown as CException pointers, which the catcher releases with Delete. Message maps form a chain
 * from an object's own class to its bases; OnCmdMsg picks the kind of entry and DispatchMapEntry
 * searches the chain for it.
 */
#include <afxwin.h>

BOOL CException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
    if (pnHelpContext != nullptr) *pnHelpContext = 0;
    if (lpszError == nullptr || nMaxError == 0) return FALSE;
    // Copies at most nMaxError - 1 characters and adds the terminator, so a long message is cut
    // short.
    lstrcpynW(lpszError, GetDefaultMessage(), static_cast<int>(nMaxError));
    return TRUE;
}

void AfxThrowMemoryException() {
    // One object for the process: raising it must not need memory.
    static CMemoryException memoryException(FALSE);
    // The thrown type is CException*, so a handler for CMemoryException* does not match; catch
    // CException* instead.
    throw static_cast<CException*>(&memoryException);
}

void AfxThrowNotSupportedException() {
    throw static_cast<CException*>(new CNotSupportedException);
}

void AfxThrowResourceException() {
    throw static_cast<CException*>(new CResourceException);
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{AfxEntry_End, 0, 0, 0, 0, nullptr}};
    // The null base pointer ends the search through the chain of maps.
    static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::DispatchMapEntry(UINT nKind, UINT nMessage, UINT nCode, UINT nID, AFX_MSGDATA& msg) {
    // Commands and notifications match on code and on an id range. Reflected ones match on code
    // alone, since the object is itself the control.
    bool ranged = nKind == AfxEntry_Command || nKind == AfxEntry_Notify;
    bool coded = ranged || nKind == AfxEntry_ReflectCommand || nKind == AfxEntry_ReflectNotify;
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nKind != AfxEntry_End; ++entry) {
            if (entry->nKind != nKind || entry->nMessage != nMessage) continue;
            if (coded && entry->nCode != nCode) continue;
            if (ranged && (nID < entry->nID || nID > entry->nLastID)) continue;
            msg.nID = nID;
            // The first matching entry decides, as its handler hides those of the bases.
            return entry->pfn(this, msg);
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, AFX_MSGDATA* pMsg) {
    // A caller without message data gets a plain WM_COMMAND, which leads to the command entries
    // below.
    AFX_MSGDATA local = {WM_COMMAND, 0, 0, 0, nID};
    AFX_MSGDATA& msg = pMsg != nullptr ? *pMsg : local;
    if (msg.message == WM_NOTIFY) return DispatchMapEntry(AfxEntry_Notify, WM_NOTIFY, nCode, nID, msg);
    return DispatchMapEntry(AfxEntry_Command, WM_COMMAND, nCode, nID, msg);
}

void CCmdTarget::BeginWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(1);
}

void CCmdTarget::EndWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(-1);
}

void CCmdTarget::RestoreWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(0);
}
