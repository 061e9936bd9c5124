#pragma once
// The picture window shown while the application waits for its drive: a
// modeless dialog without controls, title bar or close keys.
#include <afxwin.h>

#include "GUIDialog.h"

class CDlgSplash : public CGUIDialog {
public:
    explicit CDlgSplash(CWnd* pParent = nullptr);
    ~CDlgSplash() override;

    // Creates the window when it does not exist yet and shows it; true when
    // the window exists and is shown.
    bool Init(CWnd* pParent = nullptr);
    // Hides and destroys the window; false only when destroying it failed.
    bool UnInit();
    bool Show(CWnd* pParent = nullptr) { return Init(pParent); }
    bool Hide() { return UnInit(); }

protected:
    BOOL OnInitDialog() override;
};
