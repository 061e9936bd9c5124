#pragma once
// Base of every skinned dialog. Its template id is also its node id in the
// customisation document: at initialisation it reads its node (background
// picture, window region, opacity, font, caption, icon, colours, layout);
// the derived dialog then registers its controls, each of which reads its
// own node below the dialog's node, and finally lays everything out with
// ApplyControlProperties.

#include <afxwin.h>

#include <map>
#include <memory>
#include <vector>

#include "GUIElement.h"
#include "GUIIcon.h"
#include "GUIPicture.h"
#include "UTXMLPropertiesReader.h"

class CGUIDialog : public CDialog, public CGUIElement {
public:
    explicit CGUIDialog(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CGUIDialog() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The dialog initialisation, then the dialog's own node; returns TRUE.
    BOOL OnInitDialog() override;

    // Lays out the dialog, then its registered controls (each control aligned
    // to another after that other); returns 1.
    virtual BOOL ApplyControlProperties();
    // Loads the picture (type "GIF" when none is given), sizes the client
    // area to it and optionally centres the dialog on the desktop.
    virtual BOOL SetBackgroundImage(UINT nPictureId, LPCWSTR lpszType = nullptr, BOOL bCenter = TRUE,
                                    BOOL bPreserveOrientation = FALSE);
    // The window region of the bitmap's pixels that differ from the
    // transparent colour (the top-left pixel's colour with bUseTopLeft).
    virtual BOOL SetMask(UINT nBitmapId, BOOL bUseTopLeft, COLORREF clrTransparent);
    // The big (32 pixels) and small (16 pixels) icons of the window.
    virtual BOOL SetIcon(UINT nIconId);
    using CDialog::SetIcon;
    // Percent 0 to 100 (more counts as 100); -1 switches layering off.
    virtual BOOL SetOpacity(int nPercent);

    // Registers a control already attached to its dialog item: it reads its
    // node below the dialog's node. 0 when the window is missing or is not the
    // dialog's object for nID; the name takes no part.
    BOOL RegisterControl(CWnd* pControl, CGUIElement* pElement, UINT nID, LPCWSTR lpszName = nullptr);
    // While set, Enter, Escape and the close command are swallowed.
    BOOL SetBlockCloseKeys(BOOL bBlock) {
        m_bBlockCloseKeys = bBlock;
        return TRUE;
    }
    // Reloads the text of every registered control (not the caption); returns 1.
    BOOL ReloadTexts();

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    BOOL ReloadText() override { return ReloadTexts(); }
    COLORREF SetBkColor(COLORREF clr) override;
    // The caption: the id's text in the current language; 0 (id not stored)
    // when the text is empty.
    BOOL SetTxtID(UINT nTxtID) override;

    UINT GetTemplateID() const { return m_nTemplateID; }
    const CUTXMLPropertiesReader& GetReader() const { return m_reader; }
    CGUIElement* GetRegisteredControl(UINT nID) const;
    BOOL GetBlockCloseKeys() const { return m_bBlockCloseKeys; }
    UINT GetOpacity() const { return m_nOpacity; }
    BOOL GetPreserveOrientation() const { return m_bPreserveOrientation; }
    const CGUIPicture& GetBackgroundPicture() const { return m_picture; }
    HBRUSH GetBackgroundBrush() const { return static_cast<HBRUSH>(m_brBack.GetSafeHandle()); }

    // The controls in layout order: each control whose position type is 3
    // after the control it refers to; every control once.
    static std::vector<CGUIElement*> GetLayoutOrder(const std::map<UINT, CGUIElement*>& controls);

protected:
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);

    UINT m_nTemplateID;
    CFont m_font;
    CBrush m_brBack;
    // The window's icons; replaced only after the window has taken the new ones.
    std::unique_ptr<CGUIIcon> m_pIcon;
    std::unique_ptr<CGUIIcon> m_pSmallIcon;
    CGUIPicture m_picture;
    // Not owned: the controls are members of the derived dialog.
    std::map<UINT, CGUIElement*> m_controls;
    CUTXMLPropertiesReader m_reader;
    BOOL m_bBlockCloseKeys = FALSE;
    UINT m_nOpacity = 0;
    BOOL m_bPreserveOrientation = FALSE;

    DECLARE_MESSAGE_MAP()
};
