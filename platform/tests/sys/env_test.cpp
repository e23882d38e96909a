/*
 * Checks that reading an environment variable returns its bytes unchanged, an empty string when it
 * is set to empty, and nothing when it is absent; writing sets a value that reads back, and
 * refuses a name that is empty or holds '=' or a NUL.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/env.hpp"

namespace {

TEST(ReadEnv, GivesRawBytesOrNothing) {
  ASSERT_EQ(::setenv("QUANDOR_ENV_TEST", "/home/\xff\xfe caixa=1", 1), 0);
  EXPECT_EQ(platform::read_env("QUANDOR_ENV_TEST"), std::optional<std::string>("/home/\xff\xfe caixa=1"));
  ASSERT_EQ(::setenv("QUANDOR_ENV_EMPTY", "", 1), 0);
  EXPECT_EQ(platform::read_env("QUANDOR_ENV_EMPTY"), std::optional<std::string>(""));
  ::unsetenv("QUANDOR_ENV_ABSENT");
  EXPECT_EQ(platform::read_env("QUANDOR_ENV_ABSENT"), std::nullopt);
  // Matching takes the whole name, so a name that is only the start of a set variable, or one that
  // carries '=' and part of a value, finds nothing.
  EXPECT_EQ(platform::read_env("QUANDOR_ENV"), std::nullopt);  // a prefix is not a name
  EXPECT_EQ(platform::read_env("QUANDOR_ENV_TEST=/home"), std::nullopt);
  EXPECT_EQ(platform::read_env(""), std::nullopt);
}

TEST(WriteEnv, SetsTheValueOrRefusesABadName) {
  ASSERT_TRUE(platform::write_env("QUANDOR_ENV_WRITTEN", "a=b c"));
  EXPECT_EQ(platform::read_env("QUANDOR_ENV_WRITTEN"), std::optional<std::string>("a=b c"));
  EXPECT_FALSE(platform::write_env("", "x"));
  EXPECT_FALSE(platform::write_env("A=B", "x"));
  // The NUL sits inside a three-byte view; a C-string call would see only "A", so the read of "A"
  // afterwards shows that nothing was set under the cut name.
  EXPECT_FALSE(platform::write_env(std::string_view("A\0B", 3), "x"));
  EXPECT_EQ(platform::read_env("A"), std::nullopt);
  ::unsetenv("QUANDOR_ENV_WRITTEN");
}

}  // namespace
