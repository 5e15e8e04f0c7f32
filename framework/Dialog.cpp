#include "framework/Dialog.h"

#include "framework/App.h"

BOOL DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (!pDX || !pDX->m_pDlgWnd)
        return FALSE;
    if (rControl.m_hWnd != nullptr)
        return TRUE; // bound by an earlier exchange
    HWND hWndControl = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!hWndControl || !rControl.SubclassWindow(hWndControl)) {
        pDX->Fail(static_cast<UINT>(nIDC));
        return FALSE;
    }
    return TRUE;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{}

CDialog::~CDialog()
{
    // A modeless dialog still open when its object goes: close it with the object.
    if (m_hWnd && !m_bModal)
        ::DestroyWindow(UnsubclassWindow());
}

HWND CDialog::GetOwnerForModal() const
{
    if (m_pParentWnd && m_pParentWnd->m_hWnd)
        return m_pParentWnd->m_hWnd;
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd && pMainWnd != this && pMainWnd->m_hWnd)
        return pMainWnd->m_hWnd;
    return ::GetActiveWindow();
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd)
        return -1; // already showing
    m_bModal = true;
    const INT_PTR nResult =
        ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate),
                          GetOwnerForModal(), StaticDialogProc, reinterpret_cast<LPARAM>(this));
    m_bModal = false;
    return nResult;
}

BOOL CDialog::Create(CWnd* pParentWnd)
{
    if (m_hWnd)
        return FALSE;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    m_bModal = false;
    HWND hWnd = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate),
                                     m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr,
                                     StaticDialogProc, reinterpret_cast<LPARAM>(this));
    return hWnd != nullptr;
}

BOOL CDialog::EndDialog(INT_PTR nResult)
{
    if (!m_hWnd)
        return FALSE;
    return m_bModal ? ::EndDialog(m_hWnd, nResult) : ::DestroyWindow(m_hWnd);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// The dialog procedure only binds the window to its object at WM_INITDIALOG; from then
// on every message goes through the object's subclass procedure first, and what the map
// leaves alone reaches the platform's dialog manager, which calls back here and gets
// "not handled".
INT_PTR CALLBACK CDialog::StaticDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != WM_INITDIALOG)
        return FALSE;
    auto* pThis = reinterpret_cast<CDialog*>(lParam);
    if (!pThis || !pThis->Attach(hWnd)) {
        if (pThis && !pThis->m_bModal)
            ::DestroyWindow(hWnd);
        else
            ::EndDialog(hWnd, -1);
        return FALSE;
    }
    // WM_INITDIALOG itself came through the dialog manager, before the binding existed.
    LRESULT lResult = TRUE;
    if (!pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))
        lResult = TRUE;
    return static_cast<INT_PTR>(lResult);
}
