// Dialogs from templates, message maps with chaining, control binding and reflection.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "framework/Framework.h"
#include "tests/framework/FrameworkTestIds.h"
#include "tests/framework/TestSupport.h"

namespace {

// WM_APP and above is set aside for an application's private messages, so neither the dialog
// manager nor a common control attaches a meaning to these. Each takes a different route: answered
// in CTestDlg, declined there and answered in CBaseTestDlg, or matched by no test map.
constexpr UINT WM_TEST_DERIVED_ONLY = WM_APP + 1;
constexpr UINT WM_TEST_PASSED_ON = WM_APP + 2;
constexpr UINT WM_TEST_UNHANDLED = WM_APP + 3;

// Middle link of the chain CTestDlg, CBaseTestDlg, CDialog. m_nBaseCalls shows whether a message
// got past the derived map to this one.
class CBaseTestDlg : public CDialog {
public:
    CBaseTestDlg() : CDialog(IDD_FRAMEWORK_TEST) {}

    BEGIN_MSG_MAP(CBaseTestDlg)
    MESSAGE_HANDLER(WM_TEST_PASSED_ON, OnPassedOn)
    CHAIN_MSG_MAP(CDialog)
    END_MSG_MAP()

    int m_nBaseCalls = 0;

private:
    LRESULT OnPassedOn(UINT, WPARAM, LPARAM, BOOL&)
    {
        ++m_nBaseCalls;
        // Differs from the 0 returned by the declining derived handler, so the value alone tells
        // which handler answered.
        return 200;
    }
};

// Counts the calls the framework makes into a button. DrawItem paints nothing, so a rise in its
// counter only proves that WM_DRAWITEM reached this object.
class CProbeButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override
    {
        ++m_nDrawItemCalls;
        m_nLastCtlId = lpDrawItemStruct->CtlID;
    }
    int m_nPreSubclassCalls = 0;
    int m_nDrawItemCalls = 0;
    UINT m_nLastCtlId = 0;

protected:
    void PreSubclassWindow() override
    {
        ++m_nPreSubclassCalls;
        EXPECT_NE(m_hWnd, nullptr); // the window is known before the binding starts
    }
};

// Dialog under test. DoDataExchange ties the members to the template's controls. The public
// counters record which handlers ran, and m_bBindMissing and m_nEndOnInit are switches a test sets
// before the call they should influence. Map entries are tried from the top, so the chain entry
// comes last and gets what the handlers above did not match or declined.
class CTestDlg : public CBaseTestDlg {
public:
    BEGIN_MSG_MAP(CTestDlg)
    MESSAGE_HANDLER(WM_TEST_DERIVED_ONLY, OnDerivedOnly)
    MESSAGE_HANDLER_EX(WM_TEST_PASSED_ON, OnPassOn)
    BN_CLICKED_HANDLER(IDC_TEST_BUTTON, OnGo)
    CHAIN_MSG_MAP(CBaseTestDlg)
    END_MSG_MAP()

    CProbeButton m_button;
    CProbeButton m_ownerDraw;
    CComboBox m_combo;
    CProgressCtrl m_progress;
    int m_nInitCalls = 0;
    int m_nPassOnCalls = 0;
    int m_nGoCalls = 0;
    bool m_bBindMissing = false;
    INT_PTR m_nEndOnInit = 0; // non-zero: end the modal run from OnInitDialog
    BOOL m_bUpdateResult = TRUE;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_TEST_BUTTON, m_button);
        DDX_Control(pDX, IDC_TEST_COMBO, m_combo);
        DDX_Control(pDX, IDC_TEST_PROGRESS, m_progress);
        DDX_Control(pDX, IDC_TEST_OWNERDRAW, m_ownerDraw);
        // Comes after the four ordinary bindings, so those have been dealt with when this one
        // fails. Id 4242 is not among the test resource ids.
        if (m_bBindMissing) {
            static CButton missing;
            DDX_Control(pDX, 4242, missing);
        }
    }
    BOOL OnInitDialog() override
    {
        ++m_nInitCalls;
        // Base initialisation goes first, so a requested EndDialog comes after it.
        CBaseTestDlg::OnInitDialog();
        if (m_nEndOnInit != 0)
            EndDialog(m_nEndOnInit);
        // TRUE lets the dialog manager set the default keyboard focus.
        return TRUE;
    }

private:
    LRESULT OnDerivedOnly(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // Adding one proves both directions: wParam reached the handler and the result got back to
        // the sender, as in 41 giving 42.
        return static_cast<LRESULT>(wParam) + 1;
    }
    // A typed handler that lets the message go on to the base map.
    LRESULT OnPassOn(UINT, WPARAM, LPARAM)
    {
        ++m_nPassOnCalls;
        // Without this the message would count as answered, with 0 as its result. Declining makes
        // the map go on to its chain entry, and the base handler's 200 replaces the 0 returned
        // here.
        SetMsgHandled(FALSE);
        return 0;
    }
    void OnGo() { ++m_nGoCalls; }
};

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The progress bar's window class has to be registered before the template is
        // instantiated, because a dialog with a control of an unknown class normally fails to be
        // created. Once per suite is enough, since registration lasts for the process.
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
    }
};

TEST_F(DialogTest, ModelessDialogBindsControlsDuringInit)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.m_nInitCalls, 1);
    // The permanent map must give back this very object, not a temporary wrapper around the same
    // handle.
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hWnd), &dlg);
    EXPECT_EQ(dlg.m_button.m_hWnd, dlg.GetDlgItem(IDC_TEST_BUTTON));
    EXPECT_EQ(dlg.m_combo.m_hWnd, dlg.GetDlgItem(IDC_TEST_COMBO));
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_progress.m_hWnd), &dlg.m_progress);
    EXPECT_EQ(dlg.m_button.m_nPreSubclassCalls, 1);
    // A second exchange leaves bound controls alone.
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(dlg.m_button.m_nPreSubclassCalls, 1);
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_button.m_hWnd, nullptr); // children are unbound with their windows
}

TEST_F(DialogTest, BindingAMissingControlFailsTheExchange)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Set only after Create, so the exchange during initialisation succeeds and just the explicit
    // UpdateData below meets the missing control.
    dlg.m_bBindMissing = true;
    EXPECT_FALSE(dlg.UpdateData(FALSE));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, MessageMapsChainToTheBaseAndCanPassMessagesOn)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The sender must get the handler's full value, not merely the TRUE or FALSE with which a
    // dialog procedure says that it handled a message.
    EXPECT_EQ(dlg.SendMessage(WM_TEST_DERIVED_ONLY, 41), 42);

    // The derived handler declines; the base map's handler answers.
    EXPECT_EQ(dlg.SendMessage(WM_TEST_PASSED_ON), 200);
    EXPECT_EQ(dlg.m_nPassOnCalls, 1);
    EXPECT_EQ(dlg.m_nBaseCalls, 1);

    // Nobody's: the dialog manager's default answer.
    EXPECT_EQ(dlg.SendMessage(WM_TEST_UNHANDLED), 0);

    // WM_COMMAND carries the control id in the low word of wParam and the notification code in the
    // high word. The two messages here differ only in that code.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_BUTTON, BN_CLICKED),
                    reinterpret_cast<LPARAM>(dlg.m_button.m_hWnd));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_BUTTON, BN_SETFOCUS),
                    reinterpret_cast<LPARAM>(dlg.m_button.m_hWnd));
    EXPECT_EQ(dlg.m_nGoCalls, 1); // only BN_CLICKED matches
    dlg.DestroyWindow();
}

TEST_F(DialogTest, DrawItemIsReflectedToTheOwnerDrawnControl)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The first draw request is built by hand, so the routing is checked without depending on a
    // real paint.
    testsupport::TestDib dib(20, 10);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = IDC_TEST_OWNERDRAW;
    dis.hwndItem = dlg.m_ownerDraw.m_hWnd;
    dis.hDC = dib.dc();
    dis.rcItem = RECT{0, 0, 20, 10};
    // Passing the address of a local is fine because SendMessage returns only after the handler
    // has finished. TRUE is the documented answer for a processed WM_DRAWITEM.
    EXPECT_EQ(dlg.SendMessage(WM_DRAWITEM, IDC_TEST_OWNERDRAW, reinterpret_cast<LPARAM>(&dis)),
              TRUE);
    EXPECT_EQ(dlg.m_ownerDraw.m_nDrawItemCalls, 1);
    EXPECT_EQ(dlg.m_ownerDraw.m_nLastCtlId, static_cast<UINT>(IDC_TEST_OWNERDRAW));
    // m_button is a CProbeButton too, so its zero shows that the request went to the control it
    // names and not to every probe.
    EXPECT_EQ(dlg.m_button.m_nDrawItemCalls, 0);

    // A real paint of the visible owner-drawn button goes the same way.
    dlg.ShowWindow(SW_SHOWNOACTIVATE);
    dlg.m_ownerDraw.Invalidate();
    // UpdateWindow sends WM_PAINT straight away, so no message loop is needed before the counter
    // is read.
    dlg.m_ownerDraw.UpdateWindow();
    // One call came from the hand-made message and at least one from painting. Showing the dialog
    // may add more, hence no exact count.
    EXPECT_GE(dlg.m_ownerDraw.m_nDrawItemCalls, 2);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, DoModalReturnsTheEndDialogResult)
{
    CTestDlg dlg;
    // Has to be set before DoModal, which does not return until the dialog has ended.
    dlg.m_nEndOnInit = 42;
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_EQ(dlg.m_nInitCalls, 1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, DefaultOkAndCancelEndTheModalRun)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        INT_PTR expected;
    };
    // A bare id in wParam leaves the high word 0, which equals BN_CLICKED, so the first two cases
    // look like clicks on OK and Cancel.
    const Case cases[] = {
        {WM_COMMAND, IDOK, IDOK},
        {WM_COMMAND, IDCANCEL, IDCANCEL},
        {WM_CLOSE, 0, IDCANCEL}, // the dialog manager turns WM_CLOSE into IDCANCEL
    };
    for (const Case& c : cases) {
        class CPostingDlg : public CTestDlg {
        public:
            UINT m_msg = 0;
            WPARAM m_wParam = 0;
            BOOL OnInitDialog() override
            {
                CTestDlg::OnInitDialog();
                // Posted, not sent, so the message waits in the queue until initialisation is over
                // and the modal loop picks it up.
                PostMessage(m_msg, m_wParam, 0);
                return TRUE;
            }
        } dlg;
        dlg.m_msg = c.message;
        dlg.m_wParam = c.wParam;
        EXPECT_EQ(dlg.DoModal(), c.expected) << "message " << c.message << " wParam " << c.wParam;
    }
}

TEST_F(DialogTest, DoModalWithAMissingTemplateFails)
{
    class CMissingDlg : public CDialog {
    public:
        CMissingDlg() : CDialog(IDD_MISSING) {}
    } dlg;
    // -1 reports that no dialog could be created, which keeps the failure apart from the IDOK and
    // IDCANCEL results.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, ObjectDestroyedBeforeItsWindowUnbindsIt)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    HWND hWndButton = dlg.GetDlgItem(IDC_TEST_BUTTON);
    {
        CButton temporary;
        // A window can have one bound object at a time, so m_button must let go before temporary
        // can take over. The window itself stays alive throughout.
        dlg.m_button.UnsubclassWindow();
        ASSERT_TRUE(temporary.SubclassWindow(hWndButton));
        EXPECT_EQ(CWnd::FromHandlePermanent(hWndButton), &temporary);
    }
    // The destructor of temporary must remove the map entry, or a lookup would return a pointer to
    // a dead object.
    EXPECT_EQ(CWnd::FromHandlePermanent(hWndButton), nullptr);
    // The window still works without an object.
    ::SetWindowTextW(hWndButton, L"still here");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TEST_BUTTON), L"still here");
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ModelessDialogGoesWithItsObject)
{
    // Kept outside the inner scope, because the handle is needed after the object that owned it
    // has gone. There is no DestroyWindow call here: the dialog's destructor has to do that work.
    HWND hWnd = nullptr;
    {
        CTestDlg dlg;
        ASSERT_TRUE(dlg.Create());
        hWnd = dlg.m_hWnd;
        EXPECT_TRUE(::IsWindow(hWnd));
    }
    EXPECT_FALSE(::IsWindow(hWnd));
}

TEST_F(DialogTest, SubclassingTwiceIsRefused)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    CButton second;
    EXPECT_FALSE(second.SubclassWindow(dlg.m_button.m_hWnd));        // already has an object
    EXPECT_FALSE(dlg.m_button.SubclassWindow(dlg.GetDlgItem(IDOK))); // object already bound
    // second is still unbound after the refusal above, so here it is the null handle that is
    // turned down.
    EXPECT_FALSE(second.SubclassWindow(nullptr));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ControlWrappersTalkToTheirControls)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());

    // Both strings go in at index 0, so the later one pushes the earlier down and the order
    // becomes gamma, beta.
    EXPECT_EQ(dlg.m_combo.InsertString(0, L"beta"), 0);
    EXPECT_EQ(dlg.m_combo.InsertString(0, L"gamma"), 0); // where it is put, sorted list or not
    EXPECT_EQ(dlg.m_combo.GetCount(), 2);
    EXPECT_EQ(dlg.m_combo.GetLBText(0), L"gamma");
    // Only indexes 0 and 1 exist; one past the end gives an empty string.
    EXPECT_EQ(dlg.m_combo.GetLBText(5), L"");
    EXPECT_EQ(dlg.m_combo.SetCurSel(1), 1);
    EXPECT_EQ(dlg.m_combo.GetCurSel(), 1);
    dlg.m_combo.SetItemData(0, 0x1234);
    EXPECT_EQ(dlg.m_combo.GetItemData(0), static_cast<DWORD_PTR>(0x1234));
    dlg.m_combo.ResetContent();
    EXPECT_EQ(dlg.m_combo.GetCount(), 0);

    // Starting from -1 shows that GetRange writes both values. 0 to 100 is the control's default
    // range, as no range is set here.
    int lower = -1, upper = -1;
    dlg.m_progress.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    dlg.m_progress.SetPos(57);
    EXPECT_EQ(dlg.m_progress.GetPos(), 57);

    dlg.SetDlgItemText(IDC_TEST_EDIT, L"C:\\fw\\image.bin");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TEST_EDIT), L"C:\\fw\\image.bin");
    // EnableWindow returns whether the window was disabled before the call, so FALSE means it had
    // been enabled and is no sign of failure.
    EXPECT_TRUE(dlg.m_button.EnableWindow(FALSE) == FALSE);
    EXPECT_FALSE(dlg.m_button.IsWindowEnabled());

    EXPECT_TRUE(dlg.ModifyStyle(0, WS_MINIMIZEBOX));
    EXPECT_TRUE(dlg.GetStyle() & WS_MINIMIZEBOX);
    EXPECT_FALSE(dlg.ModifyStyle(0, WS_MINIMIZEBOX)); // nothing to change
    dlg.DestroyWindow();
}

TEST_F(DialogTest, CreatedButtonIsBoundAndAChildOfItsParent)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    CProbeButton button;
    // The rectangle is in client pixels of the parent, not in the dialog units a template uses.
    ASSERT_TRUE(button.Create(L"made", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{5, 6, 25, 16},
                              dlg.m_hWnd, 77));
    EXPECT_EQ(button.m_nPreSubclassCalls, 1);
    EXPECT_EQ(button.GetParent(), dlg.m_hWnd);
    EXPECT_EQ(button.GetDlgCtrlID(), 77);
    EXPECT_EQ(button.GetWindowText(), L"made");
    RECT rc;
    // GetWindowRect answers in screen coordinates, so both corners are mapped back to the dialog's
    // client area before they are compared with the rectangle given to Create.
    button.GetWindowRect(&rc);
    dlg.ScreenToClient(&rc);
    EXPECT_EQ(rc.left, 5);
    EXPECT_EQ(rc.top, 6);
    EXPECT_EQ(rc.right, 25);
    EXPECT_EQ(rc.bottom, 16);
    // The object already has a window, so a second Create must be refused even though its own
    // arguments are usable.
    EXPECT_FALSE(button.Create(L"again", WS_CHILD, RECT{0, 0, 1, 1}, dlg.m_hWnd, 78));
    dlg.DestroyWindow();
}

} // namespace
