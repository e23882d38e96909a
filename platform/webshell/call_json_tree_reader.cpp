// The tree library's reader of a call's body, with a bound on nesting.
#include <string>
#include <utility>
#include <vector>

#include "platform/call_args.hpp"
#include "platform/detail/call_json.hpp"

namespace platform::detail {

namespace {

using nlohmann::json;

// Builds the value as the JSON reader goes, and stops the reader at the
// first array or object that would nest too deep.
class BoundedTreeBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  BoundedTreeBuilder(json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t& /*text*/) { return put(value) != nullptr; }
  bool string(string_t& value) { return put(std::move(value)) != nullptr; }
  bool binary(binary_t& value) { return put(json::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t /*size*/) { return open(json::object()); }
  bool key(string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const json::exception& /*error*/) {
    return false;
  }

  [[nodiscard]] bool too_deep() const { return too_deep_; }

 private:
  json* put(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated key keeps its last value, as the tree parser does.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool open(json container) {
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::size_t max_depth_;
  std::vector<json*> open_;
  string_t key_;
  bool too_deep_ = false;
};

}  // namespace

Result<json> call_json_by_tree_reader(std::span<const std::uint8_t> body) {
  json value;
  BoundedTreeBuilder builder(value, MAX_CALL_JSON_DEPTH);
  const bool parsed = json::sax_parse(body.begin(), body.end(), &builder);
  if (builder.too_deep()) {
    return fail("invalid arguments: the body of the call nests deeper than 128 levels");
  }
  if (!parsed) {
    return fail("invalid arguments: the body of the call is not JSON");
  }
  return value;
}

}  // namespace platform::detail
