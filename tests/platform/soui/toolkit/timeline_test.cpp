// The host's timeline: registered handlers tick every 10 ms of the clock.
#include <gtest/gtest.h>

#include <functional>

#include "host_support.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

struct Frames : ITimelineHandler {
  int frames = 0;
  std::function<void()> onFrame;
  void OnNextFrame() override {
    ++frames;
    if (onFrame) onFrame();
  }
};

TEST_F(HostTest, TimelineTicksEveryTenMilliseconds) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  SHostWnd host;
  Show(host, "<window name='a' pos='0,0' size='10,10'/>");
  Frames a, b;
  ASSERT_TRUE(host.RegisterTimelineHandler(&a));
  EXPECT_FALSE(host.RegisterTimelineHandler(&a));
  drv::Advance(40);
  EXPECT_EQ(a.frames, 4);
  // Unregistering inside a frame: this frame still runs for both, the next for neither.
  ASSERT_TRUE(host.RegisterTimelineHandler(&b));
  a.onFrame = [&] {
    host.UnregisterTimelineHandler(&a);
    host.UnregisterTimelineHandler(&b);
  };
  drv::Advance(30);
  EXPECT_EQ(a.frames, 5);
  EXPECT_EQ(b.frames, 1);
  EXPECT_FALSE(host.UnregisterTimelineHandler(&a));
}

}  // namespace
}  // namespace toolkittest
