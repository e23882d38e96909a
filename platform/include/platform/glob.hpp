/*
 * compile_glob turns pattern text into a GlobPattern that keeps the text and a compiled form, and
 * glob_match tests a label against that compiled form.
 */
#pragma once
// Glob patterns ("*", "?", "[...]") matched against a whole label, case-sensitively.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

class GlobPattern {
 public:
  struct Compiled;
  explicit GlobPattern(std::shared_ptr<const Compiled> compiled, std::string text)
      : compiled_(std::move(compiled)), text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  const Compiled& compiled() const { return *compiled_; }

 private:
  // Held through a shared pointer to const, so copies of a GlobPattern share one compiled form and
  // never change it.
  std::shared_ptr<const Compiled> compiled_;
  std::string text_;
};

[[nodiscard]] Result<GlobPattern> compile_glob(std::string_view pattern);
[[nodiscard]] bool glob_match(const GlobPattern& pattern, std::string_view label);

}  // namespace platform
