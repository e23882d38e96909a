// The URL pattern constructor string parser: splits a pattern written as one
// address ("https://*.example.com/:path*?q=*#top") into its components.
#include "url_pattern_detail.hpp"

namespace platform::detail {
namespace {

// init waits for the first ":" to tell an absolute pattern from a relative one; authority is a
// lookahead state that rewinds into username or hostname once it sees "@" or the end of the host.
enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

// Returns null for init, authority and done; change_state dereferences the result only for the
// other states.
std::optional<std::string>* member(UrlPatternInit& init, State state) {
  switch (state) {
    case State::protocol:
      return &init.protocol;
    case State::username:
      return &init.username;
    case State::password:
      return &init.password;
    case State::hostname:
      return &init.hostname;
    case State::port:
      return &init.port;
    case State::pathname:
      return &init.pathname;
    case State::search:
      return &init.search;
    case State::hash:
      return &init.hash;
    default:
      return nullptr;
  }
}

// Walks the lenient tokens once, with rewinds; component_start is the token where the current
// component began, and token_increment is reset to 1 on every loop turn and zeroed by rewind and
// change_state, so the loop's own step does not skip the token they positioned on.
struct ConstructorStringParser {
  std::u32string input;
  std::vector<Token> tokens;
  UrlPatternInit result;
  std::size_t component_start = 0;
  std::size_t token_index = 0;
  std::size_t token_increment = 1;
  std::size_t group_depth = 0;
  std::size_t hostname_ipv6_bracket_depth = 0;
  bool protocol_matches_special_scheme = false;
  State state = State::init;

  // Lookahead past the last token yields that final end token, so checks such as token_index + 2
  // stay in range; tokens must not be empty.
  const Token& safe_token(std::size_t index) const {
    if (index < tokens.size()) return tokens[index];
    return tokens.back();  // the end token
  }
  // Only single-code-point literal tokens count; a name, regexp, brace or modifier token never
  // marks a component boundary here.
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index, ':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index + 1, '/') && is_non_special_pattern_char(token_index + 2, '/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index, '@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index, ':'); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index, ':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index, '/'); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index, '?')) return true;
    // Otherwise only an other_modifier "?" token is left to consider.
    if (tokens[token_index].value != U"?") return false;
    // A "?" after a group is that group's modifier, not the start of the search.
    if (token_index == 0) return true;
    const TokenType previous = safe_token(token_index - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
             previous == TokenType::asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index, '#'); }
  bool is_group_open() const { return tokens[token_index].type == TokenType::open; }
  bool is_group_close() const { return tokens[token_index].type == TokenType::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index, '['); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index, ']'); }

  std::string make_component_string() const {
    const Token& token = tokens[token_index];
    const std::size_t start = safe_token(component_start).index;
    return to_utf8(std::u32string_view(input).substr(start, token.index - start));
  }
  // With token_increment 0 the loop resumes at component_start, so the same tokens are parsed
  // again under the new state.
  void rewind() {
    token_index = component_start;
    token_increment = 0;
  }
  void rewind_and_set_state(State new_state) {
    rewind();
    state = new_state;
  }
  void change_state(State new_state, std::size_t skip) {
    if (state != State::init && state != State::authority && state != State::done) {
      *member(result, state) = make_component_string();
    }
    if (state != State::init && new_state != State::done) {
      const bool before_host =
          state == State::protocol || state == State::authority || state == State::username || state == State::password;
      const bool before_path = before_host || state == State::hostname || state == State::port;
      if (before_host &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result.hostname) {
        result.hostname = std::string();
      }
      if (before_path && (new_state == State::search || new_state == State::hash) && !result.pathname) {
        result.pathname = protocol_matches_special_scheme ? "/" : "";
      }
      if ((before_path || state == State::pathname) && new_state == State::hash && !result.search) {
        result.search = std::string();
      }
    }
    state = new_state;
    token_index += skip;
    component_start = token_index;
    token_increment = 0;
  }
  Status compute_protocol_matches_special_scheme() {
    const std::string protocol = make_component_string();
    // The protocol text is compiled as a pattern, so wildcards such as "http{s}?" still count as
    // special.
    auto component = compile_component(protocol, canonicalize_protocol, kDefaultOptions);
    if (!component) return std::unexpected(component.error());
    protocol_matches_special_scheme = protocol_component_matches_special_scheme(*component);
    return {};
  }
};

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view text) {
  ConstructorStringParser p;
  p.input = to_code_points(text);
  auto tokens = tokenize(p.input, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(tokens.error());
  p.tokens = std::move(*tokens);
  while (p.token_index < p.tokens.size()) {
    p.token_increment = 1;
    if (p.tokens[p.token_index].type == TokenType::end) {
      // The end was reached still in init: no ":" outside a group was found.
      if (p.state == State::init) {
        // No protocol: a relative pattern that starts with the path, search or hash.
        p.rewind();
        if (p.is_hash_prefix()) {
          p.change_state(State::hash, 1);
        } else if (p.is_search_prefix()) {
          p.change_state(State::search, 1);
        } else {
          p.change_state(State::pathname, 0);
        }
        // change_state zeroed token_increment, so this step leaves token_index where change_state
        // put it.
        p.token_index += p.token_increment;
        continue;
      }
      if (p.state == State::authority) {
        // No "@": the authority holds only a host (and port).
        p.rewind_and_set_state(State::hostname);
        p.token_index += p.token_increment;
        continue;
      }
      // Any other state: store the last component and stop.
      p.change_state(State::done, 0);
      break;
    }
    // Component boundaries never fall inside "{...}".
    if (p.is_group_open()) {
      ++p.group_depth;
      p.token_index += p.token_increment;
      continue;
    }
    // Tokens inside a group are passed over until its close token, which then goes on to the state
    // switch.
    if (p.group_depth > 0) {
      if (p.is_group_close()) {
        --p.group_depth;
      } else {
        p.token_index += p.token_increment;
        continue;
      }
    }
    switch (p.state) {
      case State::init:
        // A protocol exists: parse again from the first token, this time collecting it as the
        // protocol.
        if (p.is_protocol_suffix()) p.rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (p.is_protocol_suffix()) {
          if (auto s = p.compute_protocol_matches_special_scheme(); !s) return std::unexpected(s.error());
          State next_state = State::pathname;
          std::size_t skip = 1;
          // "://" is three tokens, all skipped; a special scheme without slashes, as in
          // "https:a.com", still goes to authority with skip 1.
          if (p.next_is_authority_slashes()) {
            next_state = State::authority;
            skip = 3;
          } else if (p.protocol_matches_special_scheme) {
            next_state = State::authority;
          }
          p.change_state(next_state, skip);
        }
        break;
      case State::authority:
        // Userinfo is present: reparse the authority from its start as username.
        if (p.is_identity_terminator()) {
          p.rewind_and_set_state(State::username);
        } else if (p.is_pathname_start() || p.is_search_prefix() || p.is_hash_prefix()) {
          // The host ends with no "@" seen: reparse from the start as hostname.
          p.rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (p.is_password_prefix()) {
          p.change_state(State::password, 1);
        } else if (p.is_identity_terminator()) {
          p.change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (p.is_identity_terminator()) p.change_state(State::hostname, 1);
        break;
      case State::hostname:
        // Brackets are counted so that the colons of "[::1]" are not taken as the port prefix.
        if (p.is_ipv6_open()) {
          ++p.hostname_ipv6_bracket_depth;
        } else if (p.is_ipv6_close()) {
          --p.hostname_ipv6_bracket_depth;
        } else if (p.is_port_prefix() && p.hostname_ipv6_bracket_depth == 0) {
          p.change_state(State::port, 1);
        } else if (p.is_pathname_start()) {
          // Skip 0 keeps the "/" as the first character of the pathname.
          p.change_state(State::pathname, 0);
        } else if (p.is_search_prefix()) {
          p.change_state(State::search, 1);
        } else if (p.is_hash_prefix()) {
          p.change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (p.is_pathname_start()) {
          p.change_state(State::pathname, 0);
        } else if (p.is_search_prefix()) {
          p.change_state(State::search, 1);
        } else if (p.is_hash_prefix()) {
          p.change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (p.is_search_prefix()) {
          p.change_state(State::search, 1);
        } else if (p.is_hash_prefix()) {
          p.change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (p.is_hash_prefix()) p.change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    p.token_index += p.token_increment;
  }
  // A host without a port means the default port; "*" must be written out for any port.
  if (p.result.hostname && !p.result.port) p.result.port = std::string();
  return std::move(p.result);
}

}  // namespace platform::detail
