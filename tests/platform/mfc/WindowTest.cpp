// Windows and dialogs of the framework under a real display: templates,
// subclassed controls, reflection, modal loops, thread messages, quitting
// nested loops, the owner rule, pre-translation, help, the wait cursor and
// the application's exit path.
#include <afxcmn.h>
#include <afxwin.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "MfcTestIds.h"
#include "TestDialogs.h"
#include "TestSupport.h"

namespace {

// The application object of the test program: gtest's main runs instead of
// the framework's start-up, the object still receives thread messages.
class CTestApp : public CWinApp {
public:
    int threadMessages = 0;
    WPARAM lastThreadWParam = 0;
    // Called while a message is being handled. A test that captures locals here must clear it
    // before they go out of scope.
    std::function<void(WPARAM)> onThreadMessage;

protected:
    afx_msg void OnTestThreadMessage(WPARAM wParam, LPARAM) {
        ++threadMessages;
        lastThreadWParam = wParam;
        if (onThreadMessage) onThreadMessage(wParam);
    }
    DECLARE_MESSAGE_MAP()
};

// CWinApp does not map ID_HELP by itself; the entry brings the help command to OnHelp. A message
// posted to the thread has no window, so the thread's own map has to take it.
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
ON_THREAD_MESSAGE(WM_TEST_THREAD, OnTestThreadMessage)
END_MESSAGE_MAP()

CTestApp theApp;

void pumpFor(DWORD ms) {
    // The signed difference survives the wrap of the tick counter: with end at 0x10 and the count
    // at 0xFFFFFFF0 it is 32, so the loop goes on, where a plain comparison would stop.
    DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        // Looks without removing, so that a quit message stays in the queue for whoever waits for
        // it; AfxPumpMessage takes the others out itself.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (msg.message == WM_QUIT) return;
            AfxPumpMessage();
        }
        // Gives the processor away while the queue is empty, so the wait ends up to about 10 ms
        // late.
        Sleep(10);
    }
}

// A visible modeless main window for the tests that need one; removed again afterwards.
class MainWindowScope {
public:
    // Sets the application's main window, which the whole test program shares, so only one scope
    // may live at a time. Modal dialogs without a parent take their owner from it.
    MainWindowScope() : main(IDD_PLAIN, nullptr, "main") {
        // An ASSERT_ macro returns from its function and cannot be used in a constructor.
        EXPECT_TRUE(main.Create(IDD_PLAIN));
        main.ShowWindow(SW_SHOW);
        theApp.m_pMainWnd = &main;
    }
    // Leaves the application as it was before the test. A quit message left in the queue would end
    // the next test's modal loop at once.
    ~MainWindowScope() {
        main.DestroyWindow();
        theApp.m_pMainWnd = nullptr;
        MSG msg;
        // Destroying the main window posts the quit message.
        PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    CTestDialog main;
};

TEST(MfcWindow, ModelessDialogWithControlsSubclassedThroughDataExchange) {
    CTestDialog dlg(IDD_CONTROLS);
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    EXPECT_TRUE(dlg.initialised);
    // Create does not show a dialog whose template lacks the visible style; ShowWindow has to
    // follow.
    EXPECT_FALSE(dlg.IsWindowVisible());
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_EQ(&dlg, CWnd::FromHandlePermanent(dlg.m_hWnd));

    // The dialog hands out the control objects themselves.
    EXPECT_EQ(&dlg.m_edit, dlg.GetDlgItem(IDC_EDIT));
    EXPECT_EQ(&dlg.m_drawButton, dlg.GetDlgItem(IDC_DRAWBUTTON));
    // One attachment during the dialog's initialisation; a repeated data exchange would not
    // subclass the control again.
    EXPECT_EQ(1, dlg.m_edit.preSubclassCalls);
    CWnd* ok = dlg.GetDlgItem(IDOK);
    ASSERT_NE(nullptr, ok);
    // No member object belongs to the OK button, so GetDlgItem makes a temporary one. No message
    // is pumped between the calls, so idle clean-up cannot run and the second call finds the same
    // object.
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(ok->m_hWnd));
    EXPECT_EQ(ok, dlg.GetDlgItem(IDOK));
    EXPECT_EQ(IDOK, ok->GetDlgCtrlID());

    // The control's own map, its base's map, and the control's own procedure for the rest.
    EXPECT_EQ(8, dlg.m_edit.SendMessage(WM_TEST_PING, 7));
    // This message is only in the base class's map, so the answer 11 shows that the lookup went on
    // from the derived map.
    EXPECT_EQ(11, dlg.m_edit.SendMessage(WM_TEST_BASE));
    EXPECT_EQ(1, dlg.m_edit.pings);
    EXPECT_EQ(1, dlg.m_edit.baseMessages);
    dlg.m_edit.SetWindowText(L"typed");
    CString text;
    dlg.m_edit.GetWindowText(text);
    EXPECT_STREQ(L"typed", text);
    dlg.m_edit.SetLimitText(3);
    EXPECT_EQ(3u, dlg.m_edit.GetLimitText());

    // Notifications through the dialog's map.
    dlg.GetDlgItem(IDC_PUSH)->SendMessage(BM_CLICK);
    EXPECT_EQ(1, dlg.pushClicks);
    // Built as a button would send it: the id in the low word, the notification code in the high
    // word, the control's window in lParam.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_RANGE2, BN_CLICKED),
                    reinterpret_cast<LPARAM>(dlg.GetDlgItem(IDC_RANGE2)->m_hWnd));
    EXPECT_EQ(static_cast<UINT>(IDC_RANGE2), dlg.lastRangeId);

    // Painting reflects the owner-draw and colour messages to the controls.
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Leaves time for painting that still comes through the queue. The counts are lower bounds
    // because a window can be painted more than once.
    pumpFor(200);
    EXPECT_GE(dlg.m_drawButton.drawCalls, 1);
    EXPECT_GE(dlg.m_drawStatic.drawCalls, 1);
    EXPECT_GE(dlg.m_edit.ctlColorCalls, 1);

    // The handles are copied first, because destruction sets m_hWnd to null in the objects and the
    // map is asked about the old values below.
    HWND hEdit = dlg.m_edit.m_hWnd;
    HWND hDlg = dlg.m_hWnd;
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(nullptr, dlg.m_hWnd);
    EXPECT_EQ(nullptr, dlg.m_edit.m_hWnd);
    // The controls are destroyed with their parent, and their objects get the final call too.
    EXPECT_EQ(1, dlg.m_edit.postNcDestroyCalls);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hEdit));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hDlg));
}

TEST(MfcWindow, ReflectedMessagesReachTheControlFirst) {
    CTestDialog dlg(IDD_CONTROLS);
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CBrush editBrush(RGB(1, 2, 3));
    CBrush dialogBrush(RGB(4, 5, 6));
    // Set so that the edit's brush has a rival: the first result must be the control's brush, not
    // this one.
    dlg.dialogBrush = dialogBrush;
    CClientDC dc(&dlg.m_edit);
    WPARAM hdc = reinterpret_cast<WPARAM>(dc.GetSafeHdc());

    // A brush from the control wins.
    dlg.m_edit.brush = editBrush;
    // Sent to the dialog, as Windows does for a control's colours. The lParam names the control,
    // and that is how the reflection finds m_edit.
    LRESULT brush = dlg.SendMessage(WM_CTLCOLOREDIT, hdc, reinterpret_cast<LPARAM>(dlg.m_edit.m_hWnd));
    EXPECT_EQ(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(editBrush)), brush);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_EDIT), dlg.m_edit.lastCtlColor);
    // Without one the parent's default handling answers.
    dlg.m_edit.brush = nullptr;
    // Taken as a base value, so that only the next message counts. The control must still be asked
    // once before the parent answers.
    int calls = dlg.m_edit.ctlColorCalls;
    brush = dlg.SendMessage(WM_CTLCOLOREDIT, hdc, reinterpret_cast<LPARAM>(dlg.m_edit.m_hWnd));
    EXPECT_EQ(calls + 1, dlg.m_edit.ctlColorCalls);
    EXPECT_NE(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(editBrush)), brush);
    // The dialog's own colour stays with the dialog.
    brush = dlg.SendMessage(WM_CTLCOLORDLG, hdc, reinterpret_cast<LPARAM>(dlg.m_hWnd));
    EXPECT_EQ(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(dialogBrush)), brush);
    // The dialog stays hidden in this test, so no painting has asked for the brush and the count
    // is exactly one.
    EXPECT_EQ(1, dlg.dialogCtlColorCalls);

    // WM_DRAWITEM sent to the parent reaches the control's DrawItem.
    DRAWITEMSTRUCT dis = {};
    // Filled by hand in place of a real paint. The control object is found through hwndItem, and
    // its DrawItem reads only hDC and rcItem.
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = IDC_DRAWBUTTON;
    dis.hwndItem = dlg.m_drawButton.m_hWnd;
    dis.hDC = dc.GetSafeHdc();
    dis.rcItem = CRect(0, 0, 4, 4);
    int draws = dlg.m_drawButton.drawCalls;
    EXPECT_EQ(TRUE, dlg.SendMessage(WM_DRAWITEM, IDC_DRAWBUTTON, reinterpret_cast<LPARAM>(&dis)));
    EXPECT_EQ(draws + 1, dlg.m_drawButton.drawCalls);
    dis.CtlType = ODT_STATIC;
    dis.CtlID = IDC_DRAWSTATIC;
    dis.hwndItem = dlg.m_drawStatic.m_hWnd;
    draws = dlg.m_drawStatic.drawCalls;
    dlg.SendMessage(WM_DRAWITEM, IDC_DRAWSTATIC, reinterpret_cast<LPARAM>(&dis));
    EXPECT_EQ(draws + 1, dlg.m_drawStatic.drawCalls);
    dlg.DestroyWindow();
}

TEST(MfcWindow, ModalDialogShowsOnIdleDisablesItsOwnerAndReturnsTheCode) {
    MainWindowScope scope;
    // Each row closes the dialog in another way. EndDialog gives its own code and passes neither
    // OnOK nor OnCancel; the button goes through OnOK, and both ways of closing the window through
    // OnCancel.
    struct Case {
        const char* name;
        std::function<void(CTestDialog&)> end;
        INT_PTR expected;
        int okCalls;
        int cancelCalls;
    } cases[] = {
        {"EndDialog", [](CTestDialog& d) { d.EndDialog(77); }, 77, 0, 0},
        {"OK button", [](CTestDialog& d) { d.GetDlgItem(IDOK)->SendMessage(BM_CLICK); }, IDOK, 1, 0},
        {"close box", [](CTestDialog& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL, 0, 1},
        {"close message", [](CTestDialog& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so the call counters start at zero.
        CTestDialog dlg(IDD_CONTROLS, &scope.main);
        bool visible = false;
        bool ownerDisabled = false;
        HWND owner = nullptr;
        // With a tick every 50 ms, 200 of them make ten seconds. The 200th goes on even if the
        // dialog is hidden, so the row ends and the checks below fail instead of the test hanging.
        int ticks = 0;
        dlg.onInit = [](CTestDialog& d) {
            d.SetTimer(1, 50, nullptr);
            return TRUE;
        };
        dlg.onTimer = [&](CTestDialog& d, UINT_PTR id) {
            // A loaded machine can deliver the first tick before the loop
            // has been idle once; the dialog must show within ten seconds.
            if (!d.IsWindowVisible() && ++ticks < 200) return;
            d.KillTimer(id);
            // Read before c.end, because ending the dialog hides it and enables the owner again.
            visible = d.IsWindowVisible() != FALSE;
            ownerDisabled = !scope.main.IsWindowEnabled();
            owner = ::GetWindow(d.m_hWnd, GW_OWNER);
            c.end(d);
        };
        EXPECT_EQ(c.expected, dlg.DoModal());
        EXPECT_TRUE(visible);
        EXPECT_TRUE(dlg.everShown);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_EQ(scope.main.m_hWnd, owner);
        // The owner must be usable again whichever way the dialog ended.
        EXPECT_TRUE(scope.main.IsWindowEnabled());
        EXPECT_EQ(nullptr, dlg.m_hWnd);
        EXPECT_EQ(nullptr, dlg.m_edit.m_hWnd);
        EXPECT_EQ(c.okCalls, dlg.okCalls);
        EXPECT_EQ(c.cancelCalls, dlg.cancelCalls);
    }
}

// A memory template: pop-up with caption, visible style, no items.
std::vector<WORD> MemoryTemplate(DWORD style) {
    // Filled with zeros, so the fields not set below, the item count among them, stay 0. Header,
    // menu, class and title take 9 + 1 + 1 + 7 = 18 of the 64 words.
    std::vector<WORD> t(64, 0);
    DLGTEMPLATE* header = reinterpret_cast<DLGTEMPLATE*>(t.data());
    // Must not contain DS_SETFONT, since no font data is written after the title.
    header->style = style;
    header->cx = 100;
    header->cy = 40;
    WORD* p = reinterpret_cast<WORD*>(header + 1);
    *p++ = 0;  // menu
    *p++ = 0;  // class
    // The terminating zero is copied before the loop ends, because the template needs it.
    for (const wchar_t* c = L"Memory";; ++c) {
        *p++ = *c;
        if (*c == 0) break;
    }
    return t;
}

TEST(MfcWindow, EndDialogDuringInitialisationReturnsItsCodeAndNeverShows) {
    MainWindowScope scope;
    // Declared outside the loop because the dialog uses the template only when DoModal runs, so
    // the memory must live until then.
    std::vector<WORD> memory = MemoryTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
    struct Case {
        const char* name;
        UINT templateId;  // 0: the memory template
    } cases[] = {{"hidden template", IDD_PLAIN}, {"visible template", IDD_VISIBLE}, {"memory template", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDialog dlg(c.templateId, nullptr);
        if (c.templateId == 0) {
            // Supplies the template for an object built with id 0, and must happen before DoModal.
            ASSERT_TRUE(dlg.InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATEW>(memory.data()), nullptr));
        }
        // Ends the dialog before its message loop has started; DoModal must notice that and return
        // the code without showing the window.
        dlg.onInit = [](CTestDialog& d) {
            d.EndDialog(1234);
            return TRUE;
        };
        EXPECT_EQ(1234, dlg.DoModal());
        EXPECT_TRUE(dlg.initialised);
        // Holds for the templates with the visible style too: neither of the two watched messages
        // may show the window, even briefly.
        EXPECT_FALSE(dlg.everShown);
        EXPECT_EQ(nullptr, dlg.m_hWnd);
        EXPECT_TRUE(scope.main.IsWindowEnabled());
    }
}

TEST(MfcWindow, ADialogObjectRunsAgainWithItsControlsAttachedAfresh) {
    CTestDialog dlg(IDD_CONTROLS);
    CWnd* editDuringRun = nullptr;
    dlg.onInit = [&](CTestDialog& d) {
        editDuringRun = d.GetDlgItem(IDC_EDIT);
        d.EndDialog(3);
        return TRUE;
    };
    // The edit's counters add up over the runs, so run 1 expects 1 and run 2 expects 2; a missing
    // or doubled attachment breaks the match.
    for (int run = 1; run <= 2; ++run) {
        // Cleared so that the pointer of the first run cannot satisfy the check of the second.
        editDuringRun = nullptr;
        EXPECT_EQ(3, dlg.DoModal());
        EXPECT_EQ(&dlg.m_edit, editDuringRun);
        EXPECT_EQ(run, dlg.m_edit.preSubclassCalls);
        EXPECT_EQ(run, dlg.m_edit.postNcDestroyCalls);
        EXPECT_EQ(nullptr, dlg.m_edit.m_hWnd);
    }
}

TEST(MfcWindow, ThreadMessageReachesTheApplicationWhileAModalDialogRuns) {
    CTestDialog dlg(IDD_PLAIN);
    bool running = false;
    // The application object is shared by all tests here, so the count starts afresh.
    theApp.threadMessages = 0;
    theApp.onThreadMessage = [&](WPARAM wParam) {
        // ContinueModal is true while the dialog's loop should go on, so this shows that the
        // message came in during the run and not after it.
        running = dlg.ContinueModal() != FALSE && dlg.IsWindowVisible();
        dlg.EndDialog(static_cast<int>(wParam));
    };
    dlg.onInit = [](CTestDialog& d) {
        d.SetTimer(1, 50, nullptr);
        return TRUE;
    };
    dlg.onTimer = [](CTestDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        // DispatchMessage would drop a message without a window, so the modal loop has to offer it
        // to the thread's map first. The 42 travels from wParam through the hook and EndDialog to
        // the result of DoModal.
        PostThreadMessageW(GetCurrentThreadId(), WM_TEST_THREAD, 42, 0);
    };
    EXPECT_EQ(42, dlg.DoModal());
    // The hook refers to dlg and running, which end with this test.
    theApp.onThreadMessage = nullptr;
    EXPECT_EQ(1, theApp.threadMessages);
    EXPECT_EQ(42u, theApp.lastThreadWParam);
    EXPECT_TRUE(running);
}

TEST(MfcWindow, QuitInsideTwoNestedDialogsUnwindsBoth) {
    MainWindowScope scope;
    CTestDialog outer(IDD_PLAIN, nullptr, "outer");
    CTestDialog inner(IDD_PLAIN, nullptr, "inner");
    INT_PTR innerResult = 0;
    HWND outerOwner = nullptr;
    HWND innerOwner = nullptr;
    HWND outerWindow = nullptr;
    bool outerDisabledDuringInner = false;
    bool outerContinuedAfterInner = true;
    outer.onInit = [](CTestDialog& d) {
        d.SetTimer(1, 50, nullptr);
        return TRUE;
    };
    outer.onTimer = [&](CTestDialog& d, UINT_PTR id) {
        // Before the nested DoModal, whose loop would otherwise deliver further ticks and enter
        // this handler again.
        d.KillTimer(id);
        outerWindow = d.m_hWnd;
        outerOwner = ::GetWindow(d.m_hWnd, GW_OWNER);
        d.SetActiveWindow();  // as after a click, whatever other programs on the desktop do
        innerResult = inner.DoModal();
        outerContinuedAfterInner = d.ContinueModal() != FALSE;
    };
    inner.onInit = [](CTestDialog& d) {
        d.SetTimer(2, 50, nullptr);
        return TRUE;
    };
    inner.onTimer = [&](CTestDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        innerOwner = ::GetWindow(d.m_hWnd, GW_OWNER);
        outerDisabledDuringInner = !::IsWindowEnabled(outerWindow);
        // The inner loop meets the quit message, returns -1 and posts it again; the outer loop
        // then does the same. The code 5 therefore remains in the queue after both.
        AfxPostQuitMessage(5);
    };
    EXPECT_EQ(-1, outer.DoModal());
    EXPECT_EQ(-1, innerResult);
    EXPECT_TRUE(outerContinuedAfterInner);  // the outer loop ended on the quit, not on EndDialog
    // Owner rule without a parent: the main window's last active pop-up.
    EXPECT_EQ(scope.main.m_hWnd, outerOwner);
    // While the outer dialog is active it is the main window's last active pop-up, so the inner
    // one belongs to it and not to the main window.
    EXPECT_EQ(outerWindow, innerOwner);
    EXPECT_TRUE(outerDisabledDuringInner);
    EXPECT_EQ(nullptr, outer.m_hWnd);
    EXPECT_EQ(nullptr, inner.m_hWnd);
    EXPECT_TRUE(scope.main.IsWindowEnabled());
    // The quit message is passed on outwards with its code.
    MSG msg;
    // Also takes the message out, so that it cannot end a later loop.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(5u, msg.wParam);
}

TEST(MfcWindow, OwnerOfAModalDialogIsNeverAChildWindow) {
    MainWindowScope scope;
    CTestDialog outer(IDD_CONTROLS, &scope.main, "outer");
    HWND outerWindow = nullptr;
    HWND ownerFromChild = nullptr;
    HWND ownerFromMain = nullptr;
    outer.onInit = [](CTestDialog& d) {
        d.SetTimer(1, 50, nullptr);
        return TRUE;
    };
    outer.onTimer = [&](CTestDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        outerWindow = d.m_hWnd;
        // A child window cannot own a dialog: for the edit the owner becomes the top-level window
        // around it, the outer dialog. The main window is top-level already and is used as it is.
        struct Case {
            CWnd* parent;
            HWND* owner;
        } cases[] = {{&d.m_edit, &ownerFromChild}, {&scope.main, &ownerFromMain}};
        for (const Case& c : cases) {
            CTestDialog inner(IDD_PLAIN, c.parent, "inner");
            inner.onInit = [&](CTestDialog& i) {
                *c.owner = ::GetWindow(i.m_hWnd, GW_OWNER);
                // The owner is read before this, while the window still exists; the dialog ends
                // without being shown.
                i.EndDialog(1);
                return TRUE;
            };
            inner.DoModal();
        }
        d.EndDialog(2);
    };
    EXPECT_EQ(2, outer.DoModal());
    EXPECT_EQ(outerWindow, ownerFromChild);
    EXPECT_EQ(scope.main.m_hWnd, ownerFromMain);
    EXPECT_TRUE(scope.main.IsWindowEnabled());
}

TEST(MfcWindow, PreTranslationWalksFromTheControlToTheMainWindow) {
    MainWindowScope scope;
    Trace trace;
    scope.main.trace = &trace;
    CTestDialog dlg(IDD_CONTROLS, &scope.main, "dialog");
    dlg.trace = &trace;
    dlg.onInit = [&](CTestDialog& d) {
        d.m_edit.trace = &trace;
        // Posted, not sent: pre-translation sees only messages taken from the queue.
        d.m_edit.PostMessage(WM_TEST_WALK);
        // The tick that ends the dialog is due after 100 ms, which leaves the posted message time
        // to pass through the loop.
        d.SetTimer(1, 100, nullptr);
        return TRUE;
    };
    dlg.onTimer = [](CTestDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    // Each window is visited once, from the target outwards, because none of them reports the
    // message as handled.
    EXPECT_EQ((Trace{"edit", "dialog", "main"}), trace);
    // The main window outlives trace, so the pointer must not stay behind.
    scope.main.trace = nullptr;
}

TEST(MfcWindow, HelpFromADialogReachesTheMainWindowsWinHelp) {
    MainWindowScope scope;
    CTestDialog dlg(IDD_CONTROLS, &scope.main);
    dlg.onInit = [](CTestDialog& d) {
        d.SetTimer(1, 100, nullptr);
        return TRUE;
    };
    dlg.onTimer = [&](CTestDialog& d, UINT_PTR id) {
        d.KillTimer(id);
        d.SetActiveWindow();
        HELPINFO info = {};
        info.cbSize = sizeof(info);
        info.iContextType = HELPINFO_WINDOW;
        info.hItemHandle = d.m_hWnd;
        // Sent and not posted, so the main window's WinHelp has run before the dialog ends.
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, scope.main.helpCalls);
    // The help context is the template's id added to a base: 0x20000 + 100 = 0x20064. It tells
    // which dialog asked.
    EXPECT_EQ(static_cast<DWORD_PTR>(0x20000 + IDD_CONTROLS), scope.main.helpData);
    EXPECT_EQ(static_cast<UINT>(HELP_CONTEXT), scope.main.helpCommand);
}

class CDrawCombo : public CComboBox {
public:
    int measureCalls = 0;
    int drawCalls = 0;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override {
        ++measureCalls;
        // Comes back from GetItemHeight in the test, which shows that the combo took the value
        // from this object.
        lpMeasureItemStruct->itemHeight = 17;
    }
    void DrawItem(LPDRAWITEMSTRUCT) override { ++drawCalls; }
};

TEST(MfcWindow, ControlWrappersDriveTheSystemsControls) {
    CTestDialog dlg(IDD_PLAIN);
    ASSERT_TRUE(dlg.Create(IDD_PLAIN));
    dlg.ShowWindow(SW_SHOW);

    // An owner-drawn combo box created by code: its object receives the
    // measuring message that the parent gets during the combo's creation.
    CDrawCombo combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, CRect(5, 5, 120, 100),
                             &dlg, 2001));
    EXPECT_EQ(&combo, dlg.GetDlgItem(2001));
    EXPECT_GE(combo.measureCalls, 1);
    EXPECT_EQ(17, combo.GetItemHeight(0));
    // The list has no CBS_SORT style, so strings keep the order in which they were added and get
    // the indexes 0 and 1.
    EXPECT_EQ(0, combo.AddString(L"first"));
    EXPECT_EQ(1, combo.AddString(L"second"));
    EXPECT_EQ(2, combo.GetCount());
    EXPECT_NE(CB_ERR, combo.SetItemData(1, 1033));
    EXPECT_EQ(1033u, combo.GetItemData(1));
    // Searches by prefix, and -1 starts at the top of the list: "sec" finds "second" at index 1.
    EXPECT_EQ(1, combo.SelectString(-1, L"sec"));
    EXPECT_EQ(1, combo.GetCurSel());
    CString text;
    combo.GetLBText(0, text);
    EXPECT_STREQ(L"first", text);
    // Only 0 and 1 exist. The text must come back empty, not with the "first" of the call before.
    combo.GetLBText(7, text);
    EXPECT_TRUE(text.IsEmpty());
    combo.RedrawWindow();
    pumpFor(100);
    EXPECT_GE(combo.drawCalls, 1);
    combo.ResetContent();
    EXPECT_EQ(0, combo.GetCount());

    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_VERT, CRect(130, 5, 160, 100), &dlg, 2002));
    slider.SetRange(0, 107);
    slider.SetPos(40);
    EXPECT_EQ(40, slider.GetPos());
    EXPECT_EQ(107, slider.GetRangeMax());
    // Beyond the range, so the control holds the position at its upper end, 107.
    slider.SetPos(500);
    EXPECT_EQ(107, slider.GetPos());

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_VISIBLE, CRect(5, 105, 160, 120), &dlg, 2003));
    progress.SetRange32(10, 110);
    int lower = 0, upper = 0;
    progress.GetRange(lower, upper);
    EXPECT_EQ(10, lower);
    EXPECT_EQ(110, upper);
    progress.SetPos(60);
    EXPECT_EQ(60, progress.GetPos());

    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&dlg));
    // Adds the slider's whole window as a tool; the next call adds a rectangle of the progress bar
    // under the id 7. That makes two tools.
    EXPECT_TRUE(tip.AddTool(&slider, L"Size of the zone"));
    EXPECT_TRUE(tip.AddTool(&progress, L"Progress", CRect(0, 0, 10, 10), 7));
    EXPECT_EQ(2, tip.GetToolCount());
    tip.SetMaxTipWidth(0xFFFF);
    EXPECT_EQ(0xFFFF, tip.GetMaxTipWidth());
    // A mouse message made by hand; it is shown to the tool tip only and never dispatched to the
    // slider.
    MSG msg = {slider.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2)};
    tip.RelayEvent(&msg);
    // Removes only the slider's tool, so the rectangle tool remains and the count is 1.
    tip.DelTool(&slider);
    EXPECT_EQ(1, tip.GetToolCount());

    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0));
    // A stock icon shared by the system, so it is not destroyed here. The first image gets the
    // index 0.
    EXPECT_EQ(0, images.Add(LoadIconW(nullptr, IDI_WARNING)));
    EXPECT_EQ(1, images.GetImageCount());
    images.SetBkColor(RGB(1, 2, 3));
    EXPECT_EQ(RGB(1, 2, 3), images.GetBkColor());

    // The tool tip is a pop-up and not a child of the dialog, so it is destroyed on its own; combo
    // and slider go with the dialog.
    tip.DestroyWindow();
    dlg.DestroyWindow();
    EXPECT_EQ(nullptr, combo.m_hWnd);
    EXPECT_EQ(nullptr, slider.m_hWnd);
}

TEST(MfcApp, WaitCursorNestsAndRestoresThePreviousCursor) {
    HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    // Sets a known cursor first, since the outermost BeginWaitCursor remembers the one it finds.
    SetCursor(cross);
    theApp.BeginWaitCursor();
    EXPECT_EQ(wait, GetCursor());
    {
        CWaitCursor nested;
        EXPECT_EQ(2, theApp.m_nWaitCursorCount);
        EXPECT_EQ(wait, GetCursor());
        SetCursor(cross);
        // Shows the wait cursor again after something else changed it, without touching the count.
        nested.Restore();
        EXPECT_EQ(wait, GetCursor());
    }
    EXPECT_EQ(1, theApp.m_nWaitCursorCount);
    EXPECT_EQ(wait, GetCursor());
    // The count goes from 1 to 0, and only this last end brings the remembered cross back.
    theApp.EndWaitCursor();
    EXPECT_EQ(0, theApp.m_nWaitCursorCount);
    EXPECT_EQ(cross, GetCursor());
    // One end too many does not count below zero.
    theApp.EndWaitCursor();
    EXPECT_EQ(0, theApp.m_nWaitCursorCount);
    EXPECT_EQ(cross, GetCursor());
    // Had the extra end left the count at -1, this begin would only reach 0.
    theApp.BeginWaitCursor();
    EXPECT_EQ(wait, GetCursor());
    theApp.EndWaitCursor();
    EXPECT_EQ(cross, GetCursor());
}

std::string readFile(const std::wstring& path) {
    // Binary, as the log is written, so the line ends compare unchanged. A missing file gives an
    // empty text, and the comparison then fails.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MfcApp, InitInstanceFalseDestroysTheMainWindowThenExitInstanceGivesTheExitCode) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring log = std::wstring(temp) + L"qh_mfc_exit_app.log";
    // The program appends to its log, so the lines of an earlier run would spoil the comparison.
    DeleteFileW(log.c_str());
    std::wstring exe = qh::test::besideProgram(L"test_platform_mfc_exit_app.exe");
    // The paths are quoted because they may contain spaces. The marker stands last and unquoted,
    // since the program logs what follows the last space.
    DWORD code = qh::test::runProcess(L"\"" + exe + L"\" \"" + log + L"\" marker");
    EXPECT_EQ(37u, code);
    // The order is the point: the window is gone before ExitInstance runs, and its destruction has
    // queued a quit message with code 0. The exit code 37 still comes from ExitInstance.
    EXPECT_EQ(
        "construct args=3 marker\n"
        "InitInstance cmdline=marker\n"
        "OnDestroy\n"
        "PostNcDestroy\n"
        "ExitInstance main=null window=gone quit=0\n",
        readFile(log));
    DeleteFileW(log.c_str());
}

}  // namespace
