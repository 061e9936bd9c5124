#pragma once
// Push button whose faces are composed at run time from three vertical
// slices of a source bitmap: the left edge, a middle strip repeated as often
// as the text needs, and the right edge.

#include "GUIButtonBase.h"

class CGUIButtonML : public CGUIButtonBase {
public:
    static constexpr int kMinWidth = 75;
    static constexpr int kMinHeight = 24;
    static constexpr int kTextSpacing = 3;

    BOOL SetBitmaps(UINT nUp, UINT nDown, UINT nOver, UINT nDefault, UINT nDisabled) override;
    BOOL SetMask(UINT nMaskId) override;
    BOOL SetText(LPCWSTR lpszText) override;
    BOOL SetFont(const LOGFONTW* pLogFont) override;
    using CGUIButtonBase::SetFont;
    // All three 0 gives 0 and changes nothing.
    virtual BOOL SetSlices(WORD nLeft, WORD nMiddle, WORD nRight);

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    BOOL SetTxtID(UINT nTxtID) override { return CGUIButtonBase::SetTxtID(nTxtID); }

    // At least the minimum width; with a middle slice, the smallest width of
    // the edges and a whole number (at least one) of middle strips.
    int SnapWidth(int nWidth) const;
    // The computed size from the window text in the button's font.
    void MeasureText();
    // Composes one face from its source bitmap; FALSE when a slice width or the id is 0.
    BOOL ComposeFace(CBitmap& face, UINT nBitmapId);
    BOOL ComposeFaces();
    BOOL Rebuild();

    WORD GetLeftSlice() const { return m_nImgLeft; }
    WORD GetMiddleSlice() const { return m_nImgMid; }
    WORD GetRightSlice() const { return m_nImgRight; }
    int GetComputedWidth() const { return m_nWidth; }
    int GetComputedHeight() const { return m_nHeight; }

protected:
    // Composes the mask and gives its region to the element and the window.
    BOOL ApplyMask();

    WORD m_nImgLeft = 0;
    WORD m_nImgMid = 0;
    WORD m_nImgRight = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
