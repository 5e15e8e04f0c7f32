#pragma once
// Classes: CDataExchange, CDialog, CDialogEx — dialogs created from DIALOG/DIALOGEX
// templates in the program's resources, modal (DoModal) or modeless (Create).
//
// The dialog window is bound to its object when WM_INITDIALOG arrives; OnInitDialog then
// runs UpdateData(FALSE), so DoDataExchange binds controls (DDX_Control) before a derived
// OnInitDialog continues. IDOK and IDCANCEL commands reach the virtual OnOK and OnCancel,
// whose defaults end the dialog with that result. WM_CLOSE ends up as IDCANCEL through the
// platform's dialog manager.
//
//   class CMyDlg : public CDialogEx {
//   public:
//       CMyDlg() : CDialogEx(IDD_MY_DIALOG) {}
//       BEGIN_MSG_MAP(CMyDlg)
//           BN_CLICKED_HANDLER(IDC_GO, OnGo)
//           CHAIN_MSG_MAP(CDialogEx)
//       END_MSG_MAP()
//   protected:
//       void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_BAR, m_bar); }
//       BOOL OnInitDialog() override { CDialogEx::OnInitDialog(); ...; return TRUE; }
//   };

#include <windows.h>

#include "framework/Wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate)
    {}

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    // The first control that could not be exchanged, 0 while all went well.
    UINT m_nFailedID = 0;
    bool Failed() const { return m_nFailedID != 0; }
    void Fail(UINT nIDC)
    {
        if (m_nFailedID == 0)
            m_nFailedID = nIDC;
    }
};

// Binds control nIDC of the dialog to rControl by subclassing (once: a control object that
// is already bound is left alone). Records a failure in pDX when the dialog has no such
// control or it cannot be bound.
BOOL DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Operations
    // Runs the dialog modally; returns the EndDialog result, or -1 when the dialog
    // cannot be created (missing template, a control class that does not exist).
    virtual INT_PTR DoModal();
    // Creates the dialog modeless; destroyed by DestroyWindow or EndDialog.
    BOOL Create(CWnd* pParentWnd = nullptr);
    // Ends a modal run with nResult; a modeless dialog is destroyed.
    BOOL EndDialog(INT_PTR nResult);
    // Runs DoDataExchange: FALSE binds/fills controls, TRUE reads them back.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    UINT GetTemplateID() const { return m_nIDTemplate; }

    // Overridables
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    BEGIN_MSG_MAP(CDialog)
    MSG_WM_INITDIALOG(OnInitDialog)
    COMMAND_ID_HANDLER_EX(IDOK, OnOK)
    COMMAND_ID_HANDLER_EX(IDCANCEL, OnCancel)
    END_MSG_MAP()

protected:
    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_bModal = false;

private:
    static INT_PTR CALLBACK StaticDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HWND GetOwnerForModal() const;
};

// The dialog base the skinned dialogs derive from; adds nothing to CDialog here.
class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : CDialog(nIDTemplate, pParentWnd)
    {}

    BEGIN_MSG_MAP(CDialogEx)
    CHAIN_MSG_MAP(CDialog)
    END_MSG_MAP()
};
