// The signed routes of the maker's server and its data, through curl, Python's MD5 and wimlib.
#include <gtest/gtest.h>
#include <softpub.h>
#include <sys/stat.h>
#include <windows.h>
#include <wintrust.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "maker_server.h"
#include "md5sum.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

using qx::test::MakerServer;
using qx::test::RunProgram;
using qx::test::ToolResult;

std::string PythonMd5(const std::string& bytes) {
  auto r = RunProgram("/usr/bin/python3",
                      {"-c", "import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper())"}, {},
                      bytes);
  return r.out.substr(0, 32);
}

class SignedRoutes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    server_->put_data("catalogue.json", R"({"code":200,"result":[{"logo_url":"{base}/x.png","data":[]}]})");
    server_->put_data("drivers.json", R"({"PCI\\A":[{"url":"{base}/files/drivers/a.zip"}]})");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ToolResult Curl(const std::vector<std::string>& args) { return server_->curl(args); }
  static std::string SignKey() { return server_->keys()["sign_key"]; }
  static MakerServer* server_;
};
MakerServer* SignedRoutes::server_ = nullptr;

TEST_F(SignedRoutes, KeysAreMadeOnceAndKeptPrivate) {
  struct stat st {};
  ASSERT_EQ(stat((server_->data_dir() + "/keys.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto keys = server_->keys();
  EXPECT_EQ(keys["app_key"].get<std::string>().size(), 32u);
  EXPECT_EQ(keys["sign_key"].get<std::string>().size(), 28u);
}

TEST_F(SignedRoutes, TheCatalogueAnswersAGoodSignatureOnly) {
  std::string canonical = R"({"dev":"soui","m_id":"a-b","nonce_str":"N1","theme":"default"})";
  std::string sign = PythonMd5(canonical + SignKey());
  std::string query = "dev=soui&m_id=a-b&nonce_str=N1&sign=" + sign + "&theme=default";
  auto good = Curl({server_->url() + "/Index/Winre/getMirrorList?" + query});
  EXPECT_EQ(good.out, R"({"code":200,"result":[{"logo_url":")" + server_->url() + R"(/x.png","data":[]}]})");
  struct Case {
    const char* what;
    std::string query;
  } cases[] = {
      {"a value altered", "dev=soui&m_id=a-c&nonce_str=N1&sign=" + sign + "&theme=default"},
      {"a member added", query + "&extra=1"},
      {"no sign", "dev=soui&m_id=a-b&nonce_str=N1&theme=default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = "/Index/Winre/getMirrorList?" + c.query;
    EXPECT_EQ(Curl({server_->url() + target}).out, R"({"code":401,"msg":"sign error"})");
    EXPECT_EQ(server_->await_log_target(target)["result"], "bad-sign");
  }
}

TEST_F(SignedRoutes, AResourceIsAnsweredByItsKeyForAGoodSignatureOnly) {
  server_->put_data("resources.json", R"({"boot":{"file_name":"boot.sdi","file_size":3,"file_md5":"ab",)"
                                      R"("url":"{base}/files/resources/boot.sdi"}})");
  auto ask = [](const std::string& val, bool goodSign) {
    std::string canonical = R"({"m_id":"a-b","nonce_str":"N1","val":")" + val + R"(","version_information":"v"})";
    std::string sign = PythonMd5(canonical + SignKey());
    if (!goodSign) sign[0] = sign[0] == 'A' ? 'B' : 'A';
    return Curl({"-w", " %{http_code}",
                 server_->url() + "/Index/Winre/getOtherSourceV2?m_id=a-b&nonce_str=N1&sign=" + sign + "&val=" + val +
                     "&version_information=v"})
        .out;
  };
  EXPECT_EQ(ask("boot", true), R"({"code":200,"result":{"file_md5":"ab","file_name":"boot.sdi","file_size":3,"url":")" +
                                   server_->url() + R"(/files/resources/boot.sdi"}} 200)");
  EXPECT_EQ(ask("QXWinPE_v2.3_online", true), R"({"code":404,"msg":"no such resource"} 404)");
  EXPECT_EQ(ask("boot", false), R"({"code":401,"msg":"sign error"} 200)");
}

TEST_F(SignedRoutes, TheDriverListDigestsTheBodyWithoutItsDevices) {
  std::string digested = R"({"m_id":"m","nonce_str":"n","system":"10.0x64","version_information":"v"})";
  std::string sign = PythonMd5(digested + SignKey());
  std::string body = R"({"device_arr":[{"compatible_ids":[],"hardware_ids":["PCI\\A"],"id":""}],"m_id":"m",)"
                     R"("nonce_str":"n","sign":")" +
                     sign + R"(","system":"10.0x64","version_information":"v"})";
  auto r = Curl({"-H", "Content-Type: application/json", "--data-binary", body, server_->url() + "/Index/Driver/list"});
  auto reply = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << r.out;
  EXPECT_EQ(reply["code"], 200);
  EXPECT_EQ(reply["result"][0]["data"]["PCI\\A"][0]["url"], server_->url() + "/files/drivers/a.zip");
  std::string altered = body;
  altered.replace(altered.find("10.0x64"), 7, "6.1x64");
  EXPECT_EQ(Curl({"--data-binary", altered, server_->url() + "/Index/Driver/list"}).out,
            R"({"code":401,"msg":"sign error"})");
}

TEST_F(SignedRoutes, TheToolListWantsASignedQueryAndTheDownloadToken) {
  server_->put_data("config.json", R"({"code":200,"data":{"downloadToken":"T0k"}})");
  server_->put_data("tools.json", R"({"code":200,"result":{"tools":[{"logo_url":"{base}/l.png"}]}})");
  std::string canonical = R"({"dev":"soui","m_id":"a-b","nonce_str":"N1","theme":"dark"})";
  std::string query = "dev=soui&m_id=a-b&nonce_str=N1&sign=" + PythonMd5(canonical + SignKey()) + "&theme=dark";
  auto ask = [](const std::string& query, const std::string& token) {
    return Curl({"-w", " %{http_code}", "-H", "X-Vorlane-Token: " + token,
                 server_->url() + "/Index/Driver/toolList?" + query})
        .out;
  };
  EXPECT_EQ(ask(query, "T0k"),
            R"({"code":200,"result":{"tools":[{"logo_url":")" + server_->url() + R"(/l.png"}]}} 200)");
  struct Case {
    const char* what;
    std::string query, token, answer;
  } cases[] = {
      {"another token", query, "T0K", R"({"code":403,"msg":"token error"} 403)"},
      {"no token", query, "", R"({"code":403,"msg":"token error"} 403)"},
      {"a value altered", query.substr(0, query.size() - 4) + "default", "T0k",
       R"({"code":401,"msg":"sign error"} 200)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ask(c.query, c.token), c.answer);
  }
}

// make-data.sh's tools: its list, and each tool's manifest and signature, checked by openssl
// against the code-signing CA.
void ExpectSignedTools(const std::string& out) {
  std::ifstream in(out + "/tools.json");
  auto list = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(list.is_object());
  EXPECT_EQ(list["result"]["types"].dump(), R"([{"id":1,"module":1,"name":"装机必备","order":2},)"
                                            R"({"id":2,"module":1,"name":"效率提升","order":1}])");
  struct Tool {
    int id;
    const char* name;
    int type, click, recommended;
    const char* config;
    const char* file;
  } tools[] = {
      {101, "青岫笔记", 1, 2, 1, "QXNotes", "qxnotes_setup.exe"},
      {102, "青岫看图", 1, 3, 1, "QXView", "qxview.exe"},
      {103, "帮助中心", 2, 1, 1, "", "help.html"},
      {104, "驱动资料包", 2, 4, 0, "", "pack.zip"},
  };
  const auto& listed = list["result"]["tools"];
  ASSERT_EQ(listed.size(), std::size(tools));
  for (size_t i = 0; i < std::size(tools); ++i) {
    const Tool& t = tools[i];
    SCOPED_TRACE(t.name);
    const auto& got = listed[i];
    EXPECT_EQ(got["id"], t.id);
    EXPECT_EQ(got["tool_name"], t.name);
    EXPECT_EQ(got["tool_type"], t.type);
    EXPECT_EQ(got["click_type"], t.click);
    EXPECT_EQ(got["is_recommend"], t.recommended);
    EXPECT_EQ(got["config"], t.config);
    EXPECT_EQ(got["order"], std::size(tools) - i);  // against the reply's order
    EXPECT_EQ(got["click_url"], std::string("{base}/files/tools/") + t.file);
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/files/tools/" + t.file));
    EXPECT_EQ(got["logo_url"], "{base}/files/tools/logos/" + std::to_string(t.id) + ".png");
    auto png = RunProgram("/usr/bin/file", {"-b", out + "/files/tools/logos/" + std::to_string(t.id) + ".png"});
    EXPECT_EQ(png.out.rfind("PNG image data, 48 x 48", 0), 0u) << png.out;
  }
  struct stat st {};
  for (const char* key : {"ca.key", "signer.key"}) {
    ASSERT_EQ(stat((out + "/codesign/" + key).c_str(), &st), 0) << key;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
  }
  const char kCheck[] = R"(
import os, struct, subprocess, sys, tempfile
data = open(sys.argv[1], "rb").read()
n = struct.unpack("<Q", data[-16:-8])[0] if data[-8:] == b"QXSIGN01" else 0
content, sig = data[:-16 - n], data[-16 - n:-16]
d = tempfile.mkdtemp()
open(d + "/c", "wb").write(content); open(d + "/s", "wb").write(sig)
r = subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", d + "/s", "-content", d + "/c",
                    "-CAfile", sys.argv[2], "-purpose", "any", "-out", "/dev/null"], capture_output=True)
os.remove(d + "/c"); os.remove(d + "/s"); os.rmdir(d)
i = content.rfind(b"QXTOOL")
m = struct.unpack("<I", content[i + 6:i + 10])[0]
print(r.returncode, content[:4] == b"\x7fELF", content[i + 10:].decode() if i + 10 + m == len(content) else "-"))";
  struct Signed {
    const char* file;
    const char* manifest;
  } files[] = {
      {"qxnotes_setup.exe", R"({"role":"installer","name":"QXNotes","config":"QXNotes","sleep_ms":1500})"},
      {"qxview.exe", R"({"role":"program","name":"QXView","config":"QXView","sleep_ms":0})"},
  };
  for (const Signed& f : files) {
    auto r = RunProgram("/usr/bin/python3", {"-c", kCheck, out + "/files/tools/" + f.file, out + "/codesign/ca.pem"});
    EXPECT_EQ(r.out, std::string("0 True ") + f.manifest + "\n") << r.err;
  }
  // A machine that trusts the CA (as qxmachine install makes it) trusts the tools.
  qx::test::TempMachine machine;
  std::string error;
  ASSERT_TRUE(qx::trust::Replace(machine.Root(), out + "/codesign/ca.pem", "maker-codesign-ca.pem", &error) ==
              qx::trust::AddResult::kAdded)
      << error;
  for (const Signed& f : files) {
    SCOPED_TRACE(f.file);
    std::filesystem::copy_file(out + "/files/tools/" + f.file, machine.Path(std::string("drives/C/") + f.file));
    std::wstring path = L"C:\\" + qx::utf8::Decode(f.file);
    WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), path.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), S_OK);
  }
}

// make-data.sh's files of a reinstall: a plain file for every key a reinstall asks for, its size and
// MD5 by md5sum, the PE images by wimlib and the packs by 7-Zip.
void ExpectResources(const std::string& out) {
  std::ifstream in(out + "/resources.json");
  auto resources = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(resources.is_object());
  std::vector<std::string> keys = {
      "boot",           "QXWinPE_v2.3_online", "QXWinPE_Plus_online", "QXWinPE_v2.3_udisk", "QXWinPE_Plus_udisk",
      "DaemonX64_v1.1", "DaemonX86_v1.1"};
  for (std::string arch : {"x64", "x86"}) {
    for (std::string patch :
         {"win7-fix-KB4490628-", "Windows6.1-KB2990941-v3-", "Windows6.1-KB3087873-v2-", "win7-fix-KB4474419-v3-"})
      keys.push_back(patch + arch);
    for (std::string system : {"Win7", "Win10"})
      for (std::string kind : {"_db", "_7z"}) keys.push_back("Devices_" + system + arch + kind);
  }
  EXPECT_EQ(resources.size(), keys.size());
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(resources.contains(key));
    const auto& r = resources[key];
    std::string name = r["file_name"], path = out + "/files/resources/" + name;
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(r["url"], "{base}/files/resources/" + name);
    EXPECT_EQ(r["file_size"], std::filesystem::file_size(path));
    EXPECT_EQ(r["file_md5"], qx::test::Md5sum(path));
    if (name.ends_with(".7z")) {
      EXPECT_EQ(RunProgram("/usr/bin/7z", {"t", path}).exitCode, 0);
    }
  }
  for (const char* pe : {"QXWinPE_v2.3.wim", "QXWinPE_Plus.wim"}) {
    SCOPED_TRACE(pe);
    std::string path = out + "/files/resources/" + pe;
    auto info = RunProgram("/usr/bin/wimlib-imagex", {"info", path});
    EXPECT_NE(info.out.find("Boot Index:     1"), std::string::npos) << info.out;
    EXPECT_GT(std::filesystem::file_size(path), 4u << 20);
  }
  // The USB packages: pe\winpe.wim inside, its startup script UTF-16LE with one BOM; the build's
  // UEFI boot loader where firmware looks for it.
  std::ifstream loaderIn(qx::test::BinDir() + "/efi/BOOTX64.EFI", std::ios::binary);
  std::string loader((std::istreambuf_iterator<char>(loaderIn)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(loader.empty());
  for (const char* package : {"QXWinPE_v2.3_udisk.7z", "QXWinPE_Plus_udisk.7z"}) {
    SCOPED_TRACE(package);
    EXPECT_EQ(RunProgram("/usr/bin/7z", {"e", "-so", out + "/files/resources/" + package, "EFI/BOOT/BOOTX64.EFI"}).out,
              loader);
    std::string wim = out + "/" + package + ".wim";
    std::string inner =
        RunProgram("/usr/bin/7z", {"e", "-so", out + "/files/resources/" + package, "pe/winpe.wim"}).out;
    std::ofstream(wim, std::ios::binary) << inner;
    EXPECT_GT(inner.size(), 2u << 20);
    std::string ini =
        RunProgram("/usr/bin/wimlib-imagex", {"extract", wim, "1", "/Windows/System32/pecmd.ini", "--to-stdout"}).out;
    ASSERT_GE(ini.size(), 4u);
    EXPECT_EQ(ini.substr(0, 4), std::string("\xff\xfeL\0", 4));
    EXPECT_EQ(ini.find("\xff\xfe", 2), std::string::npos);
  }
}

// make-data.sh's images and zips, checked by wimlib and md5sum against its catalogue; its tools.
TEST(MakeData, ImagesDriversAndToolsMatchTheirLists) {
  std::string out = std::filesystem::temp_directory_path().string() + "/qxdata-XXXXXX";
  ASSERT_TRUE(mkdtemp(out.data()));
  auto made = RunProgram("/bin/bash", {qx::test::SourceDir() + "/maker-server/make-data.sh", out},
                         {"QX_BUILD_DIR=" + qx::test::BinDir() + "/.."});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::ifstream in(out + "/catalogue.json");
  auto catalogue = nlohmann::json::parse(in, nullptr, false);
  ASSERT_EQ(catalogue["result"].size(), 4u);
  for (const auto& system : catalogue["result"]) {
    SCOPED_TRACE(system["system_val"].get<std::string>());
    std::string esd = out + "/files/images/" + system["system_val"].get<std::string>() + ".esd";
    auto info = RunProgram("/usr/bin/wimlib-imagex", {"info", esd});
    EXPECT_NE(info.out.find("Image Count:    " + std::to_string(system["data"].size())), std::string::npos);
    int x86 = 0;
    std::set<std::string> names;
    for (const auto& m : system["data"]) {
      EXPECT_TRUE(names.insert(m["mirror_name"].get<std::string>()).second) << "a user tells the images apart: " << m;
      EXPECT_EQ(m["mirror_md5"], qx::test::Md5sum(esd));
      EXPECT_EQ(m["mirror_size"], std::filesystem::file_size(esd));
      EXPECT_EQ(m["mirror_url"], "{base}{sp}/files/images/" + system["system_val"].get<std::string>() + ".esd");
      x86 += m["arch"] == "x86";
    }
    EXPECT_EQ(x86, 1);
  }
  const auto& win10 = catalogue["result"][2]["data"][0];
  EXPECT_EQ(win10["mirror_val"], "win10_pro_x64");
  EXPECT_EQ(win10["mirror_name"], "专业版 64位");
  EXPECT_EQ(catalogue["result"][2]["data"][3]["mirror_name"], "专业版 32位");
  EXPECT_EQ(win10["mirror_version"], 19045);
  EXPECT_EQ(win10["is_recommend"], 1);
  std::ifstream din(out + "/drivers.json");
  auto drivers = nlohmann::json::parse(din, nullptr, false);
  for (const char* id :
       {"PCI\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01", "PCI\\VEN_FFFE&DEV_0E02&SUBSYS_00000000&REV_01"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(drivers.contains(id));
    std::string md5 = drivers[id][0]["md5"];
    EXPECT_EQ(qx::test::Md5sum(out + "/files/drivers/" + md5 + ".zip"), md5);
    EXPECT_EQ(drivers[id][0]["url"], "{base}/files/drivers/" + md5 + ".zip");
  }
  std::ifstream uin(out + "/users.json");
  auto users = nlohmann::json::parse(uin, nullptr, false);
  ASSERT_TRUE(users.is_object());
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users.begin().key().size(), 32u);
  EXPECT_EQ(users.begin().value()["u_id"], "10086");
  std::ifstream cin(out + "/config.json");
  EXPECT_EQ(nlohmann::json::parse(cin, nullptr, false)["data"]["LatestVersion"], "351");
  std::ifstream pin(out + "/update.json");
  auto update = nlohmann::json::parse(pin, nullptr, false);
  ASSERT_TRUE(update.is_object());
  std::string zip = out + "/files/update/351.zip";
  EXPECT_EQ(update["version"], "351");
  EXPECT_EQ(update["url"], "{base}/files/update/351.zip");
  EXPECT_EQ(update["size"], std::filesystem::file_size(zip));
  EXPECT_EQ(update["sha256"], RunProgram("/usr/bin/sha256sum", {zip}).out.substr(0, 64));
  auto listed = RunProgram("/usr/bin/7z", {"l", "-ba", zip});
  EXPECT_NE(listed.out.find("version.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("changes.txt"), std::string::npos) << listed.out;
  // The phone account's stored hash is PBKDF2-SHA256 of login.txt's password, which only its owner reads.
  struct stat st {};
  ASSERT_EQ(stat((out + "/login.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto check = RunProgram("/usr/bin/python3",
                          {"-c",
                           "import hashlib,json,sys; a=json.load(open(sys.argv[1]+'/accounts.json'))['13800000000']; "
                           "p=open(sys.argv[1]+'/login.txt').read().split('password ')[1].strip().encode(); "
                           "k=hashlib.pbkdf2_hmac('sha256', p, bytes.fromhex(a['salt']), a['iterations']); "
                           "print(k.hex()==a['hash'], a['u_id'])",
                           out});
  EXPECT_EQ(check.out, "True 10087\n") << check.err;
  ExpectSignedTools(out);
  ExpectResources(out);
  std::filesystem::remove_all(out);
}

TEST_F(SignedRoutes, TheUpdatePackageAnswersAGoodSignatureAndSignsItsResult) {
  server_->put_data("update.json", R"({"version":"351","url":"{base}/files/update/351.zip","size":3,"sha256":"ab"})");
  std::string canonical = R"({"m_id":"a-b","nonce_str":"N1","version_information":"119350001"})";
  std::string query =
      "m_id=a-b&nonce_str=N1&sign=" + PythonMd5(canonical + SignKey()) + "&version_information=119350001";
  auto reply = nlohmann::json::parse(Curl({server_->url() + "/Index/Update/getPackage?" + query}).out, nullptr, false);
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["code"], 200);
  std::string result =
      R"({"sha256":"ab","size":3,"url":")" + server_->url() + R"(/files/update/351.zip","version":"351"})";
  EXPECT_EQ(reply["result"].dump(), result);
  EXPECT_EQ(reply["sign"], PythonMd5(result + SignKey()));
  std::string altered = "/Index/Update/getPackage?" + query.replace(query.find("a-b"), 3, "a-c");
  EXPECT_EQ(Curl({server_->url() + altered}).out, R"({"code":401,"msg":"sign error"})");
}

TEST_F(SignedRoutes, TheUserOfASessionAnswersAGoodSignatureOnly) {
  server_->put_data("users.json", R"({"S1":{"u_id":"10086","login_type":"wechat"}})");
  std::string appKey = server_->keys()["app_key"];
  auto ask = [&](const std::string& session, bool goodSign) {
    std::string sign = PythonMd5("nonce_str=N1&session=" + session + "&key=" + appKey);
    if (!goodSign) sign[0] = sign[0] == 'A' ? 'B' : 'A';
    return Curl({server_->url() + "/Index/UserLogin/userInfo?nonce_str=N1&session=" + session + "&sign=" + sign}).out;
  };
  EXPECT_EQ(ask("S1", true), R"({"code":200,"data":{"login_type":"wechat","u_id":"10086"},"msg":"ok"})");
  EXPECT_EQ(ask("S2", true), R"({"code":404,"msg":"no such session"})");
  EXPECT_EQ(ask("S1", false), R"({"code":401,"msg":"sign error"})");
}

TEST_F(SignedRoutes, ADumpIsStoredUnderAPlainNameAndWithinItsLimit) {
  std::filesystem::path body = std::filesystem::path(server_->data_dir()) / "body.bin";
  struct Case {
    const char* what;
    const char* name;
    size_t size;
    const char* status;
  } cases[] = {
      {"stored", "1-2.dmp", 1000, "200"},
      {"a path", "..%2Fescaped.dmp", 10, "400"},
      {"not a dump", "1-2.txt", 10, "400"},
      {"over 1 MiB", "big.dmp", 1024 * 1024 + 1, "413"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(body, std::ios::binary | std::ios::trunc) << std::string(c.size, 'M');
    auto r = Curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + body.string(),
                   server_->url() + "/dumps?name=" + c.name});
    EXPECT_EQ(r.out, c.status);
  }
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(server_->data_dir()) / "dumps" / "1-2.dmp"), 1000u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(server_->data_dir()) / "escaped.dmp"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(server_->data_dir()) / "dumps" / "big.dmp"));
}

}  // namespace
