#include <gtest/gtest.h>

// The setup tests live beside this file; the library must link on its own.
TEST(SetupLibrary, Links) { SUCCEED(); }
