// One component of a URL pattern: compiled from its pattern string, matched
// against one component of an address.
#include "url_pattern_detail.hpp"

namespace platform::detail {

// Parses the pattern into parts (fixed text goes through encode), then derives the pattern string,
// group names and per-group flags from those parts and picks the cheapest matcher; a parse or
// regexp compile error is returned unchanged.
Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  Component component;
  RegexpAndNames generated = generate_regexp_and_names(*parts, options);
  component.pattern_string = generate_pattern_string(*parts, options);
  component.group_names = std::move(generated.names);
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp) component.has_regexp_groups = true;
    if (part.type != PartType::fixed_text) {
      // One flag per non-fixed part, the same parts and order for which generate_regexp_and_names
      // pushes a name, so index i here lines up with group_names[i]; e.g. ":a?" gives true, while
      // "{x:a}?" gives false because of its prefix.
      component.empty_means_unset.push_back(part.modifier == PartModifier::optional && part.prefix.empty() &&
                                            part.suffix.empty());
    }
  }
  // The common shapes skip the regular expression: "*" and plain text.
  // (A component value never holds a line break, so "*" takes everything.)
  const bool single = parts->size() == 1;
  const Part* only = single ? &parts->front() : nullptr;
  // No parts (an empty pattern) leaves exact empty, so only the empty string matches.
  if (parts->empty()) {
    component.kind = Component::Kind::exact;
  } else if (only && only->type == PartType::full_wildcard && only->modifier == PartModifier::none &&
             only->prefix.empty() && only->suffix.empty()) {
    component.kind = Component::Kind::any;
  } else if (only && only->type == PartType::fixed_text && only->modifier == PartModifier::none &&
             !options.ignore_case) {
    // Excluded under ignore_case because the exact comparison below is case-sensitive.
    component.kind = Component::Kind::exact;
    component.exact = only->value;
  } else {
    auto regexp = EcmaRegexp::compile(generated.regexp, options.ignore_case);
    if (!regexp) return std::unexpected(regexp.error());
    component.kind = Component::Kind::regexp;
    component.regexp = std::move(*regexp);
  }
  return component;
}

bool component_matches(const Component& component, std::string_view input, UrlPatternComponentResult* result) {
  switch (component.kind) {
    case Component::Kind::any:
      // As ".*" would, refuse line terminators (a canonical value never holds one).
      if (input.find_first_of("\n\r") != std::string_view::npos ||
          input.find("\xE2\x80\xA8") != std::string_view::npos ||
          input.find("\xE2\x80\xA9") != std::string_view::npos) {
        return false;
      }
      if (result) {
        result->input = std::string(input);
        result->groups.clear();
        // Kind::any comes only from a single full-wildcard part, which always has a name ("0" when
        // unnamed), so front() has an element.
        result->groups.emplace(component.group_names.front(), std::string(input));
      }
      return true;
    case Component::Kind::exact:
      if (input != component.exact) return false;
      if (result) {
        result->input = std::string(input);
        result->groups.clear();
      }
      return true;
    case Component::Kind::regexp:
      break;
  }
  if (!component.regexp) return false;
  if (!result) return component.regexp->exec(input, nullptr);
  std::vector<std::optional<std::string>> groups;
  if (!component.regexp->exec(input, &groups)) return false;
  result->input = std::string(input);
  result->groups.clear();
  // Capture 0 is the whole match and is skipped; capture i goes to group_names[i-1], so with
  // group_names {"id"} the first capture becomes groups["id"].
  for (std::size_t index = 1; index < groups.size() && index <= component.group_names.size(); ++index) {
    auto& value = groups[index];
    if (value && value->empty() && component.empty_means_unset[index - 1]) value.reset();
    result->groups[component.group_names[index - 1]] = std::move(value);
  }
  return true;
}

// True if the pattern accepts any of the six special schemes; e.g. "http{s}?" matches "http".
bool protocol_component_matches_special_scheme(const Component& component) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (component_matches(component, scheme, nullptr)) return true;
  }
  return false;
}

}  // namespace platform::detail
