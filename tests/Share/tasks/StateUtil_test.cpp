#include "StateUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(StateUtil, BitsAddRemoveAndTest) {
  CStateUtil s;
  EXPECT_EQ(s.GetState(), 0);
  EXPECT_TRUE(s.TestState(0));
  EXPECT_EQ(s.AddState(1), 1);
  EXPECT_EQ(s.AddState(4), 5);
  EXPECT_TRUE(s.TestState(5));
  EXPECT_FALSE(s.TestState(3));
  EXPECT_EQ(s.RemoveState(4), 1);
  EXPECT_EQ(s.RemoveState(1), 0);
}

TEST(StateUtil, SetStateAnswersTheObjectAndCopiesCarryTheState) {
  CStateUtil s;
  EXPECT_EQ(&s.SetState(6), &s);
  CStateUtil copy(s);
  EXPECT_EQ(copy.GetState(), 6);
  copy.RemoveState(2);
  EXPECT_EQ(s.GetState(), 6);
}

}  // namespace
