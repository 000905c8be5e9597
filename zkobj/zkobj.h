// zkobj, the companion tool that lists, checks, shows and builds ZK9100 libraries and
// object files. The program is a thin main over this entry, which tests call.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavo::zkobj {

// Exit codes of a run.
constexpr int kExitOk = 0;
constexpr int kExitFaults = 1;   // check found faults; list or show met a damaged file;
                                 // show found no such module
constexpr int kExitTrouble = 2;  // bad command line or description; a file cannot be
                                 // read or written

// Runs one command line (args without the program name); results go to out, errors
// to err as "zkobj: FILE: offset N: what". Returns the exit code.
int zkobj_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tavo::zkobj
