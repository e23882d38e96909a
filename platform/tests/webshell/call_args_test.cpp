// A call's body as arguments: bytes or JSON, and JSON nested too deep is
// refused before its tree is built.
#include "platform/call_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::MAX_CALL_JSON_DEPTH;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

constexpr const char* kNotJson = "invalid arguments: the body of the call is not JSON";
constexpr const char* kTooDeep = "invalid arguments: the body of the call nests deeper than 128 levels";

struct DepthCase {
  std::string name;
  std::string body;
  const char* error;  // none: parses
};

class CallArgsDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(CallArgsDepth, RefusesOnlyWhatNestsTooDeep) {
  auto args = platform::call_args_from_body("application/json", bytes(GetParam().body));
  if (GetParam().error == nullptr) {
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(std::get<nlohmann::json>(*args), nlohmann::json::parse(GetParam().body));
  } else {
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), GetParam().error);
  }
}

std::string deep_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) {
    text += "{\"a\":";
  }
  text += "1";
  text += std::string(depth, '}');
  return text;
}

std::string wide(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    text += "[1,{\"b\":2}],";
  }
  return text + "[[[]]],{}]";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CallArgsDepth,
    ::testing::Values(DepthCase{"arrays_at_the_limit", nested(MAX_CALL_JSON_DEPTH, '[', ']'), nullptr},
                      DepthCase{"arrays_one_past", nested(MAX_CALL_JSON_DEPTH + 1, '[', ']'), kTooDeep},
                      DepthCase{"objects_at_the_limit", deep_objects(MAX_CALL_JSON_DEPTH), nullptr},
                      DepthCase{"objects_one_past", deep_objects(MAX_CALL_JSON_DEPTH + 1), kTooDeep},
                      // Unclosed and past the limit: the depth is what stops it.
                      DepthCase{"open_brackets_only", std::string(100000, '['), kTooDeep},
                      DepthCase{"open_brackets_within_the_limit", std::string(10, '['), kNotJson},
                      DepthCase{"wide_not_deep", wide(2000), nullptr},
                      DepthCase{"repeated_key_keeps_the_last", R"({"a":1,"b":[true,null,"x"],"a":{"c":2.5}})", nullptr},
                      DepthCase{"text_after_the_value", "{} {}", kNotJson},
                      DepthCase{"bad_utf8_in_a_string", "[\"\xff\"]", kNotJson},
                      DepthCase{"scalar", "\"texto\"", nullptr}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

TEST(CallArgs, BytesEmptyBodyAndContentTypes) {
  auto raw = platform::call_args_from_body(" Application/Octet-Stream ; x=y", bytes(std::string("[[[\0", 4)));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*raw), bytes(std::string("[[[\0", 4)));
  auto empty = platform::call_args_from_body("application/json", {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(std::get<nlohmann::json>(*empty).is_null());
}

}  // namespace
