/*
 * Carries the framework's dispatch: each class has a static table of entries whose small functions
 * unpack a message and call the member handler. A search starts at the virtual GetMessageMap of
 * the object's own class and follows base links until an entry matches in kind, message, code and
 * id range and reports the message as handled. AFX_MSGDATA travels along and brings the handler's
 * result back. The macros must be used as a set, BEGIN, entries, END, because each relies on names
 * or braces opened by another. The exception classes are separate from this and manage their own
 * lifetime.
 */
#pragma once
// Base classes, exceptions and message maps.

#include <windows.h>

// The virtual destructor lets an object be deleted through a base pointer; the protected
// constructor allows creation only as part of a derived class.
class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
};

// Exceptions are thrown as pointers and released with Delete():
//     catch (CException* e) { e->Delete(); }
class CException : public CObject {
public:
    // TRUE is for objects made with new. An exception in static storage must pass FALSE, or Delete
    // would free memory that did not come from the heap.
    explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
    // Call it once, at the end of the catch block, and do not touch the object afterwards. With
    // m_bAutoDelete FALSE it does nothing, so the catcher need not know how the exception was
    // created.
    void Delete() {
        if (m_bAutoDelete) delete this;
    }
    virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const;

protected:
    // Derived classes replace just this text. The pointers returned here refer to string literals
    // and must not be freed.
    virtual LPCWSTR GetDefaultMessage() const { return L"Unknown exception."; }
    BOOL m_bAutoDelete;
};

// The inherited constructor keeps the m_bAutoDelete choice open, so an instance can exist before
// memory runs out.
class CMemoryException : public CException {
public:
    using CException::CException;

protected:
    LPCWSTR GetDefaultMessage() const override { return L"Out of memory."; }
};

class CNotSupportedException : public CException {
public:
    using CException::CException;

protected:
    LPCWSTR GetDefaultMessage() const override { return L"An unsupported operation was attempted."; }
};

class CResourceException : public CException {
public:
    using CException::CException;

protected:
    LPCWSTR GetDefaultMessage() const override { return L"A required resource was unavailable."; }
};

// As these do not return, a function may end with such a call instead of a return value.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowResourceException();

// Message maps. Each class with DECLARE_MESSAGE_MAP has a table of entries,
// searched from the object's own class through its bases.

class CCmdTarget;

// One message on its way through the maps. It is passed by reference, so what a handler stores in
// lResult reaches the code that started the dispatch.
struct AFX_MSGDATA {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT lResult;
    UINT nID;  // command or control id, for commands and notifications
};

// TRUE ends the search. FALSE means not handled, and the search goes on with later entries and
// base classes.
typedef BOOL (*AFX_PMSGHANDLER)(CCmdTarget* pTarget, AFX_MSGDATA& msg);

// The kind keeps equal message numbers apart: a WM_COMMAND for the parent and the same one
// reflected to the control match different entries.
enum AfxEntryKind : UINT {
    // Marks the end of a table, so no real entry may use 0.
    AfxEntry_End = 0,
    AfxEntry_Message,         // window message
    AfxEntry_Command,         // WM_COMMAND with notification code and id range
    AfxEntry_Notify,          // WM_NOTIFY with code and id range
    AfxEntry_Reflect,         // message reflected from the parent to the control
    AfxEntry_ReflectCommand,  // WM_COMMAND notification reflected to the control
    AfxEntry_ReflectNotify,   // WM_NOTIFY reflected to the control
    AfxEntry_Thread,          // message posted to the thread
};

// One row of a table. Fields that a kind does not use are 0.
struct AFX_MSGMAP_ENTRY {
    UINT nKind;
    UINT nMessage;
    UINT nCode;
    // First id of a range that includes nLastID; entries for a single id store it in both.
    UINT nID;
    UINT nLastID;
    AFX_PMSGHANDLER pfn;
};

struct AFX_MSGMAP {
    // A function instead of a table address, because each map is a static inside its function and
    // is built on first use. Initialisation order between source files therefore does not matter.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    // No count is stored; the search relies on the closing AfxEntry_End row.
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Pseudo message under which the WM_CTLCOLOR* messages are mapped.
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

#define afx_msg

// Ends with private, so members declared after it become private. Keep it last in the class or
// state the access again.
#define DECLARE_MESSAGE_MAP()                        \
protected:                                           \
    static const AFX_MSGMAP* GetThisMessageMap();    \
    virtual const AFX_MSGMAP* GetMessageMap() const; \
                                                     \
private:

// Opens both map functions and leaves the table's braces open for the entries. The table sits
// inside a member function, which gives the entry functions access to protected and private
// handlers. ThisClass and TheBaseClass are the names that the entries and END_MESSAGE_MAP use. A
// wrong baseClass that skips a level would leave that level's handlers out of the search.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const {         \
        return GetThisMessageMap();                             \
    }                                                           \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {           \
        typedef theClass ThisClass;                             \
        typedef baseClass TheBaseClass;                         \
        static_assert(sizeof(ThisClass) > 0, "complete class"); \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the end row, closes the table and links it to the base. The static GetThisMessageMap is
// used for the link, since the virtual function would lead back to the object's own class.
#define END_MESSAGE_MAP()                                                                         \
    { AfxEntry_End, 0, 0, 0, 0, nullptr }                                                         \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

// Builds a row whose handler is a lambda without captures, which converts to a plain function
// pointer. The body is variadic so that commas in it survive the macro. The static_cast holds
// because a table is reached only from an object of its class or a derived one, and it adjusts the
// pointer where a class has several bases. The void casts silence warnings in bodies that leave a
// parameter unused.
#define AFX_MSG_ENTRY(kind, message, code, id, lastId, ...)                                \
    {kind, message, code, id, lastId, [](CCmdTarget* _target, AFX_MSGDATA& _msg) -> BOOL { \
         ThisClass* _this = static_cast<ThisClass*>(_target);                              \
         (void)_this;                                                                      \
         (void)_msg;                                                                       \
         __VA_ARGS__                                                                       \
     }},

// Code and ids are 0, as a window message is found by its number alone.
#define AFX_WM(message, ...) AFX_MSG_ENTRY(AfxEntry_Message, message, 0, 0, 0, __VA_ARGS__)

// Window messages.
#define ON_WM_CREATE() \
    AFX_WM(WM_CREATE, _msg.lResult = _this->OnCreate(reinterpret_cast<LPCREATESTRUCT>(_msg.lParam)); return TRUE;)
// Handlers without a result leave lResult as it was; TRUE still stops the search, so a base class
// handler runs only if this one calls it.
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, _this->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() AFX_WM(WM_NCDESTROY, _this->OnNcDestroy(); return TRUE;)
#define ON_WM_PAINT() AFX_WM(WM_PAINT, _this->OnPaint(); return TRUE;)
#define ON_WM_ERASEBKGND()                                                                                         \
    AFX_WM(WM_ERASEBKGND, _msg.lResult = _this->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(_msg.wParam))); \
           return TRUE;)
// One entry serves the whole WM_CTLCOLOR group. The message field must still hold the original
// number, since the control type is derived from it: WM_CTLCOLORSTATIC 0x0138 minus
// WM_CTLCOLORMSGBOX 0x0132 gives 6, CTLCOLOR_STATIC.
#define ON_WM_CTLCOLOR()                                                                                               \
    AFX_WM(WM_CTLCOLOR, _msg.lResult = reinterpret_cast<LRESULT>(_this->OnCtlColor(                                    \
                            CDC::FromHandle(reinterpret_cast<HDC>(_msg.wParam)),                                       \
                            CWnd::FromHandle(reinterpret_cast<HWND>(_msg.lParam)), _msg.message - WM_CTLCOLORMSGBOX)); \
           return TRUE;)
// wParam is the id of the control, or 0 when a menu item is measured.
#define ON_WM_MEASUREITEM()                                                                                         \
    AFX_WM(WM_MEASUREITEM,                                                                                          \
           _this->OnMeasureItem(static_cast<int>(_msg.wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(_msg.lParam)); \
           _msg.lResult = TRUE; return TRUE;)
#define ON_WM_DRAWITEM()                                                                                      \
    AFX_WM(WM_DRAWITEM,                                                                                       \
           _this->OnDrawItem(static_cast<int>(_msg.wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(_msg.lParam)); \
           _msg.lResult = TRUE; return TRUE;)
// The order is returned as the result: negative, 0 or positive.
#define ON_WM_COMPAREITEM()                                                                                         \
    AFX_WM(WM_COMPAREITEM, _msg.lResult = _this->OnCompareItem(static_cast<int>(_msg.wParam),                       \
                                                               reinterpret_cast<LPCOMPAREITEMSTRUCT>(_msg.lParam)); \
           return TRUE;)
#define ON_WM_DELETEITEM()                                                                                        \
    AFX_WM(WM_DELETEITEM,                                                                                         \
           _this->OnDeleteItem(static_cast<int>(_msg.wParam), reinterpret_cast<LPDELETEITEMSTRUCT>(_msg.lParam)); \
           _msg.lResult = TRUE; return TRUE;)
// The command arrives unmasked. Windows uses its low four bits internally, so handlers compare it
// after masking with 0xFFF0.
#define ON_WM_SYSCOMMAND() \
    AFX_WM(WM_SYSCOMMAND, _this->OnSysCommand(static_cast<UINT>(_msg.wParam), _msg.lParam); return TRUE;)
#define ON_WM_TIMER() AFX_WM(WM_TIMER, _this->OnTimer(static_cast<UINT_PTR>(_msg.wParam)); return TRUE;)
#define AFX_WM_MOUSE(message, handler) \
    AFX_WM(message, _this->handler(static_cast<UINT>(_msg.wParam), CPoint(_msg.lParam)); return TRUE;)
#define ON_WM_MOUSEMOVE() AFX_WM_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_WM_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_WM_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_WM_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
// Splits lParam into repeat count and flags: 0x001E0001 gives a count of 1 and flags 0x001E, with
// the scan code in the low byte.
#define AFX_WM_KEY(message, handler)                                                                          \
    AFX_WM(message, _this->handler(static_cast<UINT>(_msg.wParam), LOWORD(_msg.lParam), HIWORD(_msg.lParam)); \
           return TRUE;)
#define ON_WM_KEYDOWN() AFX_WM_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_WM_KEY(WM_KEYUP, OnKeyUp)
// The handle names the window losing the focus and can be null, so handlers must allow for that.
#define ON_WM_SETFOCUS() \
    AFX_WM(WM_SETFOCUS, _this->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(_msg.wParam))); return TRUE;)
#define ON_WM_KILLFOCUS() \
    AFX_WM(WM_KILLFOCUS, _this->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(_msg.wParam))); return TRUE;)
#define ON_WM_GETDLGCODE() AFX_WM(WM_GETDLGCODE, _msg.lResult = _this->OnGetDlgCode(); return TRUE;)
#define ON_WM_NCPAINT() AFX_WM(WM_NCPAINT, _this->OnNcPaint(); return TRUE;)
#define ON_WM_NCCALCSIZE()                                                                                         \
    AFX_WM(WM_NCCALCSIZE,                                                                                          \
           _this->OnNcCalcSize(static_cast<BOOL>(_msg.wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(_msg.lParam)); \
           return TRUE;)
// The point is in screen coordinates, whereas the mouse button and move entries above deliver
// client coordinates.
#define ON_WM_NCHITTEST() AFX_WM(WM_NCHITTEST, _msg.lResult = _this->OnNcHitTest(CPoint(_msg.lParam)); return TRUE;)
#define ON_WM_SYSCOLORCHANGE() AFX_WM(WM_SYSCOLORCHANGE, _this->OnSysColorChange(); return TRUE;)
// The second argument is 0 when the message results from a ShowWindow call, otherwise a reason
// code.
#define ON_WM_SHOWWINDOW()                                                                                     \
    AFX_WM(WM_SHOWWINDOW, _this->OnShowWindow(static_cast<BOOL>(_msg.wParam), static_cast<UINT>(_msg.lParam)); \
           return TRUE;)
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, _this->OnClose(); return TRUE;)
#define ON_WM_HELPINFO() \
    AFX_WM(WM_HELP, _msg.lResult = _this->OnHelpInfo(reinterpret_cast<HELPINFO*>(_msg.lParam)); return TRUE;)
// The position goes through short to keep its sign: 0xFFFB becomes -5. It has only 16 bits, so
// larger ranges must be read from the scroll bar itself. lParam is null when the window's own bar
// was used, not a control.
#define AFX_WM_SCROLL(message, handler)                                                                          \
    AFX_WM(message,                                                                                              \
           _this->handler(LOWORD(_msg.wParam), static_cast<short>(HIWORD(_msg.wParam)),                          \
                          reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(_msg.lParam)))); \
           return TRUE;)
#define ON_WM_VSCROLL() AFX_WM_SCROLL(WM_VSCROLL, OnVScroll)
#define ON_WM_HSCROLL() AFX_WM_SCROLL(WM_HSCROLL, OnHScroll)

// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
    AFX_WM(message, _msg.lResult = _this->memberFxn(_msg.wParam, _msg.lParam); return TRUE;)

// void memberFxn()
#define ON_COMMAND(id, memberFxn) \
    AFX_MSG_ENTRY(AfxEntry_Command, WM_COMMAND, 0, id, id, _this->memberFxn(); return TRUE;)
// void memberFxn(UINT nID)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    AFX_MSG_ENTRY(AfxEntry_Command, WM_COMMAND, 0, id, idLast, _this->memberFxn(_msg.nID); return TRUE;)
// The handler receives no arguments, so a function shared by several controls cannot tell which
// one sent the notification.
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
    AFX_MSG_ENTRY(AfxEntry_Command, WM_COMMAND, wNotifyCode, id, id, _this->memberFxn(); return TRUE;)
// BN_CLICKED is 0, so this yields the same row as ON_COMMAND for that id. If a map holds both, the
// first one listed gets the click.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// A single-line edit also sends EN_CHANGE when the program sets its text, so a handler that writes
// to the same control calls itself again.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

// void memberFxn(NMHDR* pNotifyStruct, LRESULT* pResult)
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                             \
    AFX_MSG_ENTRY(AfxEntry_Notify, WM_NOTIFY, static_cast<UINT>(wNotifyCode), id, id,     \
                  _this->memberFxn(reinterpret_cast<NMHDR*>(_msg.lParam), &_msg.lResult); \
                  return TRUE;)

// HBRUSH CtlColor(CDC* pDC, UINT nCtlColor): a null brush leaves the message to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                               \
    AFX_MSG_ENTRY(AfxEntry_Reflect, WM_CTLCOLOR, 0, 0, 0,                                                      \
                  _msg.lResult = reinterpret_cast<LRESULT>(_this->CtlColor(                                    \
                      CDC::FromHandle(reinterpret_cast<HDC>(_msg.wParam)), _msg.message - WM_CTLCOLORMSGBOX)); \
                  return _msg.lResult != 0;)
// Reports the message as handled in every case, unlike the colour entry above, which declines when
// the brush is null.
#define ON_WM_DRAWITEM_REFLECT()                                                    \
    AFX_MSG_ENTRY(AfxEntry_Reflect, WM_DRAWITEM, 0, 0, 0,                           \
                  _this->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(_msg.lParam)); \
                  _msg.lResult = TRUE; return TRUE;)
// DrawItem and MeasureItem are called on ThisClass, so the control needs functions of these names
// with matching parameters.
#define ON_WM_MEASUREITEM_REFLECT()                                                       \
    AFX_MSG_ENTRY(AfxEntry_Reflect, WM_MEASUREITEM, 0, 0, 0,                              \
                  _this->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(_msg.lParam)); \
                  _msg.lResult = TRUE; return TRUE;)
// void memberFxn()
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
    AFX_MSG_ENTRY(AfxEntry_ReflectCommand, WM_COMMAND, wNotifyCode, 0, 0, _this->memberFxn(); return TRUE;)
// Notification codes are mostly negative numbers kept as unsigned: NM_CLICK, -2, is stored as
// 0xFFFFFFFE. The cast brings the code to the type of nCode. The handler writes its answer through
// the pointer to lResult.
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn)                                          \
    AFX_MSG_ENTRY(AfxEntry_ReflectNotify, WM_NOTIFY, static_cast<UINT>(wNotifyCode), 0, 0, \
                  _this->memberFxn(reinterpret_cast<NMHDR*>(_msg.lParam), &_msg.lResult);  \
                  return TRUE;)

// void memberFxn(WPARAM, LPARAM), for messages posted to the thread.
#define ON_THREAD_MESSAGE(message, memberFxn) \
    AFX_MSG_ENTRY(AfxEntry_Thread, message, 0, 0, 0, _this->memberFxn(_msg.wParam, _msg.lParam); return TRUE;)

// Root of the classes with message maps. Since CObject has none, a search that reaches this class
// has no further base to try.
class CCmdTarget : public CObject {
public:
    // Routes a WM_COMMAND notification (nCode) or WM_NOTIFY through the map.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, AFX_MSGDATA* pMsg);

    // Calls nest, so each begin needs its own end, on early returns too. CWaitCursor ties the pair
    // to a scope.
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

protected:
    // Calls the first entry of the map chain that matches and handles the message.
    BOOL DispatchMapEntry(UINT nKind, UINT nMessage, UINT nCode, UINT nID, AFX_MSGDATA& msg);
    // The static function names one fixed class and serves the links between maps; the virtual one
    // finds the class of the actual object, where a search starts.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
