#include "EasyDlgBase.h"

// Each callable calls through the object when it runs, so the most-derived override answers.
EasyDlgBase::EasyDlgBase(LPCWSTR layout)
    : m_dialog(
          layout, [this](SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) { return OnInitDialog(dialog, wnd, param); },
          [this] { return OnClose(); }, [this](UINT_PTR id) { OnTimer(id); }, [this] { return OnConfirm(); },
          [this] { return OnCancel(); }, [this] { OnDestroy(); }, [this](CREATESTRUCTW* cs) { return OnCreate(cs); }) {}

INT_PTR EasyDlgBase::DoModal(HWND owner) { return m_dialog.DoModal(owner); }
