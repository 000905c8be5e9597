// The result codes of the whole program, in the DOS and run-time numbering its users
// see as exit codes and in reports, and the text each report gives them. Every folder
// names a code from here; no code is written as a bare number anywhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::host {

// A file operation's result or a stop's exit code; 0 = success.
using Result = std::uint16_t;

constexpr Result kExitOK = 0;
constexpr Result kExitNotDone = 1;  // help shown, no operation, or entries not found

// DOS results of file operations.
constexpr Result kFileNotFound = 2;
constexpr Result kPathNotFound = 3;
constexpr Result kTooManyOpen = 4;
constexpr Result kAccessDenied = 5;
constexpr Result kBadHandle = 6;
constexpr Result kNoMemory = 8;
constexpr Result kBadAccessCode = 12;

// Run-time errors: I/O ...
constexpr Result kReadPastEnd = 100;  // any failed or short read
constexpr Result kDiskFull = 101;     // any failed or short write
constexpr Result kNotAssigned = 102;
constexpr Result kNotOpen = 103;
constexpr Result kNotOpenForInput = 104;
constexpr Result kNotOpenForOutput = 105;
constexpr Result kBadNumber = 106;
// ... and the others.
constexpr Result kDivisionByZero = 200;
constexpr Result kRangeError = 201;  // a value out of range, or a damaged work file
constexpr Result kStackOverflow = 202;
constexpr Result kHeapOverflow = 203;
constexpr Result kBadPointer = 204;
constexpr Result kFloatOverflow = 205;
constexpr Result kFloatUnderflow = 206;
constexpr Result kBadFloat = 207;
constexpr Result kBreak = 250;

// Text of a DOS / run-time error code, empty for a code without text.
std::string_view errortext(Result code);
// The code's text, or "Error code N" for a code without one.
std::string codetext(Result code);

}  // namespace tavo::host
