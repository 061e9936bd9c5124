#pragma once
// Second base of every skinned window: what the customisation document says
// about one window (colours, text id, transparency, region, layout rules),
// and the layout engine that places the window relative to its parent's
// client area or to another control of the same dialog.

#include <afxwin.h>

#include "UTXMLPropertiesReader.h"

// Layout flag bits (AnchorFlags with position type 2, AlignFlags with 3).
#define GUI_ANCHOR_LEFT 0x00000001
#define GUI_ANCHOR_RIGHT 0x00000002
#define GUI_ANCHOR_TOP 0x00000004
#define GUI_ANCHOR_BOTTOM 0x00000008
#define GUI_ALIGN_LEFTOF 0x00000010
#define GUI_ALIGN_RIGHTOF 0x00000020
#define GUI_ALIGN_ABOVE 0x00000040
#define GUI_ALIGN_BELOW 0x00000080
#define GUI_ALIGN_TOPS 0x00001000
#define GUI_ALIGN_VCENTER 0x00002000
#define GUI_ALIGN_BOTTOMS 0x00004000
#define GUI_ALIGN_LEFTS 0x00008000
#define GUI_ALIGN_HCENTER 0x00010000
#define GUI_ALIGN_RIGHTS 0x00020000

#define GUI_ANCHOR_MASK (GUI_ANCHOR_LEFT | GUI_ANCHOR_RIGHT | GUI_ANCHOR_TOP | GUI_ANCHOR_BOTTOM)

// Position types.
#define GUI_POS_ABSOLUTE 1
#define GUI_POS_ANCHORED 2
#define GUI_POS_ALIGNED 3

// A colour value that means "no colour".
#define GUI_NO_COLOR 0xFFFFFFFF

class CGUIElement {
public:
    CGUIElement();
    CGUIElement(const CGUIElement&) = delete;
    CGUIElement& operator=(const CGUIElement&) = delete;
    virtual ~CGUIElement();

    // Reads the common keys of the element's node; 0 for an empty reader.
    // Derived classes call this first and then read their own keys.
    virtual BOOL ReadProperties(const CUTXMLPropertiesReader& reader);
    // Applies the layout rules of the position type; 0 without a window.
    virtual BOOL Relayout();
    // Sets the text id again (after a change of the user-interface language);
    // 0 when there is none.
    virtual BOOL ReloadText();
    // The colour setters return the previous value.
    virtual COLORREF SetBkColor(COLORREF clr);
    virtual COLORREF SetShadeColor(COLORREF clr);
    virtual COLORREF SetTxtColor(COLORREF clr);
    virtual COLORREF SetTxtShadeColor(COLORREF clr);
    virtual BOOL SetTransparent(BOOL bTransparent);
    // The base stores the id; windows that show text load and set it.
    virtual BOOL SetTxtID(UINT nTxtID);
    // Deletes the previous region and takes the new one; TRUE when taken.
    virtual BOOL SetRegion(HRGN hRgn);
    virtual int GetPosType() const { return m_nPosType; }
    // bWhole: the layout rectangle becomes rect; otherwise only its size is
    // taken (left and top unchanged).
    virtual BOOL SetLayoutRect(const CRect& rect, BOOL bWhole);

    // Attaches the window (the MFC part of the same object), or detaches it with null.
    void SetWnd(CWnd* pWnd) { m_pWnd = pWnd; }
    CWnd* GetWnd() const { return m_pWnd; }
    HWND GetHwnd() const { return m_pWnd != nullptr ? m_pWnd->m_hWnd : nullptr; }

    BOOL LayoutAbsolute();
    BOOL LayoutAnchored();
    BOOL LayoutAligned();
    // Adds the bits of an AnchorFlags (position type 2) or AlignFlags
    // (position type 3) value; 0 for any other position type.
    BOOL ParseLayoutFlags(LPCWSTR lpszFlags);

    COLORREF GetBkColor() const { return m_RGBBack; }
    COLORREF GetShadeColor() const { return m_RGBShade; }
    COLORREF GetTxtColor() const { return m_RGBTxt; }
    COLORREF GetTxtShadeColor() const { return m_RGBTxtShade; }
    BOOL IsTransparent() const { return m_bTransparent; }
    UINT GetTxtID() const { return m_nTxtID; }
    HRGN GetRegion() const { return static_cast<HRGN>(m_region.GetSafeHandle()); }
    const CRect& GetLayoutRect() const { return m_rcLayout; }
    DWORD GetLayoutFlags() const { return m_dwLayoutFlags; }
    UINT GetRefCtrlID() const { return m_nRefCtrlID; }
    LONG GetLeftDiff() const { return m_nLeftDiff; }
    LONG GetTopDiff() const { return m_nTopDiff; }
    LONG GetRightDiff() const { return m_nRightDiff; }
    LONG GetBotmDiff() const { return m_nBotmDiff; }

protected:
    // The parent's window (for a top-level window its owner) or null.
    HWND GetLayoutParent() const;
    // The window's rectangle in the parent's client coordinates.
    CRect GetCurrentRect(HWND hParent) const;
    // Moves the window to a rectangle in the parent's client coordinates.
    void MoveTo(HWND hParent, const CRect& rect, BOOL bInvalidate);

    CWnd* m_pWnd = nullptr;
    COLORREF m_RGBBack = GUI_NO_COLOR;
    COLORREF m_RGBShade = GUI_NO_COLOR;
    COLORREF m_RGBTxt = GUI_NO_COLOR;
    COLORREF m_RGBTxtShade = GUI_NO_COLOR;
    UINT m_nTxtID = 0;
    // Owned: deleted with the element unless a window took it over.
    CRgn m_region;
    CRect m_rcLayout;
    LONG m_nLeftDiff = 0;
    LONG m_nTopDiff = 0;
    LONG m_nRightDiff = 0;
    LONG m_nBotmDiff = 0;
    UINT m_nRefCtrlID = 0;
    int m_nPosType = GUI_POS_ABSOLUTE;
    DWORD m_dwLayoutFlags = 0;
    BOOL m_bTransparent = FALSE;
};
