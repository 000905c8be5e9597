// The text each report gives a result code.
#include "host/codes.h"

namespace tavo::host {

// The views refer to string literals, so they stay valid after the call. A code without a case,
// such as kNoMemory, gives an empty view, which codetext relies on to detect it.
std::string_view errortext(Result code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kTooManyOpen: return "Too many open files";
    case kAccessDenied: return "File access denied";
    case kBadHandle: return "Invalid file handle";
    case kBadAccessCode: return "Invalid file access code";
    case kReadPastEnd: return "Read past end of file";
    case kDiskFull: return "Disk full";
    case kNotAssigned: return "File not assigned";
    case kNotOpen: return "File not open";
    // Both wrong-mode codes share one text, so a report shows the same words for 104 and 105.
    case kNotOpenForInput:
    case kNotOpenForOutput: return "File opened in bad mode";
    case kBadNumber: return "Invalid numeric format";
    case kDivisionByZero: return "Division by zero";
    case kRangeError: return "Out of range";
    case kStackOverflow: return "Stack overflow";
    case kHeapOverflow: return "Heap overflow";
    case kBadPointer: return "Invalid pointer operation";
    case kFloatOverflow:
    case kFloatUnderflow:
    case kBadFloat: return "Floating point error";
    case kBreak: return "Break by operator.";
    default: return {};
  }
}

// An empty text falls back to the number, so no code is reported blank: 2 gives "File not found",
// 8 gives "Error code 8".
std::string codetext(Result code) {
  std::string_view text = errortext(code);
  return text.empty() ? "Error code " + std::to_string(code) : std::string(text);
}

}  // namespace tavo::host
