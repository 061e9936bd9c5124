// Every label, button and check-box text of the program's dialog templates,
// in each of the nine languages of the string table, measured with the
// control's own font against the control's rectangle after the document's
// layout; buttons and check boxes also stay inside the dialog and apart.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GUIButtonML.h"
#include "GUICheckBox.h"
#include "GUIDialog.h"
#include "GUILabel.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace {

const LANGID kLanguages[] = {1033, 1031, 1036, 1040, 3082, 1046, 1041, 2052, 1028};

const UINT kTemplates[] = {IDD_ABOUT,  IDD_SETTINGS,   IDD_WELCOME,       IDD_CHANGE_PASSWORD,
                           IDD_FORMAT, IDD_LOGIN,      IDD_CONFIRM_LOGIN, IDD_CONFIRM_LOGOUT,
                           IDD_SPLASH, IDD_UI_MANAGER, IDD_LOGOUT,        IDD_HINT};

std::string Narrow(const CString& text) {
    std::string out;
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), &out[0], n, nullptr, nullptr);
    return out;
}

// A dialog of one template whose controls are the skinned classes the
// program uses for them: static texts are labels, check boxes check boxes,
// push buttons multi-slice buttons; other controls keep their own class.
class CFitDialog : public CGUIDialog {
public:
    explicit CFitDialog(UINT nTemplate) : CGUIDialog(nTemplate) {}

    struct Control {
        UINT id = 0;
        enum Kind { LABEL, CHECK, BUTTON } kind = LABEL;
        CWnd* wnd = nullptr;
        CGUIElement* element = nullptr;
    };
    std::vector<Control> controls;

protected:
    BOOL OnInitDialog() override {
        CGUIDialog::OnInitDialog();
        std::vector<HWND> children;
        for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT))
            children.push_back(h);
        for (HWND h : children) {
            wchar_t cls[32] = {};
            ::GetClassNameW(h, cls, 32);
            const LONG style = ::GetWindowLongW(h, GWL_STYLE);
            Control c;
            c.id = static_cast<UINT>(::GetDlgCtrlID(h));
            if (lstrcmpiW(cls, L"Static") == 0) {
                auto* p = new CGUILabel;
                m_labels.emplace_back(p);
                c.kind = Control::LABEL;
                c.wnd = p;
                c.element = p;
            } else if (lstrcmpiW(cls, L"Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                auto* p = new CGUICheckBox;
                m_checks.emplace_back(p);
                c.kind = Control::CHECK;
                c.wnd = p;
                c.element = p;
            } else if (lstrcmpiW(cls, L"Button") == 0) {
                auto* p = new CGUIButtonML;
                m_buttons.emplace_back(p);
                c.kind = Control::BUTTON;
                c.wnd = p;
                c.element = p;
            } else {
                continue;
            }
            c.wnd->SubclassWindow(h);
            RegisterControl(c.wnd, c.element, c.id);
            controls.push_back(c);
        }
        ApplyControlProperties();
        return TRUE;
    }

private:
    std::vector<std::unique_ptr<CGUILabel>> m_labels;
    std::vector<std::unique_ptr<CGUICheckBox>> m_checks;
    std::vector<std::unique_ptr<CGUIButtonML>> m_buttons;
};

CRect RectInDialog(CWnd& dlg, CWnd& control) {
    CRect r;
    control.GetWindowRect(&r);
    dlg.ScreenToClient(&r);
    return r;
}

// The rectangle the text needs with the format the control draws it with,
// for a control whose text area is `width` wide.
CRect TextNeeds(HFONT hFont, const CString& text, UINT nFormat, int width) {
    HDC hdc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = ::SelectObject(hdc, hFont != nullptr ? hFont : ::GetStockObject(DEFAULT_GUI_FONT));
    CRect r(0, 0, width, 0);
    ::DrawTextW(hdc, text, text.GetLength(), &r, nFormat | DT_CALCRECT);
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    return r;
}

std::string Describe(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// What does not fit in one dialog, one line per fault.
std::vector<std::string> Faults(CFitDialog& dlg, LANGID wLanguage) {
    std::vector<std::string> faults;
    CRect client;
    dlg.GetClientRect(&client);
    std::vector<std::pair<UINT, CRect>> pressable;
    for (const CFitDialog::Control& c : dlg.controls) {
        if (!c.wnd->IsWindowVisible() && (c.wnd->GetStyle() & WS_VISIBLE) == 0) continue;
        CString text;
        c.wnd->GetWindowText(text);
        if (text.IsEmpty() || c.element->GetTxtID() == 0) continue;
        const CRect rect = RectInDialog(dlg, *c.wnd);
        std::ostringstream where;
        where << "dialog " << dlg.GetTemplateID() << " control " << c.id << " language " << wLanguage << " \""
              << Narrow(text) << "\": ";
        CRect need;
        int room = 0;
        switch (c.kind) {
            case CFitDialog::Control::LABEL: {
                auto* label = static_cast<CGUILabel*>(c.wnd);
                need = TextNeeds(label->GetFontHandle(), text, label->GetDrawTextFormat(), rect.Width());
                room = rect.Width();
                if (need.Height() > rect.Height())
                    faults.push_back(where.str() + "needs " + std::to_string(need.Height()) +
                                     " pixels of height, has " + std::to_string(rect.Height()));
                break;
            }
            case CFitDialog::Control::CHECK: {
                auto* check = static_cast<CGUICheckBox*>(c.wnd);
                need = TextNeeds(check->GetFontHandle(), text, check->GetDrawTextFormat(), rect.Width());
                // The text starts right of the glyph and ends 3 pixels after its extent.
                need.right += 19 + 3;
                room = rect.Width();
                pressable.emplace_back(c.id, rect);
                break;
            }
            case CFitDialog::Control::BUTTON: {
                auto* button = static_cast<CGUIButtonML*>(c.wnd);
                need = TextNeeds(button->GetFontHandle(), text, button->GetDrawTextFormat(), rect.Width());
                need.right += 2 * button->GetTextMargin();
                room = rect.Width();
                pressable.emplace_back(c.id, rect);
                break;
            }
        }
        if (need.Width() > room)
            faults.push_back(where.str() + "needs " + std::to_string(need.Width()) + " pixels of width, has " +
                             std::to_string(room));
        CRect inside;
        inside.IntersectRect(&rect, &client);
        if (inside != rect) faults.push_back(where.str() + "reaches out of the dialog's client area");
    }
    for (size_t i = 0; i < pressable.size(); ++i)
        for (size_t j = i + 1; j < pressable.size(); ++j) {
            CRect both;
            if (both.IntersectRect(&pressable[i].second, &pressable[j].second))
                faults.push_back("dialog " + std::to_string(dlg.GetTemplateID()) + " language " +
                                 std::to_string(wLanguage) + ": controls " + std::to_string(pressable[i].first) +
                                 " and " + std::to_string(pressable[j].first) + " overlap (" +
                                 Describe(pressable[i].second) + " and " + Describe(pressable[j].second) + ")");
        }
    return faults;
}

class TextFit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every language of the table installed, whatever the prefix reports.
        CUTMLString::SystemSources sources;
        sources.installedLocales = []() {
            std::vector<LCID> all;
            for (LANGID w : kLanguages) all.push_back(MAKELCID(w, SORT_DEFAULT));
            return all;
        };
        sources.userDefaultLanguage = []() -> LANGID { return 1033; };
        sources.systemDefaultLanguage = []() -> LANGID { return 1033; };
        CUTMLString::SetSystemSources(sources);
        CUTMLString::ResetLanguages();
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    }
    void SetUp() override {
        ASSERT_TRUE(m_parent.CreateEx(0, L"STATIC", L"", WS_POPUP, CRect(0, 0, 800, 600), nullptr, 0));
    }
    void TearDown() override { m_parent.DestroyWindow(); }
    static void TearDownTestSuite() {
        CUTMLString::SetSystemSources(CUTMLString::SystemSources());
        CUTMLString::ResetLanguages();
    }
    CWnd m_parent;
};

TEST_F(TextFit, EveryTextFitsItsControlInEveryLanguage) {
    std::vector<std::string> faults;
    int measured = 0;
    // Opened in the language, and opened in English then switched to it
    // while open (texts reloaded and laid out again, as a live switch does).
    for (bool bSwitched : {false, true}) {
        for (LANGID wLanguage : kLanguages) {
            for (UINT nTemplate : kTemplates) {
                ASSERT_EQ(bSwitched ? 1033 : wLanguage, CUTMLString::SetLanguage(bSwitched ? 1033 : wLanguage));
                CFitDialog dlg(nTemplate);
                // The hint pane is a child window: it gets a hidden owner.
                ASSERT_TRUE(dlg.Create(nTemplate, &m_parent)) << nTemplate;
                if (bSwitched) {
                    ASSERT_EQ(wLanguage, CUTMLString::SetLanguage(wLanguage));
                    dlg.ReloadTexts();
                    dlg.ApplyControlProperties();
                }
                for (const CFitDialog::Control& c : dlg.controls)
                    if (c.element->GetTxtID() != 0) ++measured;
                std::vector<std::string> found = Faults(dlg, wLanguage);
                for (std::string& f : found) faults.push_back((bSwitched ? "switched: " : "") + f);
                dlg.DestroyWindow();
            }
        }
    }
    // The dialogs have texts to measure in every language.
    EXPECT_GT(measured, 2 * 9 * 30);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

// The measure itself: a text one pixel wider than a label's width is
// reported, the same text in a label wide enough is not.
TEST_F(TextFit, MeasureFindsAnOverflowingLabel) {
    ASSERT_EQ(1033, CUTMLString::SetLanguage(1033));
    CFitDialog dlg(IDD_WELCOME);
    ASSERT_TRUE(dlg.Create(IDD_WELCOME));
    CGUILabel* header = nullptr;
    for (const CFitDialog::Control& c : dlg.controls)
        if (c.id == IDC_STATIC_WELCOME_HEADER) header = static_cast<CGUILabel*>(c.wnd);
    ASSERT_NE(nullptr, header);
    CString text;
    header->GetWindowText(text);
    const CRect need = TextNeeds(header->GetFontHandle(), text, DT_SINGLELINE, 1000);
    CRect rect = RectInDialog(dlg, *header);
    struct Case {
        int width;
        bool fault;
    } cases[] = {{need.Width() - 1, true}, {need.Width(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        header->SetWindowPos(nullptr, rect.left, rect.top, c.width, rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        header->SetDrawTextFormat(DT_SINGLELINE);
        std::vector<std::string> found = Faults(dlg, 1033);
        bool headerFault = false;
        for (const std::string& f : found)
            if (f.find("control 1008 ") != std::string::npos) headerFault = true;
        EXPECT_EQ(c.fault, headerFault);
    }
    dlg.DestroyWindow();
}

}  // namespace
