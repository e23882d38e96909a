// Domain to ASCII with the URL parser's settings: non-transitional UTS #46
// processing with CheckBidi and CheckJoiners on and CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength off, then the URL parser's own checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../web/idna.hpp"

namespace {

using platform::detail::domain_to_ascii;

struct DomainCase {
  const char* name;
  std::string input;
  std::optional<std::string> expected;  // none: refused
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// 26 labels of nine letters and their dots: 259 code points.
const std::string kLongDomain = repeat("abcdefghi.", 25) + "abcdefghi";

// The A-label of 64 times U+00E4 (RFC 3492: no basic code points, then one
// digit group per occurrence).
const std::string kALabel64 = "xn--4ca" + repeat("a", 63);

class DomainToAscii : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainToAscii, AnswersAsTheStandardsDo) {
  const auto& c = GetParam();
  EXPECT_EQ(domain_to_ascii(c.input), c.expected) << c.input;
}

const DomainCase kDomainCases[] = {
    // Lengths: VerifyDnsLength is off, so neither a label over 63 nor a
    // domain over 253 code points is refused, in ASCII or not.
    {"AsciiLabelOf64", repeat("a", 64) + ".test", repeat("a", 64) + ".test"},
    {"AsciiLabelOf64WithUnicodeLabel", repeat("a", 64) + ".\u00E4", repeat("a", 64) + ".xn--4ca"},
    {"UnicodeLabelOf64", repeat("\u00E4", 64) + ".test", kALabel64 + ".test"},
    {"ALabelLongerThan63Kept", kALabel64 + ".TEST", kALabel64 + ".test"},
    {"UnicodeLabelOf300", repeat("\u00E4", 300), "xn--4ca" + repeat("a", 299)},
    {"AsciiDomainOver253", kLongDomain, kLongDomain},
    {"UnicodeDomainOver253", kLongDomain + ".\u00E4", kLongDomain + ".xn--4ca"},
    // Hyphens: CheckHyphens is off.
    {"AsciiHyphensAtBothEnds", "-a-.b", "-a-.b"},
    {"AsciiHyphensInThirdAndFourth", "ab--cd.b", "ab--cd.b"},
    {"AsciiHyphensBesideUnicodeLabel", "-a-.ab--cd.\u00E4", "-a-.ab--cd.xn--4ca"},
    {"LeadingHyphen", "-\u00E4.test", "xn----0fa.test"},
    {"TrailingHyphen", "\u00E4-.test", "xn----zfa.test"},
    {"HyphensInThirdAndFourth", "ab--\u00E4.test", "xn--ab---ooa.test"},
    {"LoneHyphenLabel", "-.\u00E4", "-.xn--4ca"},
    // A combining mark right after a leading hyphen does not start the label.
    {"CombiningMarkAfterHyphenALabel", "-.xn----ptf", "-.xn----ptf"},
    {"CombiningMarkAfterHyphen", "-.-\u0DCA", "-.xn----ptf"},
    {"CombiningMarkAfterFullwidthHyphen", "-.\uFF0D\u0DCA", "-.xn----ptf"},
    {"LeadingCombiningMarkRefused", "\u0DCA.test", std::nullopt},
    {"LeadingCombiningMarkALabelRefused", "xn--h1c.test", std::nullopt},
    // Joiners: CheckJoiners applies the CONTEXTJ rules.
    {"ZwnjAfterVirama", "\u0915\u094D\u200C\u0937", "xn--11b2ezcs70k"},
    {"ZwjAfterVirama", "\u0915\u094D\u200D", "xn--11b6iy14e"},
    {"ZwnjBetweenJoiningLetters", "\u0628\u200C\u0628", "xn--ngba799q"},
    {"ZwnjInContextALabelKept", "xn--11b2ezcs70k", "xn--11b2ezcs70k"},
    {"ZwnjOutOfContextRefused", "a\u200Cb", std::nullopt},
    {"ZwjOutOfContextRefused", "a\u200Db", std::nullopt},
    {"LoneZwjRefused", "\u200D.example", std::nullopt},
    {"LoneZwjALabelRefused", "xn--1ug.example", std::nullopt},
    {"ZwnjOutOfContextALabelRefused", "xn--ab-j1t", std::nullopt},
    // Bidi: once any label holds right-to-left text, every label must meet
    // the bidi rule, which a label starting with a digit does not.
    {"RightToLeftLabel", "\u05D0\u05D1.test", "xn--4dbc.test"},
    {"RightToLeftLabelEndingInDigit", "\u05D01.test", "xn--1-zhc.test"},
    {"LeftToRightLabelBesideRightToLeft", "a.\u05D0", "a.xn--4db"},
    {"NumericLabelBeforeRightToLeftRefused", "1.\u05D0", std::nullopt},
    {"NumericLabelAfterRightToLeftRefused", "\u05D0.1", std::nullopt},
    {"DigitFirstLabelBesideRightToLeftRefused", "0a.\u05D0", std::nullopt},
    {"ArabicIndicDigitLabelRefused", "\u05D0.\u0661", std::nullopt},
    {"MixedDirectionLabelRefused", "\u05D0a.test", std::nullopt},
    {"RightToLeftALabelBesideNumericRefused", "1.xn--4db", std::nullopt},
    // A-labels must decode, hold non-ASCII text and be valid as they stand.
    {"ALabelLowerCased", "XN--4CA.test", "xn--4ca.test"},
    {"EmptyALabelRefused", "xn--", std::nullopt},
    {"AsciiOnlyALabelRefused", "xn--abc-", std::nullopt},
    {"TruncatedPunycodeRefused", "xn--ab-9", std::nullopt},
    {"OverflowingPunycodeRefused", "xn--99999999999", std::nullopt},
    {"ALabelOfControlRefused", "xn--a", std::nullopt},
    {"ALabelOfReplacementCharacterRefused", "xn--zn7c", std::nullopt},
    {"ALabelOfUpperCaseRefused", "xn--7ba.test", std::nullopt},
    {"ALabelNotInNfcRefused", "xn--a-xbb", std::nullopt},
    {"NfcALabelKept", "xn--1ca", "xn--1ca"},
    {"UnicodeNormalizedToNfc", "a\u0301", "xn--1ca"},
    // Deviation characters: non-transitional processing keeps them.
    {"SharpSKept", "fa\u00DF.de", "xn--fa-hia.de"},
    {"FinalSigmaKept", "\u03C2", "xn--3xa"},
    {"CapitalSigmaMapsToSigma", "\u03A3", "xn--4xa"},
    {"SharpSALabelKept", "xn--zca", "xn--zca"},
    {"SharpSBesideSymbolAllowedByUts46", "\u00DF\U0001D320", "xn--zca6389u"},
    // U+FFFD is disallowed.
    {"ReplacementCharacterRefused", "\uFFFD.test", std::nullopt},
    {"ReplacementCharacterInsideLabelRefused", "a\uFFFDb", std::nullopt},
    // Empty labels stay; only an empty result is refused.
    {"EmptyLabelKept", "a..b", "a..b"},
    {"TrailingDotKept", "a.", "a."},
    {"TrailingDotAfterUnicodeKept", "\u00E4.", "xn--4ca."},
    {"EmptyLabelBesideUnicodeKept", "\u00E4..b", "xn--4ca..b"},
    {"EmptyRefused", "", std::nullopt},
    {"OnlyIgnoredRefused", "\u00AD", std::nullopt},
    // The URL parser's forbidden domain code points, also when mapped to.
    {"ForbiddenAsciiRefused", "a<b", std::nullopt},
    {"ForbiddenBesideUnicodeRefused", "a b.\u00E4", std::nullopt},
    {"MappedToForbiddenRefused", "\uFF05\uFF14\uFF11.com", std::nullopt},
    {"ControlRefused",
     "a\x01"
     "b",
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, DomainToAscii, testing::ValuesIn(kDomainCases),
                         [](const testing::TestParamInfo<DomainCase>& info) { return std::string(info.param.name); });

}  // namespace
