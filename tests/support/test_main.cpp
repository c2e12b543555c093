#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/kernel_objects.h>

#include "test_env.h"

int main(int argc, char** argv) {
  relio::test::InitIsolatedEnvironment();
  ::testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Peer processes the tests killed leave their objects to the next user of the prefix, which is none: the
  // test takes them away. What this process holds goes at its exit; what a peer still running holds stays,
  // and the test's runner reports it.
  platform::RemoveAbandonedObjects();
  return result;
}
