#pragma once
// Off-screen drawing context: paints into a memory bitmap and copies the
// result to the target when it goes out of scope (printing targets are drawn
// on directly).

#include <afxwin.h>

class CMemDC : public CDC {
public:
    explicit CMemDC(CDC* pDC, const CRect* pRect = nullptr, BOOL bPreserveOrientation = FALSE);
    ~CMemDC() override;

    CMemDC* operator->() { return this; }
    operator CMemDC*() { return this; }

private:
    CBitmap m_bitmap;
    CBitmap* m_pOldBitmap = nullptr;
    CDC* m_pDC;
    CRect m_rect;
    BOOL m_bMemDC;
    BOOL m_bPreserveOrientation;
};
