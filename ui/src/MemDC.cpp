/*
 * Redirects drawing to a bitmap that the destructor copies to the target, or borrows the target's
 * handles when printing. The target must therefore outlive this object.
 */
#include "MemDC.h"

#include <cstdlib>

#ifndef LAYOUT_BITMAPORIENTATIONPRESERVED
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008
#endif

CMemDC::CMemDC(CDC* pDC, const CRect* pRect, BOOL bPreserveOrientation)
    : m_pDC(pDC), m_bMemDC(!pDC->IsPrinting()), m_bPreserveOrientation(bPreserveOrientation) {
    if (pRect == nullptr)
        pDC->GetClipBox(&m_rect);
    else
        m_rect = *pRect;

    if (m_bMemDC) {
        CreateCompatibleDC(pDC);
        pDC->LPtoDP(&m_rect);
        // The rectangle is in device units here, as a bitmap needs; a mapping mode with a flipped
        // axis can make its extents negative.
        m_bitmap.CreateCompatibleBitmap(pDC, std::abs(m_rect.Width()), std::abs(m_rect.Height()));
        m_pOldBitmap = SelectObject(&m_bitmap);
        SetMapMode(pDC->GetMapMode());
        if (m_bPreserveOrientation) SetLayout(GetLayout() | LAYOUT_BITMAPORIENTATIONPRESERVED);
        pDC->DPtoLP(&m_rect);
        // Shifting the origin lets callers draw with the target's own coordinates.
        SetWindowOrg(m_rect.left, m_rect.top);
    } else {
        m_bPrinting = pDC->m_bPrinting;
        m_hDC = pDC->m_hDC;
        m_hAttribDC = pDC->m_hAttribDC;
    }
    FillSolidRect(m_rect, pDC->GetBkColor());
}

CMemDC::~CMemDC() {
    if (m_bMemDC) {
        m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
        // A bitmap still selected into a context cannot be deleted.
        SelectObject(m_pOldBitmap);
    } else {
        // Borrowed handles: the target keeps them.
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
    m_bitmap.DeleteObject();
}
