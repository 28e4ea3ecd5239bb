#include "CleanCacheDlg.h"

#include "FileUtility.h"
#include "QXLog.h"
#include "StopServingSends.h"
#include "Utility.h"
#include "drive/describe.h"

namespace {

const wchar_t kTipText[] = L"正在清理缓存";
const wchar_t kCacheFolder[] = L"#:\\$$QXReNewSystem$$";

// Runs the callable when the scope ends, by a return or an exception.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : m_f(std::move(f)) {}
  ~OnExit() { m_f(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F m_f;
};

}  // namespace

CleanCacheDlg::CleanCacheDlg() : EasyDlgBase(L"LAYOUT:XML_CLEAN_CACHE_TIP"), m_scheduler(MakeTaskScheduler()) {}

CleanCacheDlg::~CleanCacheDlg() {
  if (m_scheduler) StopAllServingSends(*m_scheduler, m_closing);
  m_scheduler.reset();
}

int CleanCacheDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  m_dialogWnd = dialog;
  ::SetTimer(dialog->m_hWnd, kDotsTimer, kDotsPeriodMs, nullptr);
  UpdateTipText();
  m_scheduler->AddTopTask("CLEAN_CACHE", [this](std::shared_ptr<task_scheduler::Context>) { return CleanCaches(); });
  return 0;
}

void CleanCacheDlg::OnTimer(UINT_PTR id) {
  if (id == kDotsTimer) UpdateTipText();
}

void CleanCacheDlg::UpdateTipText() {
  m_dots += L".";
  if (m_dots.size() > 3) m_dots = L".";
  if (!m_dialogWnd) return;
  if (SOUI::SWindow* tip = m_dialogWnd->FindChildByName(L"text_show_tip"))
    tip->SetWindowText((kTipText + m_dots).c_str());
}

int32_t CleanCacheDlg::CleanCaches() {
  OnExit finish([this] {
    RunOnUiThread([this] {
      if (m_closing.load()) return;
      m_dialogWnd->EndDialog(1);
      QXLOG_TRACE(L"===END=== 进入清理缓存弹窗结束 ===END===");
    });
  });
  QXLOG_TRACE(L"===BEGIN=== 进入清理缓存弹窗开始 ===BEGIN=== ");
  for (wchar_t letter : FixedDriveLetters()) m_freedBytes += CleanDrive(letter);
  return 0;
}

std::vector<wchar_t> CleanCacheDlg::FixedDriveLetters() {
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  std::vector<wchar_t> letters;
  for (const FixedDriveInfo& d : drives) letters.push_back(static_cast<wchar_t>(d.Letter));
  return letters;
}

int64_t CleanCacheDlg::CleanDrive(wchar_t letter) {
  std::wstring path = kCacheFolder;
  path[0] = letter;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // A cache that is a link goes as a link: what it points to is not the cache.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    Utility::DeletePath(path);
    return 0;
  }
  const std::optional<uint64_t> before = Utility::GetFolderSize(path);
  if (!before) return 0;
  Utility::DeletePath(path);
  const std::optional<uint64_t> after = Utility::GetFolderSize(path);
  return static_cast<int64_t>(*before) - static_cast<int64_t>(after.value_or(0));
}
