// zkobj runs in process for the tests (in hostrun.h's TempDir), and a small reader of
// the JSON lines zkobj writes (objects of strings, numbers, booleans, null and arrays),
// so tests look at fields rather than at text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hostrun.h"
#include "zkobj/zkobj.h"

namespace tavo::testing {

struct ZkRun {
  int code = 0;
  std::string out, err;
};

inline ZkRun zkobj(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  ZkRun r;
  r.code = tavo::zkobj::zkobj_run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A parsed JSON value; text holds a string's bytes or a number's digits.
struct Json {
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  bool has(const std::string& k) const { return fields.count(k) != 0; }
  const Json& operator[](const std::string& k) const { return fields.at(k); }
  long long num() const { return std::stoll(text); }
};

// Parses one JSON value from s at i; throws on anything malformed.
Json parsejson(const std::string& s, std::size_t& i);
inline Json parsejson(const std::string& s) {
  std::size_t i = 0;
  Json v = parsejson(s, i);
  if (i != s.size()) throw std::runtime_error("trailing text in " + s);
  return v;
}

// Every line of out as a JSON object.
inline std::vector<Json> jsonlines(const std::string& out) {
  std::vector<Json> v;
  for (const std::string& l : lines(out)) v.push_back(parsejson(l));
  return v;
}

}  // namespace tavo::testing
