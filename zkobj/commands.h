// The commands behind zkobj_run, with the options they take, and the helpers they
// share for reporting.
#pragma once

#include <functional>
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
  bool dot = false;         // refs --dot
  bool check = false;       // order --check
  bool whoGiven = false;    // refs --who NAME
  std::string who;
  std::vector<std::string> operands;
};

int listcmd(const Options& o, std::ostream& out, std::ostream& err);
int checkcmd(const Options& o, std::ostream& out, std::ostream& err);
int showcmd(const Options& o, std::ostream& out, std::ostream& err);
int buildcmd(const Options& o, std::ostream& out, std::ostream& err);
int diffcmd(const Options& o, std::ostream& out, std::ostream& err);
int refscmd(const Options& o, std::ostream& out, std::ostream& err);
int ordercmd(const Options& o, std::ostream& out, std::ostream& err);

// "zkobj: FILE: what" and "zkobj: FILE: offset N: what" on err; with --json also a record
// of type "error" (or "fault": a damaged file) on standard output, so a script reading
// it meets only JSON.
void report(std::ostream& err, const std::string& file, std::string_view what);
void report(std::ostream& err, const std::string& file, std::uint64_t offset,
            std::string_view what, bool fault = false);
// The report of a walk that stopped at a fault (Step::Fault) or a failed read.
void walkreport(std::ostream& err, const Walk& w, Step step);
// The JSON record alone, with --json; file and offset may be null.
void record(std::string_view type, const std::string* file, const std::uint64_t* offset,
            std::string_view what);
// A wrong command line: "zkobj: what" and the usage on err, the record; returns 2.
int usagefault(std::ostream& err, const std::string& what);
// Opens a file to walk, reporting on err when it cannot.
bool openreport(Source& src, const std::string& path, std::ostream& err);

// Walks w to the end of its sequence, handing each module to `each` once its bytes have
// passed the sink (when there is one). kExitOk at the end; a fault or a failed read is
// reported on err and gives kExitFaults or kExitTrouble.
int eachmodule(Walk& w, const PartSink* sink, const std::function<void(const ModuleInfo&)>& each,
               std::ostream& err);
// The fields that open a module's JSON record (list, show): type, file, number, offset,
// size.
struct JsonObject;
void jsonmodule(JsonObject& j, const std::string& file, const ModuleInfo& m);

// The last line of a listing: the module count and where the sequence ended (list's
// "end" record with json), after the walk reached Step::End.
std::string endline(const std::string& file, const Walk& w, bool json);

// Text forms shared by the commands.
std::string kindtext(std::uint16_t kind);  // the kind word, trimmed; else the number
std::string trimright(std::string_view text);  // without its trailing blanks
std::string hexbytes(const unsigned char* bytes, std::size_t n);
std::string wordtext(std::uint16_t word);  // "0x1234"

}  // namespace tavo::zkobj
