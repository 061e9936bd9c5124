#pragma once
// The format dialog with a look at its progress messages: each one is
// recorded with whether the formatting flag was set and a key press would
// have been swallowed; an optional hook runs inside the handler (on the
// dialog's thread, while the facade's call is still running).

#include <functional>
#include <vector>

#include "DlgFormat.h"

class CFormatProbe : public CDlgFormat {
public:
    CFormatProbe() : CDlgFormat(nullptr) {}

    struct Step {
        int percent;
        int barPosition;
        bool formatting;
        bool keySwallowed;
        bool barVisible;
    };
    std::vector<Step> steps;
    std::function<void(CFormatProbe&, int)> onProgress;
    bool shown = false;

    CProgressCtrl& Progress() { return m_progress; }

protected:
    afx_msg LRESULT OnProgressProbe(WPARAM wParam, LPARAM lParam);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    DECLARE_MESSAGE_MAP()
};
