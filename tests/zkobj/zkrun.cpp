// The JSON reader of the zkobj tests: strict enough that output which is not JSON fails.
#include "tests/zkobj/zkrun.h"

#include <stdexcept>

namespace tavo::testing {

namespace {

// It never returns, so callers can go on after the check as if the input were good.
[[noreturn]] void bad(const std::string& s, std::size_t i) {
  throw std::runtime_error("not JSON at " + std::to_string(i) + ": " + s);
}

// Expects i on the opening quote and leaves it just past the closing one.
std::string jstring(const std::string& s, std::size_t& i) {
  std::string out;
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x20) bad(s, i);
    if (s[i] != '\\') {
      out += s[i];
    } else if (++i < s.size() && s[i] == 'u' && i + 4 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else if (i < s.size() && (s[i] == '"' || s[i] == '\\' || s[i] == '/')) {
      out += s[i];
    } else {
      bad(s, i);
    }
  }
  if (i >= s.size()) bad(s, i);
  ++i;
  return out;
}

}  // namespace

// Leaves i just past the value. Blanks between tokens are not skipped, so they count as errors.
Json parsejson(const std::string& s, std::size_t& i) {
  Json v;
  if (i >= s.size()) bad(s, i);
  char c = s[i];
  if (c == '"') {
    v.type = Json::String;
    v.text = jstring(s, i);
  } else if (c == '{' || c == '[') {
    v.type = c == '{' ? Json::Object : Json::Array;
    char close = c == '{' ? '}' : ']';
    ++i;
    while (i < s.size() && s[i] != close) {
      // From the second element on a comma is required. A trailing one, as in [1,], fails because
      // no value starts at the bracket.
      if (!v.fields.empty() || !v.items.empty()) {
        if (s[i] != ',') bad(s, i);
        ++i;
      }
      if (v.type == Json::Array) {
        v.items.push_back(parsejson(s, i));
        continue;
      }
      if (i >= s.size() || s[i] != '"') bad(s, i);
      std::string key = jstring(s, i);
      if (i >= s.size() || s[i] != ':') bad(s, i);
      ++i;
      v.fields[key] = parsejson(s, i);
    }
    if (i >= s.size()) bad(s, i);
    ++i;
  } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
    v.type = Json::Bool;
    v.text = c == 't' ? "true" : "false";
    i += v.text.size();
  } else if (s.compare(i, 4, "null") == 0) {
    // The type stays at its default, Null.
    i += 4;
  } else {
    // Whole numbers only: in 1.5 the value ends before the dot, which the caller then rejects.
    std::size_t end = s.find_first_not_of("-0123456789", i);
    if (end == i) bad(s, i);
    v.type = Json::Number;
    v.text = s.substr(i, end - i);
    i = end == std::string::npos ? s.size() : end;
  }
  return v;
}

}  // namespace tavo::testing
