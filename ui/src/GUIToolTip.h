#pragma once
// A tool-tip control whose tools take their texts from the string table in
// the current user-interface language; long texts switch it to several lines.

#include <afxcmn.h>

class CGUIToolTip : public CToolTipCtrl {
public:
    CGUIToolTip() = default;
    ~CGUIToolTip() override;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // The text of uTextId in the current language, added as AddToolText does.
    BOOL AddTool(CWnd* pWnd, UINT uTextId, LPCRECT lpRectTool = nullptr, UINT_PTR uIdTool = 0);
    // A null text adds nothing (FALSE). A text longer than 80 characters or
    // with a line feed first sets the maximum tip width: 0xFFFF on the NT
    // family (lines break at line feeds only), 360 pixels elsewhere.
    BOOL AddToolText(CWnd* pWnd, LPCWSTR pszText, LPCRECT lpRectTool = nullptr, UINT_PTR uIdTool = 0);

    // Width set for long texts on this platform.
    static int LongTextMaxWidth();

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()
};
