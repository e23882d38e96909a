// The SIMD reader of a call's body, turned into the tree library's value.
// It answers only where its value is surely the tree reader's; every refusal
// and every case where the two could part is left to the tree reader.
//
// Where the two part (tried on simdjson 3.0.1, each kernel): the tree reader
// accepts a leading byte order mark, ends the text at a NUL byte between
// values ("[1]\0x" is [1]), makes integers past 64 bits floats, and makes
// "-0" a signed integer 0; simdjson refuses the first three and reads "-0" as
// the same 0 as "0". Everything else met so far (surrogates, bad UTF-8,
// control bytes in strings, blanks, overflow and underflow, what follows the
// value) gets the same acceptance and value from both.
#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_args.hpp"
#include "platform/detail/call_json.hpp"

namespace platform::detail {

namespace {

using nlohmann::json;

// True when the text holds "-0" as a whole number: the tree reader makes it
// a signed 0 where the SIMD reader's 0 cannot tell it from an unsigned one.
bool has_negative_integer_zero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    const std::size_t next = at + 2;
    if (next == text.size()) {
      return true;
    }
    const char c = text[next];
    if (c != '.' && c != 'e' && c != 'E' && (c < '0' || c > '9')) {
      return true;
    }
  }
  return false;
}

class Converter {
 public:
  // `depth`: the arrays and objects around `element`.
  bool convert(simdjson::dom::element element, std::size_t depth, json& out) {
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        if (depth >= MAX_CALL_JSON_DEPTH) {
          return false;
        }
        out = json::array();
        json::array_t& items = *out.get_ptr<json::array_t*>();
        const simdjson::dom::array array = element.get_array().value_unsafe();
        for (simdjson::dom::element item : array) {
          if (!convert(item, depth + 1, items.emplace_back())) {
            return false;
          }
        }
        return true;
      }
      case simdjson::dom::element_type::OBJECT: {
        if (depth >= MAX_CALL_JSON_DEPTH) {
          return false;
        }
        out = json::object();
        json::object_t& members = *out.get_ptr<json::object_t*>();
        const simdjson::dom::object object = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair member : object) {
          // A repeated key keeps its last value, as the tree reader does.
          json& slot = members[std::string(member.key)];
          if (!convert(member.value, depth + 1, slot)) {
            return false;
          }
        }
        return true;
      }
      case simdjson::dom::element_type::INT64: {
        const std::int64_t value = element.get_int64().value_unsafe();
        if (value < 0) {
          out = value;
        } else {
          // Written without a sign: the tree reader makes it unsigned.
          if (value == 0) {
            saw_zero_ = true;
          }
          out = static_cast<std::uint64_t>(value);
        }
        return true;
      }
      case simdjson::dom::element_type::UINT64:
        out = element.get_uint64().value_unsafe();
        return true;
      case simdjson::dom::element_type::DOUBLE:
        out = element.get_double().value_unsafe();
        return true;
      case simdjson::dom::element_type::STRING:
        out = std::string(element.get_string().value_unsafe());
        return true;
      case simdjson::dom::element_type::BOOL:
        out = element.get_bool().value_unsafe();
        return true;
      case simdjson::dom::element_type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

  [[nodiscard]] bool saw_zero() const { return saw_zero_; }

 private:
  bool saw_zero_ = false;
};

}  // namespace

std::optional<json> call_json_by_simd_reader(std::vector<std::uint8_t>& body) {
  const std::size_t size = body.size();
  // The reader reads a little past the text; growing within the capacity
  // does not move the body.
  body.resize(size + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  // One level past the limit, so that a body too deep by one is still read
  // and the conversion sees its depth; deeper ones stop the reader early.
  if (parser.allocate(size, MAX_CALL_JSON_DEPTH + 1) != simdjson::SUCCESS) {
    body.resize(size);
    return std::nullopt;
  }
  simdjson::dom::element root;
  const simdjson::error_code error = parser.parse(body.data(), size, false).get(root);
  body.resize(size);
  if (error != simdjson::SUCCESS) {
    return std::nullopt;
  }
  json value;
  Converter converter;
  if (!converter.convert(root, 0, value)) {
    return std::nullopt;
  }
  if (converter.saw_zero() &&
      has_negative_integer_zero(std::string_view(reinterpret_cast<const char*>(body.data()), size))) {
    return std::nullopt;
  }
  return value;
}

}  // namespace platform::detail
