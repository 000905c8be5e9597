// JSON strings and objects built as text; nothing is parsed here.
#include "zkobj/json.h"

#include <cstdio>

namespace tavo::zkobj {

std::string jsonstring(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
  // The text starts as "{" alone, so only a second or later field finds more and gets a comma.
  if (text.size() > 1) text += ",";
  text += jsonstring(key);
  text += ":";
  text += json;
  return *this;
}

}  // namespace tavo::zkobj
