// qxmachine install: each option's files and keys, a re-run that changes only service.ini and
// the CAs, and refusals that write nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "folder_snapshot.h"
#include "maker_server.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/utf16.h"
#include "qx/utf8.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void PutFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A build folder of its own: bin/ with a program, a module, a folder of pages and a file the list
// leaves out, and program.list beside bin/.
class FakeBuild {
 public:
  FakeBuild() {
    std::string base = fs::temp_directory_path().string() + "/qxbuild-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    root_ = base;
    PutFile(bin() / "QXReNewSystem.exe", "program");
    fs::permissions(bin() / "QXReNewSystem.exe", fs::perms::owner_exec, fs::perm_options::add);
    PutFile(bin() / "adv.dll", "module");
    PutFile(bin() / "html/index.html", "<p>page</p>");
    PutFile(bin() / "html/img/a.png", "png");
    PutFile(bin() / "left-out.txt", "not listed");
    List("QXReNewSystem.exe\r\nadv.dll\nhtml\\\n\n");
  }
  ~FakeBuild() { fs::remove_all(root_); }
  fs::path bin() const { return root_ / "bin"; }
  void List(const std::string& text) const { PutFile(root_ / "program.list", text); }
  std::string Env() const { return "QX_BUILD_FOLDER=" + bin().string(); }

 private:
  fs::path root_;
};

// A CA certificate of its own, made by openssl.
void MakeCa(const std::string& path, const std::string& name) {
  fs::create_directories(fs::path(path).parent_path());
  auto made = qx::test::RunProgram(
      "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                           "/CN=" + name, "-keyout", "/dev/null", "-out", path, "-days", "1"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

class QxMachineInstall : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    first_ = new qx::test::MakerServer();
    second_ = new qx::test::MakerServer();
    MakeCa(first_->data_dir() + "/codesign/ca.pem", "Codesign CA");
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
    first_ = second_ = nullptr;
  }
  qx::test::ToolResult Install(std::vector<std::string> args) {
    args.insert(args.begin(), {"install", machine_.Root()});
    return qx::test::RunTool("qxmachine", args, {build_.Env()});
  }
  static std::vector<std::string> Server(const qx::test::MakerServer& s) {
    return {"--server", s.url(), "--server-data", s.data_dir()};
  }
  std::string Data(const std::string& name) const {
    return machine_.Path("drives/C/ProgramData/QXReNewSystem/" + name);
  }
  std::string ServiceIni() const {
    return qx::utf8::Encode(qx::utf16::Decode(FileText(Data("service.ini")).substr(2)));
  }

  static qx::test::MakerServer* first_;
  static qx::test::MakerServer* second_;
  qx::test::TempMachine machine_;
  FakeBuild build_;
};

qx::test::MakerServer* QxMachineInstall::first_ = nullptr;
qx::test::MakerServer* QxMachineInstall::second_ = nullptr;

TEST_F(QxMachineInstall, EachOptionWritesItsFilesAndKeys) {
  std::vector<std::string> args = Server(*first_);
  args.insert(args.end(), {"--sid", "7", "--probe", "http://127.0.0.1:9/", "--program"});
  auto r = Install(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string ini = ServiceIni();
  for (const std::string& line :
       {"site_base=" + first_->url() + "/\r\n", "cleaner_page=" + first_->url() + "/cleaner.html\r\n",
        "api_base=" + first_->url() + "/\r\n", "sign_key=" + first_->keys()["sign_key"].get<std::string>() + "\r\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  EXPECT_EQ(qx::utf8::Encode(qx::utf16::Decode(FileText(Data("config.ini")).substr(2))), "[App]\r\nsid=7\r\n");
  EXPECT_EQ(FileText(machine_.Path("trust/maker-ca.pem")), FileText(first_->ca_file()));
  EXPECT_EQ(FileText(machine_.Path("trust/maker-codesign-ca.pem")), FileText(first_->data_dir() + "/codesign/ca.pem"));

  wchar_t probe[64] = {};
  DWORD size = sizeof probe;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", L"NetworkProbeUrl", RRF_RT_REG_SZ, nullptr,
                         probe, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(probe, L"http://127.0.0.1:9/");

  // Copies, not links, in the machine's own program folder; the mount is gone.
  const fs::path folder = machine_.Path("drives/C/Program Files/QXReNewSystem/bin");
  EXPECT_FALSE(fs::is_symlink(folder / "QXReNewSystem.exe"));
  EXPECT_EQ(FileText(folder / "QXReNewSystem.exe"), "program");
  EXPECT_NE(fs::status(folder / "QXReNewSystem.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(FileText(folder / "adv.dll"), "module");
  EXPECT_EQ(FileText(folder / "html/img/a.png"), "png");
  EXPECT_FALSE(fs::exists(folder / "left-out.txt"));
  const auto machine = qx::machine::Json::parse(FileText(machine_.Path("machine.json")));
  for (const auto& mount : machine["mounts"]) EXPECT_NE(mount["target"], "@program");
  qx::machine::Reload();
  EXPECT_EQ(GetFileAttributesW(L"C:\\Program Files\\QXReNewSystem\\bin\\left-out.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(L"C:\\Program Files\\QXReNewSystem\\bin\\html\\index.html"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(QxMachineInstall, ARerunChangesOnlyServiceIniAndTheCas) {
  std::vector<std::string> args = Server(*first_);
  args.insert(args.end(), {"--sid", "7", "--probe", "https://127.0.0.1:9/", "--program"});
  ASSERT_EQ(Install(args).exitCode, 0);
  PutFile(build_.bin() / "adv.dll", "module 2");  // a later build: the copy stays until --program
  auto before = qx::test::Snapshot(machine_.Root());
  auto r = Install(Server(*second_));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(qx::test::Changes(before, qx::test::Snapshot(machine_.Root())),
            " changed drives/C/ProgramData/QXReNewSystem/maker-ca.pem changed "
            "drives/C/ProgramData/QXReNewSystem/service.ini changed trust/maker-ca.pem removed "
            "trust/maker-codesign-ca.pem");
  EXPECT_NE(ServiceIni().find("site_base=" + second_->url() + "/\r\n"), std::string::npos);
  EXPECT_EQ(FileText(machine_.Path("trust/maker-ca.pem")), FileText(second_->ca_file()));

  before = qx::test::Snapshot(machine_.Root());
  ASSERT_EQ(Install({"--program"}).exitCode, 0);
  EXPECT_EQ(qx::test::Changes(before, qx::test::Snapshot(machine_.Root())),
            " changed drives/C/Program Files/QXReNewSystem/bin/adv.dll");
}

TEST_F(QxMachineInstall, BadValuesAreRefusedAndWriteNothing) {
  const std::string noKeys =
      fs::path(machine_.Root()).parent_path().string() + "/no-server-" + fs::path(machine_.Root()).filename().string();
  fs::create_directories(noKeys + "/tls");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string list;  // program.list's text; empty: none
    std::string message;
  } cases[] = {
      {"a probe of another scheme", {"--probe", "ftp://127.0.0.1/"}, "", "is not an http or https address"},
      {"a probe without a host", {"--probe", "http://"}, "", "is not an http or https address"},
      {"a probe with a blank", {"--probe", "http://a b/"}, "", "is not an http or https address"},
      {"no program.list", {"--sid", "5", "--program"}, "", "program.list: build the program first"},
      {"a list leaving the build", {"--program"}, "adv.dll\n../secret\n", "outside the build's folder"},
      {"a list naming a missing file", {"--program", "--sid", "5"}, "adv.dll\nnone.dll\n", "which the build lacks"},
      {"a server that never started",
       {"--server", "https://127.0.0.1:1", "--server-data", noKeys},
       "",
       "holds no keys.json"},
      {"an empty sid", {"--sid", ""}, "", "the --sid is empty"},
  };
  ASSERT_EQ(Install({"--probe", "http://127.0.0.1:9/"}).exitCode, 0);
  fs::remove(build_.bin().parent_path() / "program.list");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.list.empty()) build_.List(c.list);
    auto before = qx::test::Snapshot(machine_.Root());
    auto r = Install(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(qx::test::Changes(before, qx::test::Snapshot(machine_.Root())), "");
    fs::remove(build_.bin().parent_path() / "program.list");
  }
  fs::remove_all(noKeys);
}

TEST_F(QxMachineInstall, ACodesignCaThatIsNoCertificateIsRefused) {
  PutFile(second_->data_dir() + "/codesign/ca.pem", "not a certificate");
  auto before = qx::test::Snapshot(machine_.Root());
  auto r = Install(Server(*second_));
  fs::remove_all(second_->data_dir() + "/codesign");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("codesign/ca.pem holds no PEM certificate"), std::string::npos) << r.err;
  EXPECT_EQ(qx::test::Changes(before, qx::test::Snapshot(machine_.Root())), "");
}

}  // namespace
