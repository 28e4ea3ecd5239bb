#include "RequestSign.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <thread>

#include "ProductConfig.h"
#include "ServiceSettings.h"
#include "disk_support.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

const char kSignKey[] = "Sk28abcdefghijklmnopqrstuvwx";
const char kAppKey[] = "Ak32abcdefghijklmnopqrstuvwxyz01";

// service.ini with the two keys, through the profile calls as any writer would.
void WriteKeys(const wchar_t* signKey = L"Sk28abcdefghijklmnopqrstuvwx",
               const wchar_t* appKey = L"Ak32abcdefghijklmnopqrstuvwxyz01") {
  CreateDirectoryW(GetDataFolder().c_str(), nullptr);
  ASSERT_TRUE(WritePrivateProfileStringW(L"Keys", L"sign_key", signKey, GetServiceIniPath().c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Keys", L"app_key", appKey, GetServiceIniPath().c_str()));
  ServiceSettings::Reset();
}

// Python's MD5 of the bytes, upper case: a view of the digest independent of ours.
std::string PythonMd5(const std::string& bytes) {
  auto r = qx::test::RunProgram(
      "/usr/bin/python3", {"-c", "import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper())"},
      {}, bytes);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.substr(0, 32);
}

class Signing : public ::testing::Test {
 protected:
  void SetUp() override { WriteKeys(); }
  void TearDown() override { ServiceSettings::Reset(); }
  qx::test::TempMachine machine_;
};

TEST_F(Signing, ComputeSignDigestsTheCompactJsonAndTheKey) {
  struct Case {
    const char* what;
    SignParams params;
    std::string canonical;
  } cases[] = {
      {"empty map: no braces", {}, ""},
      {"key order", {{"theme", "default"}, {"dev", "soui"}}, R"({"dev":"soui","theme":"default"})"},
      {"a prefix sorts first", {{"ab", "2"}, {"a", "1"}}, R"({"a":"1","ab":"2"})"},
      {"quote and backslash escaped", {{"q", "a\"b\\c"}}, R"({"q":"a\"b\\c"})"},
      // The digest reads the machine's OEM page (936): 中 is D6 D0 there.
      {"slash and Chinese raw, in OEM bytes", {{"p", "a/b 中"}}, "{\"p\":\"a/b \xD6\xD0\"}"},
      {"named controls", {{"c", "\t\n"}}, R"({"c":"\t\n"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ComputeSign(c.params), PythonMd5(c.canonical + kSignKey));
  }
}

TEST_F(Signing, SignRequestParamsAddsFourFieldsToACopy) {
  SignParams caller = {{"dev", "soui"}, {"theme", "default"}, {"m_id", "mine"}};
  SignParams s = SignRequestParams(caller);
  EXPECT_EQ(caller.at("m_id"), "mine");  // the caller's map is left alone
  ASSERT_EQ(s.size(), 6u);
  std::wstring code = GetMachineCode();
  EXPECT_EQ(s.at("m_id"), std::string(code.begin(), code.end()));
  EXPECT_EQ(s.at("version_information"), "119350001");
  EXPECT_TRUE(std::regex_match(s.at("nonce_str"), std::regex("[A-Za-z0-9]{32}")));
  EXPECT_TRUE(std::regex_match(s.at("sign"), std::regex("[0-9A-F]{32}")));
  std::string canonical = R"({"dev":"soui","m_id":")" + s.at("m_id") + R"(","nonce_str":")" + s.at("nonce_str") +
                          R"(","theme":"default","version_information":"119350001"})";
  EXPECT_EQ(s.at("sign"), PythonMd5(canonical + kSignKey));
  EXPECT_EQ(BuildQueryString(s), "dev=soui&m_id=" + s.at("m_id") + "&nonce_str=" + s.at("nonce_str") +
                                     "&sign=" + s.at("sign") + "&theme=default&version_information=119350001");

  SignParams again = SignRequestParams(caller);
  EXPECT_NE(again.at("nonce_str"), s.at("nonce_str"));
  EXPECT_NE(again.at("sign"), s.at("sign"));
}

TEST_F(Signing, TheChannelComesFromConfigIni) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"sid", L"042", GetConfigIniPath().c_str()));
  EXPECT_EQ(BLLWin::GetChannelId(), L"042");
  EXPECT_EQ(SignRequestParams({}).at("version_information"), "119350042");
}

TEST_F(Signing, QueryTextIsRawWhereTheDigestEscapes) {
  SignParams p = {{"q", "a\"b\\c&d"}};
  EXPECT_EQ(BuildQueryString(p), "q=a\"b\\c&d");
  EXPECT_EQ(BuildQueryString({}), "");
  EXPECT_EQ(BuildQueryString({{"k", "v"}}), "k=v");
}

TEST_F(Signing, AppKeySignatureJoinsPairsAndTheKey) {
  EXPECT_EQ(ComputeSignWithAppKey({}), PythonMd5(std::string("&key=") + kAppKey));
  SignParams p = {{"m_id", "x"}, {"a", "1"}};
  EXPECT_EQ(ComputeSignWithAppKey(p), PythonMd5(std::string("a=1&m_id=x&key=") + kAppKey));
  EXPECT_EQ(p.size(), 2u);
}

TEST_F(Signing, EightThreadsSignWithoutMixingTheirMaps) {
  std::vector<std::thread> threads;
  std::vector<SignParams> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i, &results] {
      for (int n = 0; n < 20; ++n) results[i] = SignRequestParams({{"who", std::to_string(i)}});
    });
  for (auto& t : threads) t.join();
  std::set<std::string> nonces;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].at("who"), std::to_string(i));
    SignParams unsignedCopy = results[i];
    std::string sign = unsignedCopy.at("sign");
    unsignedCopy.erase("sign");
    EXPECT_EQ(sign, ComputeSign(unsignedCopy));
    nonces.insert(results[i].at("nonce_str"));
  }
  EXPECT_EQ(nonces.size(), 8u);
}

TEST(ServiceSettings, MalformedOrMissingKeysReadAsEmpty) {
  qx::test::TempMachine m;
  struct Case {
    const char* what;
    const wchar_t* sign;
    const wchar_t* app;
    bool signKept, appKept;
  } cases[] = {
      {"right lengths", L"Sk28abcdefghijklmnopqrstuvwx", L"Ak32abcdefghijklmnopqrstuvwxyz01", true, true},
      {"one short", L"Sk28abcdefghijklmnopqrstuvw", L"Ak32abcdefghijklmnopqrstuvwxyz0", false, false},
      {"a dash", L"Sk28abcdefghijklmnopqrstuv-x", L"Ak32abcdefghijklmnopqrstuvwxyz-1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteKeys(c.sign, c.app);
    EXPECT_EQ(!ServiceSettings::Load().sign_key.empty(), c.signKept);
    EXPECT_EQ(!ServiceSettings::Load().app_key.empty(), c.appKept);
  }
  DeleteFileW(GetServiceIniPath().c_str());
  ServiceSettings::Reset();
  EXPECT_EQ(ComputeSign({{"a", "b"}}), "");
  EXPECT_EQ(ComputeSignWithAppKey({}), "");
  ServiceSettings::Reset();
}

TEST(ServiceSettings, BasesMustBeHttpsEndingInASlash) {
  qx::test::TempMachine m;
  CreateDirectoryW(GetDataFolder().c_str(), nullptr);
  std::wstring ini = GetServiceIniPath();
  WritePrivateProfileStringW(L"Service", L"api_base", L"https://127.0.0.1:9/", ini.c_str());
  WritePrivateProfileStringW(L"Service", L"log_base", L"http://127.0.0.1:9/", ini.c_str());
  WritePrivateProfileStringW(L"Service", L"crash_base", L"https://127.0.0.1:9", ini.c_str());
  ServiceSettings s = ServiceSettings::Read();
  EXPECT_EQ(s.api_base, "https://127.0.0.1:9/");
  EXPECT_EQ(s.log_base, "");
  EXPECT_EQ(s.crash_base, "");
}

TEST(ServiceSettings, StallSecondsDefaultsToSixtyAndRefusesNoneOrLess) {
  qx::test::TempMachine m;
  CreateDirectoryW(GetDataFolder().c_str(), nullptr);
  std::wstring ini = GetServiceIniPath();
  EXPECT_EQ(ServiceSettings::Read().stall_seconds, 60);
  for (auto [text, seconds] : {std::pair{L"2", 2}, {L"0", 60}, {L"-5", 60}}) {
    WritePrivateProfileStringW(L"Download", L"stall_seconds", text, ini.c_str());
    EXPECT_EQ(ServiceSettings::Read().stall_seconds, seconds);
  }
}

TEST(MachineCode, IsFourGroupsOfTheSaltedDigestOfProcessorAndDisk) {
  qx::test::TempMachine m(qx::machine::Json::parse(R"({"processor": {"cpuid": {"0x1": [591594, 0, 0, 3219913727]}}})"));
  disktest::ChangeDisk(0, [](qx::disks::Disk& d) { d.serial = " QX-SERIAL-0 "; });
  std::wstring hardware = ReadMachineHardwareText();
  EXPECT_EQ(hardware, L"BFEBFBFF000906EAQX-SERIAL-0");
  std::string expected = PythonMd5("qxRnBFEBFBFF000906EAQX-SERIAL-0wv35");
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::wstring code = MachineCodeOf(hardware);
  EXPECT_EQ(code, std::wstring(expected.begin(), expected.begin() + 8) + L"-" +
                      std::wstring(expected.begin() + 8, expected.begin() + 16) + L"-" +
                      std::wstring(expected.begin() + 16, expected.begin() + 24) + L"-" +
                      std::wstring(expected.begin() + 24, expected.end()));
  std::wstring first = GetMachineCode();
  EXPECT_TRUE(std::regex_match(first, std::wregex(L"[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}")));
  EXPECT_EQ(GetMachineCode(), first);
}

TEST(MachineCode, WithoutTheSystemDiskTheNextDiskAnswersAndWithoutAnyTheProcessorAlone) {
  qx::test::TempMachine m(qx::machine::Json::parse(R"({"processor": {"cpuid": {"0x1": [1, 0, 0, 2]}}})"));
  disktest::AddDisk(8 << 20);
  disktest::ChangeDisk(1, [](qx::disks::Disk& d) { d.serial = "SECOND"; });
  disktest::ChangeDisk(0, [](qx::disks::Disk& d) { d.serial = "FIRST"; });
  EXPECT_EQ(ReadMachineHardwareText(), L"0000000200000001FIRST");
  m.Set("faults", qx::machine::Json::parse(R"([{"disk": 0, "open_busy": 100000}])"));
  EXPECT_EQ(ReadMachineHardwareText(), L"0000000200000001SECOND");
  m.Set("faults", qx::machine::Json::parse(R"([{"disk": 0, "open_busy": 100000}, {"disk": 1, "open_busy": 100000}])"));
  EXPECT_EQ(ReadMachineHardwareText(), L"0000000200000001");
}

}  // namespace
