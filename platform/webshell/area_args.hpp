#pragma once
// Reading the arguments of the shell's own page commands: one JSON object,
// each member checked for its kind, every error in the shell's argument
// error wording with the key and the command's name.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge.hpp"
#include "platform/command.hpp"
#include "platform/page_resources.hpp"

namespace platform::detail {

class AreaArgs {
 public:
  explicit AreaArgs(const ServiceRequest& request) : request_(request) {}

  // The member, none when absent or null, or the error (a bytes payload).
  [[nodiscard]] Result<const nlohmann::json*> find(std::string_view key) const;
  [[nodiscard]] Result<const nlohmann::json*> required(std::string_view key) const;

  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<bool> flag(std::string_view key) const;
  [[nodiscard]] Result<std::optional<bool>> optional_flag(std::string_view key) const;
  [[nodiscard]] Result<double> number(std::string_view key) const;
  [[nodiscard]] Result<std::int64_t> integer(std::string_view key, std::int64_t min, std::int64_t max) const;
  [[nodiscard]] Result<std::optional<std::int64_t>> optional_integer(std::string_view key, std::int64_t min,
                                                                     std::int64_t max) const;
  // A resource id: a positive integer.
  [[nodiscard]] Result<ResourceId> rid(std::string_view key = "rid") const;
  [[nodiscard]] Result<std::optional<ResourceId>> optional_rid(std::string_view key) const;
  [[nodiscard]] Result<std::vector<ResourceId>> rid_list(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> text_list(std::string_view key) const;
  // Any JSON value; null when absent.
  [[nodiscard]] Result<nlohmann::json> value(std::string_view key) const;

  [[nodiscard]] std::string invalid_value(std::string_view key, const nlohmann::json& value,
                                          std::string_view expected) const;
  [[nodiscard]] std::string_view command() const { return request_.command; }

 private:
  [[nodiscard]] Result<std::int64_t> integer_of(std::string_view key, const nlohmann::json& value, std::int64_t min,
                                                std::int64_t max) const;
  const ServiceRequest& request_;
};

// One command of an area: the answer or the error text.
template <class Area>
using AreaCommand = CommandReply (*)(Area& area, ServiceRequest& request);

// Runs the command of that name from the table, or gives false for a name it lacks.
template <class Area, std::size_t N>
bool run_area_command(const std::pair<std::string_view, AreaCommand<Area>> (&table)[N], Area& area,
                      ServiceRequest& request) {
  for (const auto& [name, command] : table) {
    if (name == request.command) {
      request.reply.send(command(area, request));
      return true;
    }
  }
  return false;
}

// Gives the value of a Result or returns its error from the enclosing command.
#define AREA_TRY(var, expr)            \
  auto var##_result = (expr);          \
  if (!var##_result) {                 \
    return fail(var##_result.error()); \
  }                                    \
  auto var = std::move(*var##_result)

// Returns the error of a Status or a Result from the enclosing command.
#define AREA_CHECK(expr)                           \
  do {                                             \
    if (auto area_check_ = (expr); !area_check_) { \
      return fail(area_check_.error());            \
    }                                              \
  } while (false)

}  // namespace platform::detail
