// A call's body as arguments: bytes or JSON, and JSON nested too deep is
// refused before its tree is built. The SIMD reader gives exactly the tree
// reader's answers, or declines.
#include "platform/call_args.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "platform/detail/call_json.hpp"

namespace {

using platform::MAX_CALL_JSON_DEPTH;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Writes depth openers, then as many closers: nested(2, '[', ']') is "[[]]", which nests two deep.
std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

constexpr const char* kNotJson = "invalid arguments: the body of the call is not JSON";
constexpr const char* kTooDeep = "invalid arguments: the body of the call nests deeper than 128 levels";

// A null error means the body must parse to the same value that nlohmann::json::parse gives.
struct DepthCase {
  std::string name;
  std::string body;
  const char* error;  // none: parses
};

class CallArgsDepth : public ::testing::TestWithParam<DepthCase> {};

// Comparing with nlohmann::json::parse means an accepted body must also follow that parser's rule
// for repeated keys, where the last one wins.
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

// deep_objects(2) is {"a":{"a":1}}: the number sits two objects deep.
std::string deep_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) {
    text += "{\"a\":";
  }
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// Each item nests three deep counting the outer list, and the tail "[[[]]]" four deep. However
// many items there are, the body stays four deep, so wide(2000) is long but shallow.
std::string wide(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    text += "[1,{\"b\":2}],";
  }
  return text + "[[[]]],{}]";
}

// 100000 open brackets give the depth error rather than the not-JSON one, while ten unclosed
// brackets, within the limit, give not-JSON. Text after the value and invalid UTF-8 in a string
// are refused as not JSON.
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

// The content type is trimmed and compared without regard to case, and its parameters are ignored;
// the bytes pass through as they are. An empty body with the JSON type gives null rather than an
// error.
TEST(CallArgs, BytesEmptyBodyAndContentTypes) {
  auto raw = platform::call_args_from_body(" Application/Octet-Stream ; x=y", bytes(std::string("[[[\0", 4)));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*raw), bytes(std::string("[[[\0", 4)));
  auto empty = platform::call_args_from_body("application/json", {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(std::get<nlohmann::json>(*empty).is_null());
}

// Each body through both readers. Where the SIMD reader answers, its value
// must be the tree reader's, type and sign of zero included, and the tree
// reader must accept the body; the shell's answer is the tree reader's.
enum class Simd { answers, may_decline };

// With answers, every supported kernel must return a value. With may_decline, a kernel may return
// none, but any value it does return must still match the tree reader's.
struct ReaderCase {
  std::string name;
  std::string body;
  Simd simd;
};

class CallJsonReaders : public ::testing::TestWithParam<ReaderCase> {};

// call_args_from_body must match the tree reader in outcome and, on failure, in error text. Long
// bodies are cut to 80 characters in the trace.
void expect_tree_reader_answer(const std::string& body) {
  SCOPED_TRACE(body.size() > 80 ? body.substr(0, 80) + "..." : body);
  const auto tree = platform::detail::call_json_by_tree_reader(bytes(body));
  auto args = platform::call_args_from_body("application/json", bytes(body));
  ASSERT_EQ(args.has_value(), tree.has_value());
  if (tree) {
    EXPECT_TRUE(platform::detail::same_json(std::get<nlohmann::json>(*args), *tree)) << tree->dump();
  } else {
    EXPECT_EQ(args.error(), tree.error());
  }
}

// simdjson picks its kernel by the processor at run time; every kernel this
// one can run must keep to the tree reader's answers.
std::vector<const simdjson::implementation*> simd_kernels() {
  std::vector<const simdjson::implementation*> kernels;
  // Only kernels the running processor supports can be made active.
  for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {
    if (kernel->supported_by_runtime_system()) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

TEST_P(CallJsonReaders, SimdReaderAnswersAsTheTreeReader) {
  const std::string& body = GetParam().body;
  // The tree reader's answer is the reference that every kernel is held to.
  const auto tree = platform::detail::call_json_by_tree_reader(bytes(body));
  // The active kernel is global, so it is saved here and put back after the loop, leaving later
  // tests with the one simdjson chose.
  const simdjson::implementation* chosen = simdjson::get_active_implementation();
  for (const simdjson::implementation* kernel : simd_kernels()) {
    SCOPED_TRACE(kernel->name());
    simdjson::get_active_implementation() = kernel;
    // Each kernel reads a fresh copy, which is checked unchanged afterwards, since the SIMD reader
    // may pad the buffer in place.
    auto held = bytes(body);
    const auto simd = platform::detail::call_json_by_simd_reader(held);
    EXPECT_EQ(held, bytes(body));
    if (GetParam().simd == Simd::answers) {
      EXPECT_TRUE(simd.has_value());
    }
    // A SIMD value for a body the tree reader refuses fails the test here.
    if (simd) {
      ASSERT_TRUE(tree.has_value()) << tree.error();
      EXPECT_TRUE(platform::detail::same_json(*simd, *tree)) << simd->dump() << " vs " << tree->dump();
    }
  }
  simdjson::get_active_implementation() = chosen;
  // Through the shell's seam, alone and with blanks around it.
  const std::string blanks(600, ' ');
  expect_tree_reader_answer(body);
  expect_tree_reader_answer(body + blanks);
  expect_tree_reader_answer(blanks + body);
}

// Characters come from a 64-character table at index (i * 37) % 64. Since 37 and 64 share no
// factor, each run of 64 characters uses every table entry once. The result is quoted, so its size
// is length + 2.
std::string big_string(std::size_t length) {
  std::string text = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    text += static_cast<char>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 37) % 64]);
  }
  return text + "\"";
}

// Even levels are arrays and odd levels are objects under key "k". Closers are prepended so they
// mirror the openers: mixed_nesting(2) is [{"k":0}].
std::string mixed_nesting(std::size_t depth) {
  std::string open;
  std::string close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "[" : "{\"k\":";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "0" + close;
}

using namespace std::string_literals;

// may_decline covers bodies the tree reader refuses, where a SIMD value would fail the test. It
// also covers valid bodies such as -0 or integers beyond 64 bits, which the SIMD reader may leave
// unanswered. huge_string_unclosed drops the closing quote, because substr keeps only the first
// 1024 * 1024 of the 1024 * 1024 + 2 characters.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CallJsonReaders,
    ::testing::Values(
        // Numbers: the tree reader makes "-0" a signed 0 and any other integer
        // without a sign an unsigned one; integers past 64 bits become floats.
        ReaderCase{"minus_zero", "-0", Simd::may_decline},
        ReaderCase{"minus_zero_in_a_list", "[1, -0 ,{\"a\":-0}]", Simd::may_decline},
        ReaderCase{"minus_zero_float", "-0.0", Simd::answers},
        ReaderCase{"minus_zero_exponent", "[-0e0,-0E+1]", Simd::answers},
        ReaderCase{"zero_and_a_minus_zero_text", R"([0,"-0"])", Simd::may_decline},
        ReaderCase{"negative_integers", "[-1,-0.5,-10]", Simd::answers},
        ReaderCase{"int64_max", "9223372036854775807", Simd::answers},
        ReaderCase{"past_int64", "9223372036854775808", Simd::answers},
        ReaderCase{"uint64_max", "18446744073709551615", Simd::answers},
        ReaderCase{"past_uint64", "18446744073709551616", Simd::may_decline},
        ReaderCase{"int64_min", "-9223372036854775808", Simd::answers},
        ReaderCase{"below_int64", "-9223372036854775809", Simd::may_decline},
        ReaderCase{"thirty_digits", "[123456789012345678901234567890,-123456789012345678901234567890]",
                   Simd::may_decline},
        ReaderCase{"overflow", "1e400", Simd::may_decline},
        ReaderCase{"negative_overflow", "[-1e400]", Simd::may_decline},
        ReaderCase{"just_past_the_largest", "1.7976931348623159e308", Simd::may_decline},
        ReaderCase{"largest", "1.7976931348623157e308", Simd::answers},
        ReaderCase{"underflow", "[1e-400,-1e-400]", Simd::may_decline},
        ReaderCase{"subnormals", "[4.9e-324,2.4703282292062328e-324,2.4703282292062327e-324]", Simd::may_decline},
        ReaderCase{"long_mantissa", "[3.14159265358979323846264338327950288,0.1e1,1E+2,1e-2]", Simd::answers},
        ReaderCase{"huge_exponent", "[1e99999999999999999999,1e-99999999999999999999]", Simd::may_decline},
        // Strings and escapes.
        ReaderCase{"lone_high_surrogate", R"("\ud800")", Simd::may_decline},
        ReaderCase{"lone_low_surrogate", R"("\udc00")", Simd::may_decline},
        ReaderCase{"surrogate_pair", R"(["\ud83d\ude00","\uDBFF\uDFFF"])", Simd::answers},
        ReaderCase{"high_surrogate_then_other", R"("\ud800\u0041")", Simd::may_decline},
        ReaderCase{"escapes", R"(["\"\\\/\b\f\n\r\t","\u00e9\u20AC"])", Simd::answers},
        ReaderCase{"bad_escapes", R"(["\x","\'"])", Simd::may_decline},
        ReaderCase{"utf8", "\"a\xc3\xa7\xc3\xa3o \xe2\x82\xac \xf0\x9d\x84\x9e\"", Simd::answers},
        ReaderCase{"nul_escaped", R"({"a\u0000b":"\u0000"})", Simd::answers},
        ReaderCase{"nul_raw", "[\"a\0b\"]"s, Simd::may_decline},
        ReaderCase{"control_raw", "\"a\x01\"", Simd::may_decline}, ReaderCase{"tab_raw", "\"a\tb\"", Simd::may_decline},
        ReaderCase{"newline_raw", "\"a\nb\"", Simd::may_decline}, ReaderCase{"delete_raw", "\"a\x7f\"", Simd::answers},
        // Bytes that are not UTF-8, in strings and between values.
        ReaderCase{"invalid_byte", "\"\xff\"", Simd::may_decline},
        ReaderCase{"overlong_nul", "\"\xc0\x80\"", Simd::may_decline},
        ReaderCase{"encoded_surrogate", "\"\xed\xa0\x80\"", Simd::may_decline},
        ReaderCase{"past_u10ffff", "\"\xf4\x90\x80\x80\"", Simd::may_decline},
        ReaderCase{"truncated_sequence", "\"\xe2\x82\"", Simd::may_decline},
        ReaderCase{"invalid_byte_between_values", "[1,\xff]", Simd::may_decline},
        // Around the value: a byte order mark, blanks, what follows.
        ReaderCase{"byte_order_mark", "\xef\xbb\xbf[1]", Simd::may_decline},
        ReaderCase{"byte_order_mark_alone", "\xef\xbb\xbf", Simd::may_decline},
        ReaderCase{"half_a_byte_order_mark", "\xef\xbb[1]", Simd::may_decline},
        ReaderCase{"json_blanks", " \t\n\r[1 ,\t2\r\n]\n ", Simd::answers},
        ReaderCase{"form_feed", "\f[1]", Simd::may_decline}, ReaderCase{"vertical_tab", "[1,\v2]", Simd::may_decline},
        ReaderCase{"no_break_space", "\xc2\xa0[1]", Simd::may_decline},
        ReaderCase{"blanks_only", " \n", Simd::may_decline},
        ReaderCase{"value_after_the_value", "[1] 2", Simd::may_decline},
        ReaderCase{"letter_after_the_value", "{}x", Simd::may_decline},
        // The tree reader takes a NUL byte as the end of the text.
        ReaderCase{"nul_after_the_value", "[1]\0"s, Simd::may_decline},
        ReaderCase{"nul_then_garbage", "{\"a\":1}\0garbage"s, Simd::may_decline},
        ReaderCase{"nul_inside_a_list", "[1,\0"s, Simd::may_decline},
        // Grammar.
        ReaderCase{"trailing_comma", "[1,]", Simd::may_decline}, ReaderCase{"leading_zero", "01", Simd::may_decline},
        ReaderCase{"bare_dot", "[1.]", Simd::may_decline}, ReaderCase{"short_literal", "[tru]", Simd::may_decline},
        ReaderCase{"number_key", "{1:2}", Simd::may_decline},
        ReaderCase{"literals", "[true,false,null]", Simd::answers},
        // Repeated keys: the last one wins, containers included.
        ReaderCase{"repeated_key", R"({"a":1,"a":2})", Simd::answers},
        ReaderCase{"repeated_key_container", R"({"a":[1,{"b":2}],"b":0,"a":{"c":[]}})", Simd::answers},
        ReaderCase{"repeated_key_nested", R"({"x":{"a":1,"a":[2]},"x":{"a":{"a":3,"a":4}}})", Simd::answers},
        ReaderCase{"empty_containers", R"([{},[],{"a":{}},[[]]])", Simd::answers},
        ReaderCase{"empty_object", "{}", Simd::answers}, ReaderCase{"empty_array", "[]", Simd::answers},
        // Depth, at the limit and past it.
        ReaderCase{"arrays_at_the_limit", nested(MAX_CALL_JSON_DEPTH, '[', ']'), Simd::answers},
        ReaderCase{"arrays_one_past", nested(MAX_CALL_JSON_DEPTH + 1, '[', ']'), Simd::may_decline},
        ReaderCase{"arrays_two_past", nested(MAX_CALL_JSON_DEPTH + 2, '[', ']'), Simd::may_decline},
        ReaderCase{"objects_at_the_limit", deep_objects(MAX_CALL_JSON_DEPTH), Simd::answers},
        ReaderCase{"objects_one_past", deep_objects(MAX_CALL_JSON_DEPTH + 1), Simd::may_decline},
        ReaderCase{"mixed_at_the_limit", mixed_nesting(MAX_CALL_JSON_DEPTH), Simd::answers},
        ReaderCase{"mixed_one_past", mixed_nesting(MAX_CALL_JSON_DEPTH + 1), Simd::may_decline},
        ReaderCase{"open_brackets", std::string(100000, '['), Simd::may_decline},
        ReaderCase{"too_deep_and_broken", nested(MAX_CALL_JSON_DEPTH + 1, '[', ']') + "x", Simd::may_decline},
        // Large.
        ReaderCase{"huge_string", "{\"dados\":" + big_string(3 * 1024 * 1024) + "}", Simd::answers},
        ReaderCase{"huge_string_with_escapes", "[\"" + std::string(200000, 'a') + "\\n\\u00e9\\ud83d\\ude00\"]",
                   Simd::answers},
        ReaderCase{"huge_string_unclosed", big_string(1024 * 1024).substr(0, 1024 * 1024), Simd::may_decline},
        ReaderCase{"wide", wide(2000), Simd::answers}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// The SIMD reader pads the body in place when it has room, and leaves the
// body's bytes as they were either way.
TEST(CallJsonReaders, PadsInPlaceAndKeepsTheBody) {
  const std::string text = R"({"dados":"QUJD"})";
  std::vector<std::uint8_t> roomy = bytes(text);
  // reserve leaves room past the body's size without changing its elements, so in-place padding is
  // possible. The unchanged data pointer shows that no reallocation happened.
  roomy.reserve(text.size() + 1024);
  const std::uint8_t* where = roomy.data();
  ASSERT_TRUE(platform::detail::call_json_by_simd_reader(roomy).has_value());
  EXPECT_EQ(roomy.data(), where);
  // Vector equality compares size and elements only, so padding written past the size does not
  // show.
  EXPECT_EQ(roomy, bytes(text));

  std::vector<std::uint8_t> tight = bytes(text);
  // shrink_to_fit is only a request, so the tight case may or may not lack room. Either way the
  // read must succeed and keep the bytes.
  tight.shrink_to_fit();
  ASSERT_TRUE(platform::detail::call_json_by_simd_reader(tight).has_value());
  EXPECT_EQ(tight, bytes(text));
}

}  // namespace
