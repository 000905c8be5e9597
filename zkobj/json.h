// The JSON that zkobj writes for scripts: one object per line, fields in a fixed order.
// Name bytes outside printable ASCII are written as \u00XX, so any name round-trips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::zkobj {

// A JSON string holding the bytes of text.
std::string jsonstring(std::string_view text);

struct JsonObject {
  std::string text = "{";
  JsonObject& raw(std::string_view key, std::string_view json);
  JsonObject& str(std::string_view key, std::string_view value) {
    return raw(key, jsonstring(value));
  }
  JsonObject& num(std::string_view key, std::int64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  std::string done() const { return text + "}"; }
};

}  // namespace tavo::zkobj
