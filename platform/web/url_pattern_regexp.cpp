// Regular expressions with ECMAScript meaning (the "v" flag that URL
// patterns use), translated to PCRE2 syntax and run by PCRE2.
//
// PCRE2 runs in UTF mode without PCRE2_UCP: ECMAScript keeps \d, \w and \b
// to ASCII even with the "v" flag, and caseless matching in UTF mode already
// folds all of Unicode. The translation below covers the differences that
// remain: ECMAScript's "." and \s, \v, \u escapes (with surrogate pairs), and
// the "v" flag's character classes with nesting, "--" and "&&".
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/ascii.hpp"
#include "platform/braces.hpp"
#include "url_pattern_detail.hpp"

namespace platform::detail {
namespace {

// ECMAScript's WhiteSpace and LineTerminator code points, as class members.
constexpr std::string_view kSpaceBody =
    "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// ECMAScript's "." written out as a negated class: it matches any one code point except LF, CR,
// U+2028 and U+2029.
constexpr std::string_view kDot = "[^\\x{A}\\x{D}\\x{2028}\\x{2029}]";
// Matches any single code point, line terminators included. It is used for a negated empty class
// and as the character consumed after a negative lookahead in to_atom.
constexpr std::string_view kAnyChar = "(?s:.)";

// Digits are produced from the lowest nibble upward and each is inserted at the front. The
// do-while makes 0 give "\x{0}". For example 0x2028 gives "\x{2028}" and 0x0B gives "\x{B}".
std::string hex_escape(char32_t cp) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[cp & 15]);
    cp >>= 4;
  } while (cp);
  return "\\x{" + digits + "}";
}

// A digit the caller has checked with is_hex_digit.
unsigned hex_value(char c) { return static_cast<unsigned>(hex_digit_value(c)); }
// Only ASCII letters and digits are emitted as literal text. Every other code point becomes a hex
// escape, so a translated character can never be read as PCRE2 syntax.
bool is_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ECMAScript's SyntaxCharacter set; a backslash before any of these is an identity escape.
bool is_syntax_character(char c) { return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos; }

// A set of single code points (or, with \q{...}, short strings): members that
// fit into one PCRE2 class, plus standalone alternatives.
struct ClassSet {
  // Text that goes between "[" and "]": already escaped code points, ranges and class escapes such
  // as \d or \p{...}.
  std::string body;
  // Complete PCRE2 subpatterns, each one alternative of the set: \q strings, \S, negated or
  // string-holding nested classes, and set-operation results.
  std::vector<std::string> atoms;
};

// Turns a set into one atom. A set with only a body becomes "[body]", and a fully empty set
// becomes "(?!)", which never matches. Otherwise the body class and each atom are joined as
// alternatives inside "(?:...)".
std::string to_atom(const ClassSet& set, bool negated) {
  if (!negated) {
    if (set.atoms.empty()) return set.body.empty() ? "(?!)" : "[" + set.body + "]";
    std::string out = "(?:";
    bool first = true;
    if (!set.body.empty()) {
      out += "[" + set.body + "]";
      first = false;
    }
    for (const auto& atom : set.atoms) {
      if (!first) out += "|";
      out += atom;
      first = false;
    }
    return out + ")";
  }
  // Negation without atoms uses "[^body]"; a negated empty set matches any code point.
  if (set.atoms.empty()) return set.body.empty() ? std::string(kAnyChar) : "[^" + set.body + "]";
  // With atoms, negation is a negative lookahead of the whole positive set followed by one
  // consumed code point. For example body "a" with atom "(?:xy)" gives
  // "(?:(?!(?:[a]|(?:xy)))(?s:.))".
  return "(?:(?!" + to_atom(set, false) + ")" + std::string(kAnyChar) + ")";
}

// One left-to-right pass over src_ with cursor i_, appending PCRE2 text to out_. The first error
// ends the pass.
class Translator {
 public:
  explicit Translator(std::string_view source) : src_(source) {}

  // i_ and out_ are not reset, and out_ is moved out on success, so a second call does not
  // translate again.
  Result<std::string> run() {
    while (i_ < src_.size()) {
      const char c = src_[i_];
      if (c == '\\') {
        ++i_;
        if (auto s = escape_outside(); !s) return std::unexpected(s.error());
      } else if (c == '[') {
        ++i_;
        auto atom = parse_class();
        if (!atom) return std::unexpected(atom.error());
        out_ += *atom;
      } else if (c == '.') {
        ++i_;
        out_ += kDot;
      } else {
        // Everything else is copied as it stands, so groups, quantifiers, anchors and alternation
        // reach PCRE2 in ECMAScript spelling.
        out_.push_back(c);
        ++i_;
      }
    }
    return std::move(out_);
  }

 private:
  std::string_view src_;
  std::size_t i_ = 0;
  std::string out_;
  // How many "[" are currently open inside a class; parse_operand raises it before a nested class
  // and lowers it after.
  std::size_t depth_ = 0;
  static constexpr std::size_t kMaxClassDepth = 32;

  // Every translation error carries the same prefix as the errors from pcre2_compile in compile.
  static std::unexpected<std::string> bad(std::string_view why) {
    return fail(fill_braces("invalid regular expression: {}", {why}));
  }
  bool at(char c) const { return i_ < src_.size() && src_[i_] == c; }
  // substr clamps at the end of src_, so near the end the comparison is shorter and fails instead
  // of reading past it.
  bool at2(std::string_view two) const { return src_.substr(i_, 2) == two; }

  // \u escapes: \uXXXX (a surrogate pair joins into one code point) or \u{X...}.
  Result<char32_t> unicode_escape() {
    if (at('{')) {
      const std::size_t close = src_.find('}', i_);
      if (close == std::string_view::npos || close == i_ + 1) return bad("malformed \\u{...} escape");
      char32_t cp = 0;
      for (std::size_t k = i_ + 1; k < close; ++k) {
        if (!is_hex_digit(src_[k])) return bad("malformed \\u{...} escape");
        cp = cp * 16 + hex_value(src_[k]);
        if (cp > 0x10FFFF) return bad("\\u{...} escape beyond U+10FFFF");
      }
      i_ = close + 1;
      return cp;
    }
    // Reads exactly four hex digits at from without moving i_; returns nullopt on short input or a
    // non-hex digit.
    auto four = [&](std::size_t from) -> std::optional<char32_t> {
      if (from + 4 > src_.size()) return std::nullopt;
      char32_t v = 0;
      for (std::size_t k = from; k < from + 4; ++k) {
        if (!is_hex_digit(src_[k])) return std::nullopt;
        v = v * 16 + hex_value(src_[k]);
      }
      return v;
    };
    auto first = four(i_);
    if (!first) return bad("malformed \\u escape");
    i_ += 4;
    if (*first >= 0xD800 && *first <= 0xDBFF && src_.substr(i_, 2) == "\\u") {
      if (auto second = four(i_ + 2); second && *second >= 0xDC00 && *second <= 0xDFFF) {
        i_ += 6;
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
      }
    }
    // An unpaired high or low surrogate is rejected, because UTF-8 subjects cannot contain
    // surrogate code points.
    if (*first >= 0xD800 && *first <= 0xDFFF) return bad("a lone surrogate cannot be matched");
    return *first;
  }

  // A character escape that stands for one code point; nullopt when the escape is of another kind.
  Result<std::optional<char32_t>> character_escape(char e, bool in_class) {
    // Called with i_ just after the escape letter, and it advances over any further digits or
    // letters it uses. An empty optional means "not a character escape", and each caller decides
    // whether that is an error.
    switch (e) {
      case 'f':
        return std::optional<char32_t>(0x0C);
      case 'n':
        return std::optional<char32_t>(0x0A);
      case 'r':
        return std::optional<char32_t>(0x0D);
      case 't':
        return std::optional<char32_t>(0x09);
      case 'v':
        return std::optional<char32_t>(0x0B);
      // A control letter maps to its code modulo 32, so both \cJ (74) and \cj (106) give 10.
      case 'c':
        if (i_ < src_.size() && ((src_[i_] >= 'a' && src_[i_] <= 'z') || (src_[i_] >= 'A' && src_[i_] <= 'Z'))) {
          return std::optional<char32_t>(static_cast<char32_t>(src_[i_++]) % 32);
        }
        return bad("malformed \\c escape");
      case '0':
        // \0 followed by another digit would read as octal, which is refused; a bare \0 is NUL.
        if (i_ < src_.size() && src_[i_] >= '0' && src_[i_] <= '9') return bad("octal escapes are not allowed");
        return std::optional<char32_t>(0);
      case 'x':
        // Exactly two hex digits are required.
        if (i_ + 2 <= src_.size() && is_hex_digit(src_[i_]) && is_hex_digit(src_[i_ + 1])) {
          const char32_t v = hex_value(src_[i_]) * 16 + hex_value(src_[i_ + 1]);
          i_ += 2;
          return std::optional<char32_t>(v);
        }
        return bad("malformed \\x escape");
      case 'u': {
        auto cp = unicode_escape();
        if (!cp) return std::unexpected(cp.error());
        return std::optional<char32_t>(*cp);
      }
      case 'b':
        // \b means backspace only in a class. Outside a class it is left to the caller as a word
        // boundary.
        if (in_class) return std::optional<char32_t>(0x08);
        return std::optional<char32_t>();
      default:
        break;
    }
    // Identity escapes: syntax characters are allowed everywhere, and the v-flag class punctuators
    // only in a class. Anything else, such as \a or \z, returns empty and is refused by the
    // caller.
    if (is_syntax_character(e)) return std::optional<char32_t>(static_cast<char32_t>(e));
    if (in_class && std::string_view("&-!#%,:;<=>@`~").find(e) != std::string_view::npos) {
      return std::optional<char32_t>(static_cast<char32_t>(e));
    }
    return std::optional<char32_t>();
  }

  // \p{...} / \P{...}: passed to PCRE2, which knows the same property names.
  Result<std::string> property_escape(char e) {
    // The name and braces are copied without checking them here, so \p{L} becomes "\p{L}". An
    // unknown name shows up as a pcre2_compile error.
    if (!at('{')) return bad("malformed property escape");
    const std::size_t close = src_.find('}', i_);
    if (close == std::string_view::npos) return bad("malformed property escape");
    std::string out = std::string("\\") + e + std::string(src_.substr(i_, close - i_ + 1));
    i_ = close + 1;
    return out;
  }

  // Called with i_ just after the backslash, outside any class.
  Status escape_outside() {
    if (i_ >= src_.size()) return bad("a lone backslash at the end");
    const char e = src_[i_++];
    switch (e) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      // These escapes keep their spelling; \b and \B are handled here before character_escape
      // could read \b as backspace.
      case 'b':
      case 'B':
        out_ += '\\';
        out_ += e;
        return {};
      case 's':
        // ECMAScript's whitespace set is spelled out instead of using PCRE2's \s.
        out_ += "[" + std::string(kSpaceBody) + "]";
        return {};
      case 'S':
        out_ += "[^" + std::string(kSpaceBody) + "]";
        return {};
      case 'p':
      case 'P': {
        auto p = property_escape(e);
        if (!p) return std::unexpected(p.error());
        out_ += *p;
        return {};
      }
      case 'k': {
        // The closing ">" is searched for before "<" is checked, and both must hold. The "<name>"
        // text is copied verbatim for PCRE2's \k.
        const std::size_t close = src_.find('>', i_);
        if (!at('<') || close == std::string_view::npos) return bad("malformed \\k<name> reference");
        out_ += "\\k" + std::string(src_.substr(i_, close - i_ + 1));
        i_ = close + 1;
        return {};
      }
      default:
        break;
    }
    // A decimal back reference takes every following digit, so "\12" refers to group 12.
    if (e >= '1' && e <= '9') {
      out_ += '\\';
      out_ += e;
      while (i_ < src_.size() && src_[i_] >= '0' && src_[i_] <= '9') out_ += src_[i_++];
      return {};
    }
    auto cp = character_escape(e, false);
    if (!cp) return std::unexpected(cp.error());
    if (!*cp) return bad(std::string("the escape \\") + e + " is not allowed");
    // For example \. becomes "\x{2E}" rather than a bare dot, and \n becomes "\x{A}".
    out_ += is_alnum(**cp) ? std::string(1, static_cast<char>(**cp)) : hex_escape(**cp);
    return {};
  }

  // Same literal-or-hex rule as elsewhere, so "-", "]" or "^" never enter a class body raw.
  void add_code_point(ClassSet& set, char32_t cp) {
    set.body += is_alnum(cp) ? std::string(1, static_cast<char>(cp)) : hex_escape(cp);
  }

  // One operand of a class: a code point, or a set (class escape, nested class, \q{...}).
  struct Operand {
    // Set only for a single code point; only such operands may be range endpoints.
    std::optional<char32_t> code_point;
    // Used when code_point is empty.
    ClassSet set;
  };

  Result<Operand> parse_operand() {
    if (i_ >= src_.size()) return bad("unterminated character class");
    const char c = src_[i_];
    Operand op;
    if (c == '[') {
      // Nesting is bounded so that a hostile pattern cannot exhaust the stack.
      if (++depth_ > kMaxClassDepth) return bad("character classes nested too deeply");
      ++i_;
      bool negated = false;
      if (at('^')) {
        ++i_;
        negated = true;
      }
      auto inner = parse_class_contents();
      --depth_;
      if (!inner) return std::unexpected(inner.error());
      // A plain nested class is merged into the parent's body, so "[a[bc]]" has body "abc".
      // Negated classes and classes with strings become one atom instead.
      if (!negated && inner->atoms.empty()) {
        op.set = std::move(*inner);
      } else {
        op.set.atoms.push_back(to_atom(*inner, negated));
      }
      return op;
    }
    if (c == '\\') {
      ++i_;
      if (i_ >= src_.size()) return bad("unterminated character class");
      const char e = src_[i_++];
      switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
          // These class escapes are valid inside a PCRE2 class, so they stay in the body.
          op.set.body = std::string("\\") + e;
          return op;
        case 's':
          op.set.body = kSpaceBody;
          return op;
        case 'S':
          // \S cannot be written inside a positive class body, so it becomes an alternative atom.
          op.set.atoms.push_back("[^" + std::string(kSpaceBody) + "]");
          return op;
        case 'p':
        case 'P': {
          auto p = property_escape(e);
          if (!p) return std::unexpected(p.error());
          op.set.body = *p;
          return op;
        }
        // The contents are split on "|" into string alternatives. For example \q{ab|c} gives atoms
        // "(?:ab)" and "(?:c)", and an empty alternative gives "(?:)", which matches the empty
        // string.
        case 'q': {
          // \q{abc|d}: strings as members of the class.
          if (!at('{')) return bad("malformed \\q{...}");
          ++i_;
          std::string alternative;
          std::vector<std::string> alternatives;
          while (true) {
            if (i_ >= src_.size()) return bad("unterminated \\q{...}");
            const char q = src_[i_];
            if (q == '}' || q == '|') {
              ++i_;
              alternatives.push_back(alternative);
              alternative.clear();
              if (q == '}') break;
              continue;
            }
            char32_t cp = static_cast<unsigned char>(q);
            ++i_;
            if (q == '\\') {
              if (i_ >= src_.size()) return bad("unterminated \\q{...}");
              const char qe = src_[i_++];
              auto escaped = character_escape(qe, true);
              if (!escaped) return std::unexpected(escaped.error());
              if (!*escaped) return bad(std::string("the escape \\") + qe + " is not allowed");
              cp = **escaped;
            }
            alternative += is_alnum(cp) ? std::string(1, static_cast<char>(cp)) : hex_escape(cp);
          }
          for (const auto& a : alternatives) op.set.atoms.push_back("(?:" + a + ")");
          return op;
        }
        default:
          break;
      }
      auto cp = character_escape(e, true);
      if (!cp) return std::unexpected(cp.error());
      if (!*cp) return bad(std::string("the escape \\") + e + " is not allowed in a class");
      op.code_point = **cp;
      return op;
    }
    // Under the v flag these must always be escaped inside a class.
    if (std::string_view("()[]{}/-|").find(c) != std::string_view::npos) {
      return bad(std::string("\"") + c + "\" must be escaped inside a class");
    }
    static constexpr std::string_view kDoubled = "&!#$%*+,.:;<=>?@^`~";
    // A doubled punctuator such as "&&" or "!!" is reserved syntax, so a lone one is accepted but
    // a pair is refused.
    if (i_ + 1 < src_.size() && src_[i_ + 1] == c && kDoubled.find(c) != std::string_view::npos) {
      return bad(std::string("\"") + c + c + "\" is reserved inside a class");
    }
    op.code_point = static_cast<unsigned char>(c);
    ++i_;
    return op;
  }

  // Wraps a lone code point into a one-member body, so every operand can be handled as a ClassSet.
  ClassSet operand_set(const Operand& op) {
    if (!op.code_point) return op.set;
    ClassSet set;
    add_code_point(set, *op.code_point);
    return set;
  }

  // The contents after "[" (and "^") up to and including "]".
  Result<ClassSet> parse_class_contents() {
    // "[]" gives an empty set: to_atom turns it into "(?!)", or into any code point when negated.
    if (at(']')) {
      ++i_;
      return ClassSet{};
    }
    auto first = parse_operand();
    if (!first) return std::unexpected(first.error());
    // The first operator decides the kind: every later operator must be the same, and the class
    // must end at "]". Each step wraps the result in a lookahead at the same position. A--B
    // becomes "(?:(?!B)A)" and A&&B becomes "(?:(?=B)A)". For example [\d--[5]] gives
    // "(?:(?![5])[\d])".
    if (at2("--") || at2("&&")) {
      const bool subtract = at2("--");
      std::string result = to_atom(operand_set(*first), false);
      while (at2(subtract ? "--" : "&&")) {
        i_ += 2;
        auto next = parse_operand();
        if (!next) return std::unexpected(next.error());
        const std::string other = to_atom(operand_set(*next), false);
        result = "(?:(?" + std::string(subtract ? "!" : "=") + other + ")" + result + ")";
      }
      if (!at(']')) return bad("mixed class operators need nested classes");
      ++i_;
      ClassSet set;
      set.atoms.push_back(std::move(result));
      return set;
    }
    ClassSet set;
    std::optional<Operand> current = std::move(*first);
    while (true) {
      // A code point followed by "-" and another code point is a range.
      if (current->code_point && at('-') && !at2("--")) {
        ++i_;
        auto high = parse_operand();
        if (!high) return std::unexpected(high.error());
        if (!high->code_point) return bad("a class range needs single characters at both ends");
        if (*high->code_point < *current->code_point) return bad("a class range is out of order");
        add_code_point(set, *current->code_point);
        set.body += "-";
        add_code_point(set, *high->code_point);
      } else {
        ClassSet member = operand_set(*current);
        set.body += member.body;
        for (auto& atom : member.atoms) set.atoms.push_back(std::move(atom));
      }
      if (at(']')) {
        ++i_;
        return set;
      }
      // Union mixed with "--" or "&&" at one level is refused.
      if (at2("--") || at2("&&")) return bad("mixed class operators need nested classes");
      auto next = parse_operand();
      if (!next) return std::unexpected(next.error());
      current = std::move(*next);
    }
  }

  // At the code point after "[": the whole class as one PCRE2 atom.
  Result<std::string> parse_class() {
    // Called with i_ just past "[" from run.
    bool negated = false;
    if (at('^')) {
      ++i_;
      negated = true;
    }
    auto set = parse_class_contents();
    if (!set) return std::unexpected(set.error());
    return to_atom(*set, negated);
  }
};

// Each deleter lets a unique_ptr free its PCRE2 object with the matching free function.
struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

// Created by compile with make_shared; the deleters free the compiled code and the context with
// it.
struct EcmaRegexp::Code {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  // Read-only after construction: shared by every thread that matches.
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

// The translation step alone, without compiling.
Result<std::string> translate_ecma_regexp(std::string_view source) { return Translator(source).run(); }

Result<EcmaRegexp> EcmaRegexp::compile(std::string_view ecma_source, bool ignore_case) {
  auto translated = translate_ecma_regexp(ecma_source);
  if (!translated) return std::unexpected(translated.error());
  // PCRE2_MATCH_UNSET_BACKREF lets a reference to an unset group match the empty string.
  // PCRE2_DOLLAR_ENDONLY keeps "$" from matching before a final newline. PCRE2_NEVER_BACKSLASH_C
  // forbids \C.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                                   &error_code, &error_offset, nullptr);
  // Only the PCRE2 message is reported; error_offset refers to the translated text and is not
  // used.
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return fail(fill_braces("invalid regular expression: {}", {reinterpret_cast<const char*>(message)}));
  }
  auto shared = std::make_shared<Code>();
  shared->code.reset(code);
  // JIT where the machine has it; the interpreter otherwise.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  shared->context.reset(pcre2_match_context_create(nullptr));
  if (!shared->context) return fail("out of memory for a regular expression");
  // Bounds on backtracking: a pathological pattern gives no match instead of running away.
  pcre2_set_match_limit(shared->context.get(), 1'000'000);
  pcre2_set_depth_limit(shared->context.get(), 100'000);
  EcmaRegexp regexp;
  regexp.code_ = std::move(shared);
  return regexp;
}

// Match data is created per call, so concurrent calls share only the read-only code and context.
bool EcmaRegexp::exec(std::string_view subject, std::vector<std::optional<std::string>>* groups) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code_->code.get(), nullptr));
  if (!data) return false;
  // Offset 0 with no options: the match is unanchored, and PCRE2 checks the subject for valid
  // UTF-8 itself.
  const int rc = pcre2_match(code_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             data.get(), code_->context.get());
  if (rc < 0) return false;  // no match, invalid UTF-8 or a limit reached
  if (groups) {
    uint32_t capture_count = 0;
    pcre2_pattern_info(code_->code.get(), PCRE2_INFO_CAPTURECOUNT, &capture_count);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // Entry 0 is the whole match and unset groups stay nullopt. rc is one more than the highest
    // set group, so groups at or beyond rc are skipped. For "(a)|(b)" on "b", rc is 3, group 1 is
    // unset and group 2 is "b".
    groups->assign(capture_count + 1, std::nullopt);
    for (uint32_t g = 0; g <= capture_count; ++g) {
      if (static_cast<int>(g) >= rc || ovector[2 * g] == PCRE2_UNSET) continue;
      (*groups)[g] = std::string(subject.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]));
    }
  }
  return true;
}

}  // namespace platform::detail
