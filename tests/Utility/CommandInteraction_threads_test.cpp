#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CommandInteraction.h"
#include "child_pattern.h"

namespace {

using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;
using qx::test::ChildPattern;

// 20 channels on 4 interactors: started, fed and read from different threads at once, then the
// interactors are destroyed together.
TEST(CommandThreads, TwentyChannelsOnFourInteractors) {
  constexpr int kInteractors = 4, kChannels = 20, kLines = 3;
  std::vector<std::unique_ptr<CommandInteractor>> interactors;
  for (int i = 0; i < kInteractors; ++i) interactors.push_back(std::make_unique<CommandInteractor>());
  std::vector<std::thread> users;
  for (int c = 0; c < kChannels; ++c) {
    users.emplace_back([&, c] {
      size_t bytes = 3000 + 700 * static_cast<size_t>(c);
      CommandChannel* ch = interactors[c % kInteractors]->RunW(
          L"qx-testchild --echo-stdin --bytes " + std::to_wstring(bytes) + L" --exit " + std::to_wstring(c));
      ASSERT_NE(ch, nullptr);
      std::thread writer([ch] {
        for (int k = 0; k < kLines; ++k) EXPECT_TRUE(ch->WriteInput("line " + std::to_string(k), INFINITE));
        EXPECT_TRUE(ch->WriteInput(std::wstring(), INFINITE));
      });
      std::string out;
      while (!ch->HasExited()) {
        ch->WaitForOutput(INFINITE);
        out += ch->ReadOutput();
      }
      out += ch->ReadOutput();
      writer.join();
      std::string expected = ChildPattern(bytes);
      for (int k = 0; k < kLines; ++k) expected += "line " + std::to_string(k) + "\r\n";
      EXPECT_EQ(out, expected + "\r\n") << "channel " << c;
      EXPECT_EQ(ch->GetExitCode(), static_cast<DWORD>(c));
    });
  }
  for (auto& t : users) t.join();
  std::vector<std::thread> enders;
  for (auto& ci : interactors) enders.emplace_back([&ci] { ci.reset(); });
  for (auto& t : enders) t.join();
}

}  // namespace
