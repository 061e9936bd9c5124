/*
 * Keeps the appearance and placement settings of one window and turns the placement part into an
 * actual window position. ReadProperties copies values from the reader into the fields, mostly
 * through virtual setters, so a derived class can react to each change. Relayout then picks a
 * layout method by m_nPosType; the method computes a rectangle in the parent's client coordinates
 * and passes it to MoveTo. After MoveTo the rectangle goes back into m_rcLayout, so the next pass
 * starts from the last placement. Layout needs an attached window, while the settings can be
 * stored without one.
 */
#include "GUIElement.h"

#include "UTXMLKeys.h"

namespace {

// Division by 2 rounded towards minus infinity.
int FloorHalf(int value) {
    // C++ division truncates towards zero, so negative values take their own path: -3 gives -((3 +
    // 1) / 2) = -2, where -3 / 2 would give -1.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// Top (or left) of an extent of size own centred on the span [start, start + span).
int Centred(int start, int span, int own) {
    // The two halves are rounded separately, which can differ by a pixel from halving the
    // difference. With start 10, span 5 and own 2 the result is 10 + 3 - 1 = 12, while half of 5 -
    // 2 would give 11. An extent larger than the span starts before it: span 4 and own 9 give
    // start - 3.
    return start + FloorHalf(span + 1) - FloorHalf(own + 1);
}

}  // namespace

CGUIElement::CGUIElement() = default;

CGUIElement::~CGUIElement() {
    m_region.DeleteObject();
}

BOOL CGUIElement::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;

    COLORREF clr = 0;
    // A getter that returns 0 leaves the matching field as it was, so a node may name just the
    // values it wants to change.
    if (reader.GetColor(UTXMLKey(E_XMLKEY_RGBBACK), clr)) SetBkColor(clr);
    if (reader.GetColor(UTXMLKey(E_XMLKEY_RGBSHADE), clr)) SetShadeColor(clr);
    if (reader.GetColor(UTXMLKey(E_XMLKEY_RGBTXT), clr)) SetTxtColor(clr);
    if (reader.GetColor(UTXMLKey(E_XMLKEY_RGBTXTSHADE), clr)) SetTxtShadeColor(clr);

    BOOL bValue = FALSE;
    if (reader.GetBool(UTXMLKey(E_XMLKEY_TRNSPRNT), bValue)) SetTransparent(bValue);

    int nValue = 0;
    if (reader.GetInt(UTXMLKey(E_XMLKEY_TXTID), nValue)) SetTxtID(static_cast<UINT>(nValue));

    // Acts on a false value only: a true value does not show a hidden window. The value is not
    // stored, so it has no effect when no window is attached yet.
    if (reader.GetBool(UTXMLKey(E_XMLKEY_SHOW), bValue) && !bValue && GetHwnd() != nullptr)
        ::ShowWindow(GetHwnd(), SW_HIDE);

    // Must be read before the flags, because ParseLayoutFlags interprets the same letters by
    // position type: "L" sets GUI_ANCHOR_LEFT for type 2 but GUI_ALIGN_LEFTOF for type 3.
    if (reader.GetInt(UTXMLKey(E_XMLKEY_POSTYPE), nValue)) m_nPosType = nValue;

    CString strFlags;
    if (m_nPosType == GUI_POS_ANCHORED && reader.GetString(UTXMLKey(E_XMLKEY_ANCHORFLAGS), strFlags))
        ParseLayoutFlags(strFlags);
    else if (m_nPosType == GUI_POS_ALIGNED && reader.GetString(UTXMLKey(E_XMLKEY_ALIGNFLAGS), strFlags))
        ParseLayoutFlags(strFlags);

    if (reader.GetInt(UTXMLKey(E_XMLKEY_REFCTRLID), nValue)) m_nRefCtrlID = static_cast<UINT>(nValue);

    long lValue = 0;
    if (reader.GetLong(UTXMLKey(E_XMLKEY_X), lValue)) m_rcLayout.left = lValue;
    if (reader.GetLong(UTXMLKey(E_XMLKEY_Y), lValue)) m_rcLayout.top = lValue;
    // Width and height are stored as right and bottom edges, so left and top have to be read
    // first: x 10 and width 100 give right 110.
    if (reader.GetLong(UTXMLKey(E_XMLKEY_WIDTH), lValue)) m_rcLayout.right = m_rcLayout.left + lValue;
    if (reader.GetLong(UTXMLKey(E_XMLKEY_HEIGHT), lValue)) m_rcLayout.bottom = m_rcLayout.top + lValue;
    // The four distances count from the parent's edges in LayoutAnchored and from the reference
    // control's edges in LayoutAligned.
    if (reader.GetLong(UTXMLKey(E_XMLKEY_TOPDIFF), lValue)) m_nTopDiff = lValue;
    if (reader.GetLong(UTXMLKey(E_XMLKEY_BOTMDIFF), lValue)) m_nBotmDiff = lValue;
    if (reader.GetLong(UTXMLKey(E_XMLKEY_RIGHTDIFF), lValue)) m_nRightDiff = lValue;
    if (reader.GetLong(UTXMLKey(E_XMLKEY_LEFTDIFF), lValue)) m_nLeftDiff = lValue;
    return TRUE;
}

BOOL CGUIElement::Relayout() {
    if (GetHwnd() == nullptr) return FALSE;
    switch (m_nPosType) {
        case GUI_POS_ABSOLUTE:
            return LayoutAbsolute();
        case GUI_POS_ANCHORED:
            return LayoutAnchored();
        case GUI_POS_ALIGNED:
            return LayoutAligned();
        // ReadProperties stores the position type without a range check, so an unknown number ends
        // here and the window stays where it is.
        default:
            return FALSE;
    }
}

BOOL CGUIElement::ReloadText() {
    if (m_nTxtID == 0) return FALSE;
    // Goes through the virtual setter, so a derived class that loads text by id fetches the string
    // again.
    return SetTxtID(m_nTxtID);
}

COLORREF CGUIElement::SetBkColor(COLORREF clr) {
    COLORREF old = m_RGBBack;
    m_RGBBack = clr;
    return old;
}

COLORREF CGUIElement::SetShadeColor(COLORREF clr) {
    COLORREF old = m_RGBShade;
    m_RGBShade = clr;
    return old;
}

COLORREF CGUIElement::SetTxtColor(COLORREF clr) {
    COLORREF old = m_RGBTxt;
    m_RGBTxt = clr;
    return old;
}

COLORREF CGUIElement::SetTxtShadeColor(COLORREF clr) {
    COLORREF old = m_RGBTxtShade;
    m_RGBTxtShade = clr;
    return old;
}

BOOL CGUIElement::SetTransparent(BOOL bTransparent) {
    m_bTransparent = bTransparent;
    return TRUE;
}

BOOL CGUIElement::SetTxtID(UINT nTxtID) {
    m_nTxtID = nTxtID;
    return TRUE;
}

BOOL CGUIElement::SetRegion(HRGN hRgn) {
    // Setting the region already held must return early: the deletion below would destroy the very
    // handle that is to be attached. A null handle passes on, drops the old region and makes
    // Attach return 0.
    if (hRgn != nullptr && hRgn == m_region.GetSafeHandle()) return TRUE;
    m_region.DeleteObject();
    return m_region.Attach(hRgn);
}

BOOL CGUIElement::SetLayoutRect(const CRect& rect, BOOL bWhole) {
    if (bWhole) {
        m_rcLayout = rect;
    } else {
        // Only the size is taken: with left 5 and a rect 40 wide, right becomes 45. The window
        // itself does not move until the next Relayout.
        m_rcLayout.right = m_rcLayout.left + rect.Width();
        m_rcLayout.bottom = m_rcLayout.top + rect.Height();
    }
    return TRUE;
}

BOOL CGUIElement::ParseLayoutFlags(LPCWSTR lpszFlags) {
    if (lpszFlags == nullptr) return FALSE;
    CString text(lpszFlags);
    // Upper case lets "lt" and "LT" mean the same.
    text.MakeUpper();
    if (m_nPosType == GUI_POS_ANCHORED) {
        // Anchor letters are searched anywhere in the text, so their order and separators do not
        // matter: "L,T" and "TL" both add 0x1 | 0x4 = 0x5. Bits already set stay set.
        if (text.Find(L'L') >= 0) m_dwLayoutFlags |= GUI_ANCHOR_LEFT;
        if (text.Find(L'R') >= 0) m_dwLayoutFlags |= GUI_ANCHOR_RIGHT;
        if (text.Find(L'T') >= 0) m_dwLayoutFlags |= GUI_ANCHOR_TOP;
        if (text.Find(L'B') >= 0) m_dwLayoutFlags |= GUI_ANCHOR_BOTTOM;
        return TRUE;
    }
    if (m_nPosType != GUI_POS_ALIGNED) return FALSE;
    // Alignment values are read by place, not by search: the first character is the side, the
    // third the alignment. "R-M" adds GUI_ALIGN_RIGHTOF and GUI_ALIGN_VCENTER, 0x2020. An unknown
    // letter adds nothing and the result is still TRUE.
    if (text.GetLength() >= 1) {
        switch (text[0]) {
            case L'L':
                m_dwLayoutFlags |= GUI_ALIGN_LEFTOF;
                break;
            case L'R':
                m_dwLayoutFlags |= GUI_ALIGN_RIGHTOF;
                break;
            case L'T':
                m_dwLayoutFlags |= GUI_ALIGN_ABOVE;
                break;
            case L'B':
                m_dwLayoutFlags |= GUI_ALIGN_BELOW;
                break;
            default:
                break;
        }
    }
    // Side, separator, alignment: a text of two characters has no alignment.
    if (text.GetLength() >= 3) {
        // The letters M and C set bits that LayoutAligned does not test, because centring is what
        // it falls back to when no edge alignment fits the side.
        switch (text[2]) {
            case L'T':
                m_dwLayoutFlags |= GUI_ALIGN_TOPS;
                break;
            case L'M':
                m_dwLayoutFlags |= GUI_ALIGN_VCENTER;
                break;
            case L'B':
                m_dwLayoutFlags |= GUI_ALIGN_BOTTOMS;
                break;
            case L'L':
                m_dwLayoutFlags |= GUI_ALIGN_LEFTS;
                break;
            case L'C':
                m_dwLayoutFlags |= GUI_ALIGN_HCENTER;
                break;
            case L'R':
                m_dwLayoutFlags |= GUI_ALIGN_RIGHTS;
                break;
            default:
                break;
        }
    }
    return TRUE;
}

HWND CGUIElement::GetLayoutParent() const {
    HWND hWnd = GetHwnd();
    return hWnd != nullptr ? ::GetParent(hWnd) : nullptr;
}

CRect CGUIElement::GetCurrentRect(HWND hParent) const {
    CRect rect;
    ::GetWindowRect(GetHwnd(), &rect);
    // Converts the rectangle as two points, top left and bottom right. Without a parent it stays
    // in screen coordinates.
    if (hParent != nullptr) ::MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

void CGUIElement::MoveTo(HWND hParent, const CRect& rect, BOOL bInvalidate) {
    HWND hWnd = GetHwnd();
    // Works on a copy, because the mapping below changes it while the callers store the
    // parent-relative rectangle.
    CRect target = rect;
    // A top-level window's parent is its owner: its position is on the screen.
    if (!(::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
        ::MapWindowPoints(hParent, HWND_DESKTOP, reinterpret_cast<LPPOINT>(&target), 2);
    ::MoveWindow(hWnd, target.left, target.top, target.Width(), target.Height(), TRUE);
    if (bInvalidate) ::InvalidateRect(hWnd, nullptr, TRUE);
}

BOOL CGUIElement::LayoutAbsolute() {
    HWND hWnd = GetHwnd();
    if (hWnd == nullptr) return FALSE;
    HWND hParent = GetLayoutParent();
    CRect rect = m_rcLayout;
    // A layout rectangle with neither width nor height means "not given": the window keeps its
    // present place and size. If only one of them is 0, the rectangle is used as it is.
    if (rect.Width() == 0 && rect.Height() == 0) rect = GetCurrentRect(hParent);
    // With no parent there are no client coordinates to place the window in, so just the size is
    // applied and m_rcLayout is left alone.
    if (hParent == nullptr) {
        ::SetWindowPos(hWnd, nullptr, 0, 0, rect.Width(), rect.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    MoveTo(hParent, rect, FALSE);
    m_rcLayout = rect;
    return TRUE;
}

BOOL CGUIElement::LayoutAnchored() {
    HWND hWnd = GetHwnd();
    if (hWnd == nullptr) return FALSE;
    HWND hParent = GetLayoutParent();
    if (hParent == nullptr) return FALSE;
    // The mask keeps alignment bits out. No anchor at all counts as success and leaves the window
    // untouched.
    DWORD anchors = m_dwLayoutFlags & GUI_ANCHOR_MASK;
    if (anchors == 0) return TRUE;

    CRect parent;
    ::GetClientRect(hParent, &parent);
    CRect rect = GetCurrentRect(hParent);
    // One missing dimension is enough to take both from the window, unlike LayoutAbsolute, which
    // needs both to be 0.
    bool emptyLayout = m_rcLayout.Width() <= 0 || m_rcLayout.Height() <= 0;
    int width = emptyLayout ? rect.Width() : m_rcLayout.Width();
    int height = emptyLayout ? rect.Height() : m_rcLayout.Height();

    // An axis with no anchor keeps the window's current position and size, since rect starts as
    // the current rectangle.
    if (anchors & GUI_ANCHOR_LEFT) {
        rect.left = m_nLeftDiff;
        rect.right = m_nLeftDiff + width;
    }
    if (anchors & GUI_ANCHOR_TOP) {
        rect.top = m_nTopDiff;
        rect.bottom = m_nTopDiff + height;
    }
    // Has to follow the left anchor, whose right edge it replaces. In a parent 400 wide with right
    // distance 20, right becomes 380. With a left anchor at 10 the window stretches to 370;
    // without one and with width 100, left becomes 280. Bottom and top work the same way.
    if (anchors & GUI_ANCHOR_RIGHT) {
        rect.right = parent.Width() - m_nRightDiff;
        if (!(anchors & GUI_ANCHOR_LEFT)) rect.left = rect.right - width;
    }
    if (anchors & GUI_ANCHOR_BOTTOM) {
        rect.bottom = parent.Height() - m_nBotmDiff;
        if (!(anchors & GUI_ANCHOR_TOP)) rect.top = rect.bottom - height;
    }

    MoveTo(hParent, rect, TRUE);
    m_rcLayout = rect;
    return TRUE;
}

BOOL CGUIElement::LayoutAligned() {
    HWND hWnd = GetHwnd();
    if (hWnd == nullptr) return FALSE;
    HWND hParent = GetLayoutParent();
    // Alignment needs a parent, at least one flag and a reference id; 0 means no reference
    // control.
    if (hParent == nullptr || m_dwLayoutFlags == 0 || m_nRefCtrlID == 0) return FALSE;
    HWND hRef = ::GetDlgItem(hParent, static_cast<int>(m_nRefCtrlID));
    if (hRef == nullptr) return FALSE;

    // Uses the place the reference control has at this moment, so that control must be laid out
    // before the ones aligned to it.
    CRect ref;
    ::GetWindowRect(hRef, &ref);
    ::MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<LPPOINT>(&ref), 2);
    CRect rect = GetCurrentRect(hParent);
    if (m_rcLayout.Width() > 0 && m_rcLayout.Height() > 0) {
        rect.right = rect.left + m_rcLayout.Width();
        rect.bottom = rect.top + m_rcLayout.Height();
    }
    const int width = rect.Width();
    const int height = rect.Height();

    bool horizontal = false;
    bool vertical = false;
    // The first side found wins, in the order left, right, above, below. For the left side with
    // ref.left 100, distance 5 and width 40, right is 95 and left 55. Without a side bit the
    // window keeps its position.
    if (m_dwLayoutFlags & GUI_ALIGN_LEFTOF) {
        rect.right = ref.left - m_nRightDiff;
        rect.left = rect.right - width;
        horizontal = true;
    } else if (m_dwLayoutFlags & GUI_ALIGN_RIGHTOF) {
        rect.left = ref.right + m_nLeftDiff;
        rect.right = rect.left + width;
        horizontal = true;
    } else if (m_dwLayoutFlags & GUI_ALIGN_ABOVE) {
        rect.bottom = ref.top - m_nBotmDiff;
        rect.top = rect.bottom - height;
        vertical = true;
    } else if (m_dwLayoutFlags & GUI_ALIGN_BELOW) {
        rect.top = ref.bottom + m_nTopDiff;
        rect.bottom = rect.top + height;
        vertical = true;
    }

    // Places the window on the other axis. Aligning bottoms with ref.bottom 60, distance 0 and
    // height 20 gives top 40. A flag meant for the other axis is ignored here and leads to
    // centring, which uses no distances.
    if (horizontal) {
        if (m_dwLayoutFlags & GUI_ALIGN_TOPS)
            rect.top = ref.top + m_nTopDiff;
        else if (m_dwLayoutFlags & GUI_ALIGN_BOTTOMS)
            rect.top = ref.bottom - m_nBotmDiff - height;
        else
            rect.top = Centred(ref.top, ref.Height(), height);
        rect.bottom = rect.top + height;
    } else if (vertical) {
        if (m_dwLayoutFlags & GUI_ALIGN_LEFTS)
            rect.left = ref.left + m_nLeftDiff;
        else if (m_dwLayoutFlags & GUI_ALIGN_RIGHTS)
            rect.left = ref.right - m_nRightDiff - width;
        else
            rect.left = Centred(ref.left, ref.Width(), width);
        rect.right = rect.left + width;
    }

    MoveTo(hParent, rect, TRUE);
    m_rcLayout = rect;
    return TRUE;
}
