// Parameter files: the words of a paramin- file are parsed at the place where the
// paramin- word stood, as if typed there. Words are runs of bytes above the blank;
// a Ctrl-Z byte ends the file like its physical end, and a UTF-8 byte-order mark that
// opens it is passed over.
#include "objunit/tavounit.h"

namespace tavo::objunit {

namespace {

constexpr unsigned char kCtrlZ = 26;
constexpr unsigned char kBlank = ' ';
constexpr std::uint16_t kMaxParamDepth = 16;  // paramin- files in one chain
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
// Far beyond 65535 words of 79 characters: a larger file is an endless input
// (/dev/zero, `yes`) that would otherwise be read for good.
constexpr std::uint64_t kMaxParamBytes = std::uint64_t{16} << 20;
std::uint64_t MostParamBytes = kMaxParamBytes;

// Writes the parameter-file message for name and stops with code 2; `reason` is what
// standard error says.
[[noreturn]] void paramstop(const std::string& name, std::string_view why,
                            std::string_view reason) {
  host::con_writeln("!!  Paramin file " + name + std::string(why));
  host::stop_reason(name, reason);
  host::halt(host::kFileNotFound);
}

// The next byte of the file as read, or -1 where a read delivers nothing: the end is
// there, not at the size the file reports, so a pipe is read to its real end. Only bytes
// that arrive count towards the bound, so a file of exactly the bound is taken whole. A
// failed read stops the run with its report: the words not read would make it another
// run, one that can replace a library wrongly.
int rawbyte() {
  host::File& f = Tavo.ParamFile;
  host::breakpoint(host::Site::ParamFileRead);
  unsigned char ch = 0;
  std::size_t done = 0;
  host::read(f, &ch, 1, done);
  checkio(f);
  if (done != 1) return -1;
  if (++Tavo.ParamBytes > MostParamBytes)
    paramstop(f.name, "  too large.",
              "a parameter file of more than " + std::to_string(MostParamBytes) + " bytes");
  return ch;
}

// An editor that saves UTF-8 may put a byte-order mark first; it belongs to no word.
// What is read of a start that only looks like one is handed out as it came.
void skipbom() {
  for (unsigned char b : kByteOrderMark) {
    const int ch = rawbyte();
    if (ch < 0) return;
    Tavo.ParamAhead.push_back(static_cast<char>(ch));
    if (ch != b) return;
  }
  Tavo.ParamAhead.clear();
}

// The next byte of ParamFile, or Ctrl-Z at its end. A Ctrl-Z byte ends the file too, and
// it stays ended.
unsigned char nextchar() {
  if (Tavo.ParamFileEnded || !host::is_open(Tavo.ParamFile)) return kCtrlZ;
  int ch = -1;
  if (Tavo.ParamAheadAt < Tavo.ParamAhead.size()) {
    ch = static_cast<unsigned char>(Tavo.ParamAhead[Tavo.ParamAheadAt++]);
  } else {
    ch = rawbyte();
  }
  if (ch >= 0 && ch != kCtrlZ) return static_cast<unsigned char>(ch);
  Tavo.ParamFileEnded = true;
  return kCtrlZ;
}

}  // namespace

// The next word; empty when the file is done. The byte that ends a word is used up. A
// longer word than 79 bytes keeps 80 of them, enough for parseparam to refuse it.
void readtoken(std::string& word) {
  word.clear();
  unsigned char ch = nextchar();
  while (ch <= kBlank && ch != kCtrlZ) ch = nextchar();
  while (ch > kBlank) {
    if (word.size() <= host::MaxText) word.push_back(static_cast<char>(ch));
    ch = nextchar();
  }
}

void readparamfile(std::string_view text) {
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return;
  std::string name = cut(text.substr(dash + 1), host::MaxText);
  if (Tavo.ParamDepth >= kMaxParamDepth)
    paramstop(name, "  nested too deeply.",
              "parameter files nested more than " + std::to_string(kMaxParamDepth) + " deep");
  if (Tavo.ParamFileOpen) {
    host::close(Tavo.ParamFile);
    host::ioresult();
  }
  host::open_text(Tavo.ParamFile, name);
  Tavo.LastIOResult = host::ioresult();
  if (Tavo.LastIOResult != 0)
    paramstop(name, "  not found.", host::failure_text(Tavo.ParamFile, Tavo.LastIOResult));
  Tavo.ParamFileOpen = true;
  Tavo.ParamFileEnded = false;
  Tavo.ParamBytes = 0;
  Tavo.ParamAhead.clear();
  Tavo.ParamAheadAt = 0;
  skipbom();
  Tavo.ParamDepth++;
  std::string word;
  for (readtoken(word); !word.empty(); readtoken(word)) parseparam(word);
  host::close(Tavo.ParamFile);
  Tavo.LastIOResult = host::ioresult();
  Tavo.ParamFileOpen = false;
  Tavo.ParamDepth--;
}

void set_param_bound(std::uint64_t bytes) { MostParamBytes = bytes > 0 ? bytes : kMaxParamBytes; }

}  // namespace tavo::objunit
