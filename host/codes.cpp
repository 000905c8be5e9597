// The text each report gives a result code, and the place each raise site prints.
#include "host/codes.h"

namespace tavo::host {

// The views returned point at string literals, so a caller may keep them for the whole run. An
// empty view is the signal for "no text", which codetext relies on, so a case must not return an
// empty literal for a code that is meant to have one.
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
    // 104 and 105 share one text, as do the three floating point codes 205 to 207, so a code
    // cannot be recovered from its text.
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
    // Named codes land here too: kExitOK, kExitNotDone and kNoMemory have no case, so
    // codetext(kNoMemory) gives "Error code 8".
    default: return {};
  }
}

// Never returns an empty string: a code that errortext has no words for is shown by its decimal
// number.
std::string codetext(Result code) {
  std::string_view text = errortext(code);
  // The explicit std::string gives both branches one type, since a string_view does not turn into
  // a string by itself.
  return text.empty() ? "Error code " + std::to_string(code) : std::string(text);
}

namespace {

// The places are those the reports have always printed; keep each, and give a new site
// one of its own.
constexpr SiteEntry kSites[] = {
    {Site::ReadShort, "ReadShort", {0x0203, 0x0012}},
    {Site::WriteShort, "WriteShort", {0x0203, 0x0020}},
    {Site::HeadShort, "HeadShort", {0x0203, 0x005A}},
    {Site::ParamNoMemory, "ParamNoMemory", {0x0201, 0x0022}},
    {Site::ParamTooMany, "ParamTooMany", {0x0201, 0x004F}},
    {Site::ParamFileRead, "ParamFileRead", {0x0204, 0x0025}},
    {Site::IndexTooDeep, "IndexTooDeep", {0x0304, 0x0039}},
    {Site::IndexRepair, "IndexRepair", {0x0307, 0x006A}},
    {Site::PageCount, "PageCount", {0x0308, 0x003E}},
    {Site::PageKey, "PageKey", {0x0308, 0x0044}},
    {Site::RecordsFull, "RecordsFull", {0x0302, 0x00B8}},
    {Site::FreeLink, "FreeLink", {0x0302, 0x00C0}},
    {Site::FreeCount, "FreeCount", {0x0302, 0x00C2}},
    {Site::RecordNumber, "RecordNumber", {0x0302, 0x00CF}},
    {Site::TooManyModules, "TooManyModules", {0x0403, 0x002A}},
    {Site::OldLibraryWalk, "OldLibraryWalk", {0x0403, 0x007D}},
    {Site::AppendWalk, "AppendWalk", {0x0403, 0x0093}},
    {Site::CopyShort, "CopyShort", {0x0404, 0x0038}},
    {Site::CopyRound, "CopyRound", {0x0404, 0x0040}},
    {Site::CopyBuffer, "CopyBuffer", {0x0404, 0x004C}},
    {Site::CopyFlush, "CopyFlush", {0x0404, 0x008C}},
    {Site::BadBody, "BadBody", {0x0404, 0x00BA}},
    {Site::ObjectScan, "ObjectScan", {0x0402, 0x0089}},
    {Site::EntryRange, "EntryRange", {0x0402, 0x00A9}},
    {Site::OutOfMemory, "OutOfMemory", {0x0101, 0x0027}},
    {Site::KeyWait, "KeyWait", {0x0102, 0x0031}},
    {Site::OpenWait, "OpenWait", {0x0104, 0x0020}},
    {Site::WindowMemory, "WindowMemory", {0x0105, 0x002F}},
    {Site::LockWait, "LockWait", {0x0108, 0x0036}},
    {Site::LockFileWait, "LockFileWait", {0x0108, 0x0053}},
    {Site::LockRangeWait, "LockRangeWait", {0x0108, 0x0064}},
    {Site::CopierMemory, "CopierMemory", {0x0109, 0x0056}},
    {Site::StreamRead, "StreamRead", {0x010A, 0x0052}},
    {Site::ConsoleRead, "ConsoleRead", {0x010A, 0x0053}},
    {Site::CopierWaitStart, "CopierWaitStart", {0x010A, 0x00D1}},
    {Site::CopierWait, "CopierWait", {0x010A, 0x00D2}},
    {Site::SpoolWrite, "SpoolWrite", {0x010C, 0x0044}},
    {Site::SpoolCreate, "SpoolCreate", {0x010C, 0x005B}},
    {Site::SpoolRound, "SpoolRound", {0x010C, 0x005F}},
    {Site::SpoolFault, "SpoolFault", {0x010C, 0x0060}},
    {Site::SpoolRead, "SpoolRead", {0x010C, 0x0064}},
    {Site::SpoolBound, "SpoolBound", {0x010C, 0x0069}},
    {Site::CopierHandover, "CopierHandover", {0x0109, 0x0034}},
    {Site::CopierCancelled, "CopierCancelled", {0x0109, 0x005F}},
    {Site::StartMemory, "StartMemory", {0x0101, 0x0013}},
    {Site::LockRefused, "LockRefused", {0x0108, 0x0070}},
};

}  // namespace

// The span covers a constant array that lives as long as the program, and takes its length from
// it, so a new row shows up here without another change.
std::span<const SiteEntry> site_table() { return kSites; }

// A linear search by the site's value, not by its position, so the order of the rows does not
// matter here; were a site listed twice, the first row would win. Site::PageKey gives {0x0308,
// 0x0044}. PageCount has the same seg, so it takes seg and ofs together to tell two places apart.
SitePlace place_of(Site site) {
  for (const SiteEntry& e : kSites)
    if (e.site == site) return e.place;
  // Site::Count ends up here, having no row, and so would a new enumerator added without one: the
  // compiler does not ask for it. The zeros come from SitePlace's member defaults.
  return {};
}

}  // namespace tavo::host
