#pragma once
// A hidden window that reports to an owner window: a child of the desktop,
// never visible, control id 1234, the application's name as its text.

#include <afxwin.h>

class CMessageWnd : public CWnd {
public:
    CMessageWnd();
    ~CMessageWnd() override;

    // Creates the window when it does not exist yet and stores the owner's
    // handle; false when the window cannot be created.
    virtual bool Init(CWnd* pOwner);
    // Destroys the window; true when that succeeded.
    virtual bool UnInit();

    HWND GetOwnerHwnd() const { return m_hOwner; }

    // The control id of the application's hidden windows.
    static const UINT kControlId = 1234;

protected:
    HWND m_hOwner;
};
