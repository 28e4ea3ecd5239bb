#include "BLLDumpCatchUpload.h"

#include "DumpCatch.h"

#include "BLLUserMgr.h"
#include "CurlHttp/CurlHttpBase.h"
#include "OsFacts.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "UrlCode.h"
#include "UserModule.h"
#include "TextUtility.h"

namespace {

void Tip(const wchar_t* text, const wchar_t* caption) { MessageBoxW(nullptr, text, caption, MB_OK | MB_SYSTEMMODAL); }

}  // namespace

CCatchHelperDll::CCatchHelperDll() { LoadModule(); }

bool CCatchHelperDll::UnloadModule() {
  ReleaseModule();
  return true;
}

bool CCatchHelperDll::LoadModule() {
  UnloadModule();
  module_ = LoadLibraryW(L"catchhelper.dll");
  if (!module_) return Tip(L"无法加载DLL,catchhelper.dll", L"提示"), false;
  export_ = reinterpret_cast<GetDumpCatchMgrExportFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "getBLLDumpCatchMgrExportInterface")));
  if (!export_) return Tip(L"无法获取导出函数,getBLLDumpCatchMgrExportInterface", L"提示"), false;
  interface_ = export_();
  if (!interface_) return Tip(L"函数返回空,getBLLDumpCatchMgrExportInterface", L"提示"), false;
  return true;
}

bool CCatchHelperDll::FreeModule() {
  if (!module_) return true;
  BOOL freed = FreeLibrary(module_);
  module_ = nullptr;
  return freed != FALSE;
}

void CCatchHelperDll::ResetFields() {
  module_ = nullptr;
  export_ = nullptr;
  interface_ = nullptr;
}

void CCatchHelperDll::ReleaseModule() {
  FreeModule();
  ResetFields();
}

void CBLLDumpCatchUpload::SetFormFields(const std::string& vform, const std::string& uid, const std::string& mcode) {
  fields_["vform"] = vform;
  fields_["uid"] = uid;
  fields_["mcode"] = mcode;
}

std::string CBLLDumpCatchUpload::BuildForm(EXCEPTION_POINTERS* pointers, const char* text) {
  std::map<std::string, std::string> fields = fields_;
  fields["exception"] = Acsi2Utf8Str(text ? text : "");
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  IClientInfo* client = mgr->GetClientInfo();
  IUserInfo* user = mgr->GetUserInfo();
  fields["vform"] = client ? Utf8OrEmpty(client->GetVersionInformation()) : "";
  fields["uid"] = user ? Utf8OrEmpty(user->GetUserId()) : "";
  fields["mcode"] = client ? Utf8OrEmpty(client->GetMachineId()) : "";
  if (pointers && pointers->ExceptionRecord) {
    const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
    std::string os = Unicode2Utf8Str(Utility::Trim(GetOSCaption()));
    fields["exception"] += StrFormatA(
        "ExceptionCode:0x%08x,ExceptionFlags:0x%08x,SysName:%s,ExceptionAddress:0x%p,NumberParameters:0x%08x\n\n\n",
        r->ExceptionCode, r->ExceptionFlags, os.c_str(), r->ExceptionAddress, r->NumberParameters);
  }
  // Encoded: an "&" or "=" in the crash text must not rewrite the other fields.
  return MapToUrlParams(fields, true);
}

int CBLLDumpCatchUpload::OnExceptionCaught(EXCEPTION_POINTERS* pointers, const char* text) {
  if (uploads_.exchange(1) > 0) return 1;
  const std::string& base = ServiceSettings::Load().crash_base;
  std::string body = BuildForm(pointers, text);
  if (base.empty()) return Tip(L"no crash host", L"错误"), 1;
  CCurlHttpPost post(base + "DoLoadLog.php", "", 10000, 30000, false);
  post.addHeader("Content-Type: application/x-www-form-urlencoded");
  post.setPostData(body);
  if (post.request()) {
    std::string reply;
    post.getResponse(reply);
    Tip(Acsi2WideByteStr(Utf82AcsiStr(reply)).c_str(), L"提示");
  } else {
    Tip(post.GetErrMsg(), L"错误");
  }
  return 1;
}

CrashReporting::CrashReporting() : loader_(new CCatchHelperDll()), observer_(new CBLLDumpCatchUpload()) {
  if (IDumpCatchMgrExport* mgr = loader_->GetInterface()) catcher_ = mgr->GetDumpCatch();
  if (catcher_) catcher_->Register(observer_);
}

CrashReporting::~CrashReporting() {
  delete loader_;
  if (catcher_) catcher_->Unregister(observer_);
  delete observer_;
}
