#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_env.h"

int main(int argc, char** argv) {
  relio::test::InitIsolatedEnvironment();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
