// The commands behind zkobj_run, with the options they take, and the helpers they
// share for reporting.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zkobj/walk.h"

namespace tavo::zkobj {

struct Options {
  bool longForm = false;  // list -l
  bool describe = false;  // list -d
  bool json = false;
  bool code = false;        // show --code
  bool objectFile = false;  // --object: sum modules have a body
  std::vector<std::string> operands;
};

int listcmd(const Options& o, std::ostream& out, std::ostream& err);
int checkcmd(const Options& o, std::ostream& out, std::ostream& err);
int showcmd(const Options& o, std::ostream& out, std::ostream& err);
int buildcmd(const Options& o, std::ostream& out, std::ostream& err);

// "zkobj: FILE: what" and "zkobj: FILE: offset N: what" on err.
void report(std::ostream& err, const std::string& file, std::string_view what);
void report(std::ostream& err, const std::string& file, std::uint64_t offset,
            std::string_view what);
// Opens a file to walk, reporting on err when it cannot.
bool openreport(Source& src, const std::string& path, std::ostream& err);

// Text forms shared by the commands.
std::string kindtext(std::uint16_t kind);  // the kind word, trimmed; else the number
std::string hexbytes(const unsigned char* bytes, std::size_t n);
std::string wordtext(std::uint16_t word);  // "0x1234"

}  // namespace tavo::zkobj
