// The boot menu manager over the machine's bcdedit: the display order and descriptions read from
// the tool's output, and the dialog's list, delete button, confirmation and refreshes.
#include "BcdMenuDlg.h"

#include "CommandInteraction.h"
#include "main_support.h"
#include "qx/environment.h"
#include "qx/toolsinstall.h"
#include "test_paths.h"
#include "uikit/SComboBoxEx.h"

namespace maintest {
namespace {

using Json = qx::machine::Json;

class BcdMenuTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    std::string error;
    ASSERT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
  }
  // A new loader entry, added last to the display order; its identifier.
  static std::string AddEntry(const std::string& description) {
    std::string created = Bcdedit("/create /d \"" + description + "\" /application osloader");
    const size_t open = created.find('{'), close = created.find('}');
    EXPECT_NE(close, std::string::npos) << created;
    std::string id = created.substr(open, close - open + 1);
    Bcdedit("/displayorder " + id + " /addlast");
    return id;
  }
  static std::string Bcdedit(const std::string& args) {
    command_interaction::CommandInteractor interactor;
    command_interaction::CommandChannel* tool = interactor.RunA("C:\\Windows\\System32\\bcdedit.exe " + args);
    if (!tool) return "";
    tool->WaitForExit(INFINITE);
    return tool->ReadOutput();
  }
  void Faults(Json rules) { machine_.Set("faults", std::move(rules)); }
  // The tool's output comes in pieces of 64 bytes 20 ms apart.
  void SlowTool() { Faults(Json::array({{{"tool", "bcdedit"}, {"chunk", 64}, {"chunk_ms", 20}}})); }

  static SComboBoxEx* Combo() { return sobj_cast<SComboBoxEx>(W(L"cbx_bcdmenu_select_system")); }
  static std::vector<std::wstring> Items() {
    std::vector<std::wstring> items;
    for (int i = 0; i < Combo()->GetCount(); ++i) items.push_back(Combo()->GetLBText(i).c_str());
    return items;
  }
  static bool Filled(size_t n) {
    return drv::WaitFor([n] { return Combo() && Items().size() == n && Combo()->GetCurSel() == 0; }, kStateWaitMs);
  }
  static bool DeleteEnabled() { return !W(L"btn_confirm")->IsDisabled(TRUE); }
};

TEST_F(BcdMenuTest, TheDisplayOrderIsReadFromItsLineToTheFirstUnindentedOne) {
  const char* const head = "Windows Boot Manager\r\n--------------------\r\nidentifier              {bootmgr}\r\n";
  struct Case {
    const char* what;
    std::string order;
    std::vector<std::string> ids;
  } const cases[] = {
      {"three",
       "displayorder            {current}\r\n                        {a-1}\r\n                        {b-2}\r\n"
       "timeout                 30\r\n",
       {"{current}", "{a-1}", "{b-2}"}},
      {"a tab ends it", "displayorder            {current}\r\n\t{a-1}\r\n", {"{current}"}},
      {"a letter ends it", "displayorder            {current}\r\nx                       {a-1}\r\n", {"{current}"}},
      {"none", "timeout                 30\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Faults(Json::array({{{"tool", "bcdedit"}, {"output", head + c.order}}}));
    EXPECT_EQ(GetBcdDisplayOrder(), c.ids);
  }
}

TEST_F(BcdMenuTest, TheDescriptionIsTheLastDescriptionLinesValueColumn) {
  struct Case {
    const char* output;
    const char* description;
  } const cases[] = {
      {"identifier              {a-1}\r\ndescription             Windows 10\r\n", "Windows 10"},
      {"description             one\r\ndescription             two\r\n", "two"},
      {"description\r\n", ""},
      {"identifier              {a-1}\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Faults(Json::array({{{"tool", "bcdedit"}, {"args", "/enum"}, {"output", c.output}}}));
    EXPECT_EQ(GetBcdDescription("{a-1}"), c.description);
  }
}

// Output that arrives in small pieces with pauses between them loses no entry.
TEST_F(BcdMenuTest, SlowOutputInPiecesGivesEveryEntry) {
  Faults(Json::array({{{"tool", "bcdedit"},
                       {"output",
                        "identifier              {bootmgr}\r\ndisplayorder            {current}\r\n"
                        "                        {a-1}\r\n                        {b-2}\r\n"},
                       {"chunk", 7},
                       {"chunk_ms", 40}}}));
  EXPECT_EQ(GetBcdDisplayOrder(), (std::vector<std::string>{"{current}", "{a-1}", "{b-2}"}));
}

// The running system's entry is marked and cannot be deleted; in the confirmation only "确定"
// (end code 2) deletes; every answer refreshes the list.
TEST_F(BcdMenuTest, OnlyTheConfirmationsLeftButtonDeletesAndEachAnswerRefreshes) {
  const std::string a = AddEntry("PE one");
  AddEntry("PE two");
  std::vector<std::wstring> confirmations;
  auto answer = [&](const wchar_t* button) {
    drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[&, button] {
                   confirmations.push_back(Text(W(L"text_content")) + L"|" + Text(W(L"btn_cancel")) + L"|" +
                                           Text(W(L"btn_confirm")));
                   EXPECT_TRUE(drv::Click(button));
                 }});
  };
  auto deleteSecond = [&](const wchar_t* button) {
    return [&, button] {
      ASSERT_TRUE(Filled(Items().size() ? Items().size() : 3));
      Combo()->SetCurSel(1);
      drv::PumpUntilIdle();
      EXPECT_TRUE(DeleteEnabled());
      answer(button);
      EXPECT_TRUE(drv::Click(L"btn_confirm"));
      drv::PumpUntilIdle();
    };
  };
  std::vector<std::vector<std::wstring>> lists;
  auto note = [&](size_t n) {
    return [&, n] {
      ASSERT_TRUE(Filled(n));
      lists.push_back(Items());
      EXPECT_FALSE(DeleteEnabled()) << "the first item, the system in use, is selected again";
    };
  };
  drv::OnModal(L"LAYOUT:XML_DLG_BCD_MENU",
               {note(3), deleteSecond(L"btn_confirm"), note(3), deleteSecond(L"btn_close"), note(3),
                deleteSecond(L"btn_cancel"), note(2), [] { EXPECT_TRUE(drv::Click(L"btn_cancel")); }});
  BcdMenuDlg dlg;
  EXPECT_EQ(dlg.DoModal(nullptr), 2);
  ASSERT_EQ(lists.size(), 4u);
  const std::vector<std::wstring> all{L"Windows 10(正在使用,不可删除)", L"PE one", L"PE two"};
  EXPECT_EQ(lists[0], all);
  EXPECT_EQ(lists[2], all);
  EXPECT_EQ(lists[3], (std::vector<std::wstring>{L"Windows 10(正在使用,不可删除)", L"PE two"}));
  EXPECT_EQ(confirmations, std::vector<std::wstring>(3, L"确定删除PE one开机启动菜单吗?\n|确定|取消"));
  EXPECT_EQ(Bcdedit("/enum all").find(a), std::string::npos);
}

// A refresh asked for while one runs changes nothing: the list is filled once.
TEST_F(BcdMenuTest, ARefreshWhileOneRunsIsIgnored) {
  AddEntry("PE one");
  SlowTool();
  BcdMenuDlg dlg;
  std::vector<std::wstring> items;
  drv::OnModal(L"LAYOUT:XML_DLG_BCD_MENU", {[&] {
                 dlg.UpdateItems();
                 ASSERT_TRUE(Filled(2));
                 drv::Advance(500);
                 items = Items();
                 EXPECT_TRUE(drv::Click(L"btn_close"));
               }});
  EXPECT_EQ(dlg.DoModal(nullptr), 8);
  EXPECT_EQ(items, (std::vector<std::wstring>{L"Windows 10(正在使用,不可删除)", L"PE one"}));
}

// Closed while the tool still runs: nothing is delivered and the dialog goes without a hang.
TEST_F(BcdMenuTest, ClosingDuringARefreshDeliversNothing) {
  AddEntry("PE one");
  SlowTool();
  int count = -1;
  {
    BcdMenuDlg dlg;
    drv::OnModal(L"LAYOUT:XML_DLG_BCD_MENU", {[&] {
                   count = Combo()->GetCount();
                   EXPECT_TRUE(drv::Click(L"btn_close"));
                 }});
    EXPECT_EQ(dlg.DoModal(nullptr), 8);
  }
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace maintest
