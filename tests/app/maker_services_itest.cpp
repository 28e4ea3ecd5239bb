// The product's requests to the maker's server, against the real server over TLS.
#include <gtest/gtest.h>
#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "DriverListRequest.h"
#include "ProductConfig.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "SrvProduct.h"
#include "maker_fixture.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

const char kCatalogue[] = R"({"code":200,"msg":"ok","result":[
 {"system_val":"win10","system_name":"Windows 10","logo_url":"{base}/files/logos/win10.png","data":[
  {"mirror_val":"win10_pro_x64","mirror_name":"专业版","is_recommend":1,"mirror_index":1,"arch":"amdx64",
   "mirror_size":3000,"mirror_url":"{base}{sp}/files/images/win10.esd","mirror_md5":"aa","mirror_version":19045,
   "version":"22H2"},
  {"mirror_val":"win10_pro_x86","mirror_name":"专业版","mirror_index":2,"arch":"x86","mirror_version":19045}]},
 {"system_val":"win7","system_name":"Windows 7","data":{}}]})";

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

const wchar_t kAdapter1[] = L"PCI\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01";
const wchar_t kAdapter2[] = L"PCI\\VEN_FFFE&DEV_0E02&SUBSYS_00000000&REV_01";

const char kDrivers[] = R"({"PCI\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01":[
  {"device_id":"d1","url":"{base}/files/drivers/a.zip","md5":"a","size":12,"name":"QX Net 1","version":"1.0"},
  {"device_id":"d1b","url":"{base}/files/drivers/b.zip","md5":"b","name":"QX Net 1b"}],
 "PCI\\VEN_FFFE&DEV_0E02&SUBSYS_00000000&REV_01":[]})";

class MakerServices : public qx::test::WithMakerServer {
 protected:
  void SetUp() override {
    server_->put_data("catalogue.json", kCatalogue);
    server_->put_data("drivers.json", kDrivers);
    server_->put_data("faults.json", "[]");
    qx::test::InstallProduct(machine_.Root(), server_);
    ServiceSettings::Reset();
  }
  void TearDown() override { ServiceSettings::Reset(); }

  qx::test::TempMachine machine_;
};

TEST_F(MakerServices, InstallWritesTheServiceSettingsOfTheServer) {
  const ServiceSettings& s = ServiceSettings::Load();
  EXPECT_EQ(s.api_base, server_->url() + "/");
  EXPECT_EQ(s.crash_base, server_->url() + "/");
  EXPECT_EQ(s.sign_key, server_->keys()["sign_key"]);
  EXPECT_EQ(s.app_key, server_->keys()["app_key"]);
  EXPECT_EQ(s.ca_file, L"C:\\ProgramData\\QXReNewSystem\\maker-ca.pem");
  EXPECT_EQ(BLLWin::GetChannelId(), L"001");
  struct stat st {};
  ASSERT_EQ(stat((machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/service.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MakerServices, TheCatalogueArrivesSignedWithoutX86AndWithItsDefault) {
  auto catalogue = CSrvProduct::FetchMirrorList();
  ASSERT_EQ(catalogue.size(), 1u);  // win7's data is an object
  ASSERT_EQ(catalogue[0].data.size(), 1u);
  EXPECT_EQ(catalogue[0].data[0].mirror_url, server_->url() + "{sp}/files/images/win10.esd");
  auto entry = server_->await_log([](const nlohmann::json& e) {
    return e.value("target", "").rfind("/Index/Winre/getMirrorList?dev=soui&m_id=", 0) == 0;
  });
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["result"], "ok");
  auto choice = CSrvProduct::LoadImageCatalogue();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->selected.mirror.mirror_val, "win10_pro_x64");
  EXPECT_EQ(choice->image_key, "win10专业版22h2x64");
}

TEST_F(MakerServices, ACatalogueThatCannotBeHadIsEmpty) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"status 500",
       [] { server_->put_data("faults.json", R"([{"path": "/Index/Winre/getMirrorList", "status": 500}])"); }},
      {"a bad signature",
       [this] {
         WritePrivateProfileStringW(L"Keys", L"sign_key", L"Xk28abcdefghijklmnopqrstuvwx", GetServiceIniPath().c_str());
       }},
      {"a CA the server's certificate does not chain to",
       [this] {
         std::string other = machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/maker-ca.pem";
         auto made = qx::test::RunProgram(
             "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                  "-subj", "/CN=Other CA", "-keyout", "/dev/null", "-out", other, "-days", "1"});
         ASSERT_EQ(made.exitCode, 0) << made.err;
       }},
      {"no service settings", [] { DeleteFileW(GetServiceIniPath().c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange();
    ServiceSettings::Reset();
    EXPECT_TRUE(CSrvProduct::FetchMirrorList().empty());
    EXPECT_FALSE(CSrvProduct::LoadImageCatalogue());
  }
  auto bad = server_->await_log([](const nlohmann::json& e) { return e.value("result", "") == "bad-sign"; });
  ASSERT_FALSE(bad.is_null());
}

TEST_F(MakerServices, DriversForTheListedIdsOnly) {
  DriverListRequest request(GetMachineCode(), GetVersionText());
  ASSERT_TRUE(request.SetHardwareIds({kAdapter1, kAdapter2, L"PCI\\VEN_0000"}));
  ASSERT_TRUE(request.SetOsTag(L"10.0x64"));
  DriverMap found = {{L"kept", {}}};
  ASSERT_EQ(request.Perform(found), 0) << request.GetError();
  ASSERT_EQ(found.size(), 2u);  // "kept" and the first adapter: an empty list gives no entry
  const auto& packages = found.at(kAdapter1);
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].url, Wide(server_->url()) + L"/files/drivers/a.zip");
  EXPECT_EQ(packages[0].size, 12);
  EXPECT_EQ(packages[1].size, 0);
  EXPECT_EQ(packages[1].name, L"QX Net 1b");
}

TEST_F(MakerServices, TheDriverSignatureLeavesTheDeviceListOut) {
  // The server checks the signature over the body without device_arr: two different device lists
  // both pass, and a request with an altered tag after signing would not.
  for (const wchar_t* id : {kAdapter1, kAdapter2}) {
    DriverListRequest request(GetMachineCode(), GetVersionText());
    request.SetHardwareIds({id});
    request.SetOsTag(L"6.1x86");
    DriverMap found;
    EXPECT_EQ(request.Perform(found), 0) << request.GetError();
  }
  nlohmann::json body = {{"m_id", "m"}, {"nonce_str", "n"}, {"system", ""}, {"version_information", "v"}};
  std::string withoutDevices = DriverListRequest::SignBody(body);
  body["device_arr"] = nlohmann::json::array({1});
  EXPECT_NE(DriverListRequest::SignBody(body), withoutDevices);  // it digests what it is given
}

TEST_F(MakerServices, DriverRepliesOfTheWrongShapeAreCodes) {
  struct Case {
    const char* what;
    std::string reply;
    int32_t code;
    std::wstring error;
    std::string detail;  // what made it unreadable
  } cases[] = {
      {"code 500", R"({"code":500,"msg":"忙","result":[]})", 500, L"忙", ""},
      {"an array body", R"([1,2])", -1, L"返回数据异常", "the answer: array, not an object"},
      {"cut short", R"({"code":200,"msg":"","res)", -1, L"返回数据异常",
       "not JSON: parse error at line 1, column 26: syntax error while parsing object key - invalid string: missing "
       "closing quote; last read: '\"res'; expected string literal"},
      {"no msg", R"({"code":200,"result":[]})", -1, L"返回数据异常", "msg: missing"},
      {"code as text", R"({"code":"200","msg":"","result":[]})", -1, L"返回数据异常", "code: string, not an integer"},
      {"result an object", R"({"code":200,"msg":"","result":{}})", -2, L"解析Result数据失败",
       "result: object, not an array"},
      {"empty result", R"({"code":200,"msg":"","result":[]})", -2, L"Result数据为空", ""},
      {"no data", R"({"code":200,"msg":"","result":[{}]})", -2, L"Result中，不包含data对象", "result[0].data: missing"},
      {"a string size",
       R"({"code":200,"msg":"","result":[{"data":{"PCI\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01":[{},{"size":"12"}]}}]})",
       -1, L"返回数据异常",
       R"(result[0].data["PCI\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01"][1].size: string, not a number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->put_data("drivers-reply.json", c.reply);
    DriverListRequest request(L"m", L"v");
    request.SetHardwareIds({kAdapter1});
    DriverMap found;
    EXPECT_EQ(request.Perform(found), c.code);
    EXPECT_EQ(request.GetError(), c.error);
    EXPECT_EQ(request.GetDetail(), c.detail);
    EXPECT_TRUE(found.empty());
  }
  std::remove((server_->data_dir() + "/drivers-reply.json").c_str());
}

}  // namespace

namespace {

TEST_F(MakerServices, QxdevSaysWhatMadeTheCatalogueUnreadable) {
  struct Case {
    const char* what;
    std::string answer;
    std::string out;
  } cases[] = {
      {"cut short", R"({"code":200,"result":[{"system_val":"win)",
       "catalogue: empty: not JSON: parse error at line 1, column 41: syntax error while parsing value - invalid "
       "string: missing closing quote; last read: '\"win'\n"},
      {"a number where a list is", R"({"code":200,"result":7})", "catalogue: empty: result: number, not an array\n"},
      {"a system left out", R"({"code":200,"result":[{"system_val":"win7","data":{}}]})",
       "catalogue: empty: result[0].data: object, not an array; system left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->put_data("catalogue.json", c.answer);
    auto r = qx::test::RunTool("qxdev", {"maker", "catalogue"}, {"QX_MACHINE=" + machine_.Root()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace

namespace {

TEST(QxdevMaker, TheMachineCodeIsStableAcrossProcesses) {
  qx::test::TempMachine m;
  std::vector<std::string> env = {"QX_MACHINE=" + m.Root()};
  auto first = qx::test::RunTool("qxdev", {"maker", "mid"}, env);
  auto second = qx::test::RunTool("qxdev", {"maker", "mid"}, env);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  std::wstring here = MachineCodeOf(ReadMachineHardwareText());
  EXPECT_EQ(first.out, std::string(here.begin(), here.end()) + "\n");
}

TEST(QxdevMaker, WithoutServiceSettingsNothingIsSigned) {
  qx::test::TempMachine m;
  qx::test::InstallProduct(m.Root(), nullptr);
  auto r = qx::test::RunTool("qxdev", {"maker", "sign", "dev=soui"}, {"QX_MACHINE=" + m.Root()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  auto c = qx::test::RunTool("qxdev", {"maker", "catalogue"}, {"QX_MACHINE=" + m.Root()});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_EQ(c.out, "catalogue: empty\n");
}

}  // namespace
