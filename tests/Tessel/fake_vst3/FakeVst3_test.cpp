// placeholder
#include <gtest/gtest.h>
TEST(FakeVst3, Builds) {}
