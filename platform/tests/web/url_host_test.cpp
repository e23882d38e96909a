// The host parser: domains through IDNA, IPv4 number forms, IPv6, opaque hosts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../web/url_record.hpp"

namespace {

// opaque selects the opaque-host path, which keeps the text instead of running IDNA and number
// parsing; expected is the serialized host.
struct HostCase {
  const char* name;
  const char* input;
  bool opaque;
  std::optional<std::string> expected;  // none: refused
};

class HostParser : public testing::TestWithParam<HostCase> {};

// parse_host returns the serialized host or no value, so refusal and result are compared in one
// step.
TEST_P(HostParser, SerializesOrRefuses) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::detail::parse_host(c.input, c.opaque), c.expected) << c.input;
}

// Domains go through IDNA with hyphen checks off, while out-of-context joiners, leading combining
// marks and mixed direction are refused. The IPv4 rows trace number parsing: in 0xC0.0250.0.1,
// 0xC0 is 192 and octal 0250 is 168, and 3232235521 is 192 × 2^24 + 168 × 2^16 + 1. In 1.65536 the
// last part fills the remaining three bytes as 1.0.0, and 4294967296 is 2^32, one past the largest
// address. 09 reads as octal, where 9 is no digit. IPv6 output compresses the longest zero run,
// the first of equal runs and never a lone zero.
const HostCase kHostCases[] = {
    {"AsciiLowerCased", "ExAmPle.COM", false, "example.com"},
    {"EmptyLabelsKept", "a..b.", false, "a..b."},
    {"SharpSKeptNonTransitional", "fa\xC3\x9F.ExAmPlE", false, "xn--fa-hia.example"},
    {"SymbolAllowedByUts46", "\xE2\x98\x83.net", false, "xn--n3h.net"},
    {"EmojiAllowedByUts46", "\xF0\x9F\x92\xA9.test", false, "xn--ls8h.test"},
    {"PercentEncodedUtf8", "%E2%98%83", false, "xn--n3h"},
    {"FullwidthMapped", "\xEF\xBC\xA7\xEF\xBD\x8F.com", false, "go.com"},
    {"IdeographicFullStop",
     "www.foo\xE3\x80\x82"
     "bar.com",
     false, "www.foo.bar.com"},
    {"SoftHyphenIgnored",
     "a\xC2\xAD"
     "b",
     false, "ab"},
    {"OnlyIgnoredRefused", "\xC2\xAD", false, std::nullopt},
    {"MappedToPercentRefused", "\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com", false, std::nullopt},
    {"InvalidUtf8Refused", "%FF.test", false, std::nullopt},
    {"ValidALabelKept", "xn--N3H.net", false, "xn--n3h.net"},
    {"EmptyALabelRefused", "xn--", false, std::nullopt},
    {"AsciiOnlyALabelRefused", "xn--abc-", false, std::nullopt},
    {"BadPunycodeRefused", "xn--a.test", false, std::nullopt},
    {"ALabelLowerCased", "XN--A-0FA.test", false, "xn--a-0fa.test"},
    {"ALabelOfMappedTextRefused", "xn--7ba.test", false, std::nullopt},
    {"JoinerWithoutContextRefused",
     "a\xE2\x80\x8D"
     "b.test",
     false, std::nullopt},
    {"LeadingCombiningMarkRefused",
     "\xCC\x80"
     "a.test",
     false, std::nullopt},
    {"RightToLeftLabel", "\xD7\x90\xD7\x91.test", false, "xn--4dbc.test"},
    {"MixedDirectionLabelRefused",
     "\xD7\x90"
     "a.test",
     false, std::nullopt},
    {"LeadingHyphenAllowed", "-\xC3\xA4.test", false, "xn----0fa.test"},
    {"TrailingHyphenAllowed", "\xC3\xA4-.test", false, "xn----zfa.test"},
    {"HyphensInThirdAndFourthAllowed", "ab--\xC3\xA4.test", false, "xn--ab---ooa.test"},
    {"AsciiHyphensUntouched", "-a--b-.test", false, "-a--b-.test"},
    {"ForbiddenCodePointRefused", "a<b", false, std::nullopt},
    {"DecimalNumber", "3232235521", false, "192.168.0.1"},
    {"FullwidthDigitsMapToAddress", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", false, "127.0.0.1"},
    {"ALabelLastIsNotANumber", "a.b.c.xn--pokxncvks", false, std::nullopt},
    {"HexAndOctalParts", "0xC0.0250.0.1", false, "192.168.0.1"},
    {"TrailingDotAddress", "1.2.3.4.", false, "1.2.3.4"},
    {"LastPartFillsTheRest", "1.65536", false, "1.1.0.0"},
    {"PartTooLarge", "256.1.1.1", false, std::nullopt},
    {"LastPartTooLarge", "1.2.3.256", false, std::nullopt},
    {"AddressTooLarge", "4294967296", false, std::nullopt},
    {"FiveParts", "1.2.3.4.5", false, std::nullopt},
    {"BadOctal", "09", false, std::nullopt},
    {"NumberAfterName", "example.255", false, std::nullopt},
    {"HexPrefixOnly", "0x", false, "0.0.0.0"},
    {"PercentEncodedNumber", "%30", false, "0.0.0.0"},
    {"Ipv6Compressed", "[0:0::1]", false, "[::1]"},
    {"Ipv6LongestRunCompressed", "[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
    {"Ipv6FirstOfEqualRuns", "[1:0:0:2:0:0:3:4]", false, "[1::2:0:0:3:4]"},
    {"Ipv6SingleZeroNotCompressed", "[1:0:2:3:4:5:6:7]", false, "[1:0:2:3:4:5:6:7]"},
    {"Ipv6WithIpv4", "[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
    {"Ipv6UpperHex", "[ABCD::EF]", false, "[abcd::ef]"},
    {"Ipv6TooManyPieces", "[1:2:3:4:5:6:7:8:9]", false, std::nullopt},
    {"Ipv6TooFewPieces", "[1:2:3]", false, std::nullopt},
    {"Ipv6TwoCompressions", "[1::2::3]", false, std::nullopt},
    {"Ipv6BadIpv4", "[::1.2.3]", false, std::nullopt},
    {"Ipv6Ipv4LeadingZero", "[::1.2.3.04]", false, std::nullopt},
    {"Ipv6Unclosed", "[::1", false, std::nullopt},
    {"Ipv6PercentRefused", "[::%31]", false, std::nullopt},
    {"OpaqueKeepsCase", "EXAMPLE.COM", true, "EXAMPLE.COM"},
    {"OpaqueKeepsEscapes", "ex%2Eample", true, "ex%2Eample"},
    {"OpaqueEncodesNonAscii", "\xC3\xB1", true, "%C3%B1"},
    {"OpaqueNumberStaysText", "0x7f.1", true, "0x7f.1"},
    {"OpaqueEmpty", "", true, ""},
    {"OpaqueForbiddenRefused", "a b", true, std::nullopt},
    {"OpaqueIpv6", "[::1]", true, "[::1]"},
};

// Opaque rows keep case, escapes and digits as text, percent-encode non-ASCII bytes, refuse a
// space and still accept a bracketed IPv6 address. The lambda names each case after its row.
INSTANTIATE_TEST_SUITE_P(Table, HostParser, testing::ValuesIn(kHostCases),
                         [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
