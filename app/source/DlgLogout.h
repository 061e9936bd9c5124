#pragma once
// The logout itself: an invisible dialog that runs the facade's logout while
// it initialises, shows at most a warning or an error, and ends with IDOK
// when the Privacy Zone was closed, IDCANCEL when the logout was refused or
// failed.
//   type 0: asked by a second start of the program (graceful)
//   type 1: offered at start-up with the zone open (graceful)
//   type 2: the Windows session ends (graceful, after the volume-in-use check)
//   type 3: suspend, standby or console disconnect (forced)

#include "GUIDialog.h"

class CDlgLogout : public CGUIDialog {
public:
    explicit CDlgLogout(int type, CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;

    int GetType() const { return m_nType; }

private:
    // The dialog's result for the steps of its type.
    int Logout();

    int m_nType;
};
