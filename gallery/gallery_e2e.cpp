#include <gtest/gtest.h>
TEST(G, Placeholder) {}
