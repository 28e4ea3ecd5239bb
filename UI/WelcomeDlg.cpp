#include "WelcomeDlg.h"

WelcomeDlg::WelcomeDlg() : EasyDlgBase(L"LAYOUT:XML_DLG_WELCOME") {}

WelcomeDlg::~WelcomeDlg() = default;
