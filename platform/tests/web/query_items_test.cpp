// Query pairs by the application/x-www-form-urlencoded rules, from a query
// text and from a parsed address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url.hpp"

namespace {

using platform::QueryPair;
using Pairs = std::vector<QueryPair>;

// The expected pairs are keys and values after decoding, compared in order, repeats included.
struct QueryCase {
  const char* name;
  const char* address;  // parsed, then its pairs taken
  Pairs expected;
};

class QueryItems : public testing::TestWithParam<QueryCase> {};

// Parsing first means the pairs come from the query as the parser leaves it. So a raw space is
// percent-encoded and then decoded back, and the fragment is never read.
TEST_P(QueryItems, DecodedInOrder) {
  const auto& c = GetParam();
  auto url = platform::url_from_text(c.address);
  ASSERT_TRUE(url.has_value()) << c.address;
  EXPECT_EQ(platform::url_query_items(*url), c.expected);
}

// The rows follow the form-urlencoded rules: split on &, drop empty pieces, and split each piece
// at its first = (a==b=c gives key a and value =b=c). Then + turns into a space before
// percent-decoding, so %2B stays +; malformed escapes are kept and invalid UTF-8 becomes U+FFFD.
const QueryCase kQueryCases[] = {
    {"PlainPairs", "https://h.test/p?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
    {"PercentEncodedKeyAndValue", "https://h.test/?k%C3%A9y=v%C3%A1lue%26more", {{"k\xC3\xA9y", "v\xC3\xA1lue&more"}}},
    {"PlusIsBlank", "https://h.test/?a+b=c+d", {{"a b", "c d"}}},
    {"EncodedPlusStaysPlus", "https://h.test/?%2B=%2b", {{"+", "+"}}},
    {"EmptyPiecesSkipped", "https://h.test/?&&a=1&&b=&", {{"a", "1"}, {"b", ""}}},
    {"MissingEqualsGivesEmptyValue", "https://h.test/?flag&x", {{"flag", ""}, {"x", ""}}},
    {"SplitAtFirstEquals", "https://h.test/?a==b=c&=v", {{"a", "=b=c"}, {"", "v"}}},
    {"InvalidUtf8Replaced",
     "https://h.test/?x=%FF%FE&y=%E2%82&z=%C3",
     {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"y", "\xEF\xBF\xBD"}, {"z", "\xEF\xBF\xBD"}}},
    {"MalformedEscapesKept", "https://h.test/?bad=%zz%4&%=1", {{"bad", "%zz%4"}, {"%", "1"}}},
    {"RawSpaceEncodedThenDecoded", "https://h.test/?q=a b", {{"q", "a b"}}},
    {"PairOnlyInFragment", "https://h.test/p#abrir_fora=1", {}},
    {"FragmentNotPartOfQuery", "https://h.test/p?x=1#abrir_fora=1", {{"x", "1"}}},
    {"EmptyQuery", "https://h.test/p?", {}},
    {"RepeatedKeysKeepOrder", "https://h.test/?abrir_fora=0&abrir_fora=1", {{"abrir_fora", "0"}, {"abrir_fora", "1"}}},
    {"RepeatedIrKeys", "vorlix-quandor://abrir?ir=/app/a&ir=/app/b", {{"ir", "/app/a"}, {"ir", "/app/b"}}},
    {"EncodedSlashesDecoded", "vorlix-quandor://abrir?ir=%2F%2Fevil.example", {{"ir", "//evil.example"}}},
    {"EncodedHashInValue", "https://h.test/?a=%23b", {{"a", "#b"}}},
    {"OneWithTrailingBlank", "https://h.test/?abrir_fora=1+", {{"abrir_fora", "1 "}}},
    {"OpaquePathQuery", "mailto:x@y.test?subject=Ol%C3%A1+mundo", {{"subject", "Ol\xC3\xA1 mundo"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, QueryItems, testing::ValuesIn(kQueryCases),
                         [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(FormUrlencoded, ParsesRawBytes) {
  // Raw bytes that a parsed address would have escaped are still decoded.
  EXPECT_EQ(platform::form_urlencoded_parse("a=\xC3\xA9&b=\xFF"), (Pairs{{"a", "\xC3\xA9"}, {"b", "\xEF\xBF\xBD"}}));
  // Empty input and a lone & give no pairs. A lone = is a non-empty piece, so it gives one pair
  // with an empty key and an empty value.
  EXPECT_EQ(platform::form_urlencoded_parse(""), Pairs{});
  EXPECT_EQ(platform::form_urlencoded_parse("&"), Pairs{});
  EXPECT_EQ(platform::form_urlencoded_parse("="), (Pairs{{"", ""}}));
}

// With only href set, to an address that has no ?, no pairs come back.
TEST(QueryItemsOf, AddressWithoutQuery) {
  platform::ParsedUrl url;
  url.href = "https://h.test/";
  EXPECT_TRUE(platform::url_query_items(url).empty());
}

}  // namespace
