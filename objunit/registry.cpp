// The registry of open byte files and the two reports that close them: checkio for a
// failed file operation and errorreport for a run-time error. Both stop or end the run,
// so a caller that goes on can count on success.
#include <string>

#include "objunit/tavounit.h"

namespace tavo::objunit {

namespace {

// A code without a text writes nothing, not even a line end, so in checkio's report the file name
// then follows the number on the same line.
void write_code_text(std::uint16_t code) {
  std::string_view text = host::errortext(code);
  if (!text.empty()) host::con_writeln(text);
}

}  // namespace

// Slot 0 stays unused and slot 8 is never compared. With 1..7 taken, enterfile puts the eighth
// file in slot 8, and closefile reaches it there through the same fallback result.
std::uint16_t findslot(const ByteFile* file) {
  for (std::uint16_t i = 1; i < RegistrySlots; ++i)
    if (Tavo.FileRegistry[i] == file) return i;
  return RegistrySlots;
}

void openfile(ByteFile& file, std::string_view name, bool create) {
  std::string n = cut(name, host::MaxText);
  if (create)
    host::create(file, n);
  else
    host::open_read(file, n);
  // Does not return on failure, so only a file that did open enters the registry.
  checkio(file);
  enterfile(file);
}

void enterfile(ByteFile& file) { Tavo.FileRegistry[findslot(nullptr)] = &file; }

void closefile(ByteFile& file) {
  host::close(file);
  checkio(file);
  Tavo.FileRegistry[findslot(&file)] = nullptr;
}

bool fileexists(std::string_view name) {
  host::File probe;
  host::open_read(probe, cut(name, host::MaxText));
  // The open's result is saved before the close; the later ioresult call takes the close's own
  // result, so that a following checkio does not report it.
  Tavo.LastIOResult = host::ioresult();
  if (Tavo.LastIOResult == 0) host::close(probe);
  host::ioresult();
  return Tavo.LastIOResult == 0;
}

namespace {

// The report of a failed file operation, out of the way of the checks that pass.
[[noreturn]] void ioerror(ByteFile& file, std::uint16_t code) {
  host::stop_reason(file.name, host::failure_text(file, code));
  host::begin_report();
  host::con_writeln();
  host::con_write("**  File I/O Error " + std::to_string(code) + "   ");
  write_code_text(code);
  host::con_writeln(" File " + file.name);
  for (std::uint16_t i = 1; i <= RegistrySlots; ++i) {
    ByteFile* f = Tavo.FileRegistry[i];
    if (f != nullptr && host::is_open(*f)) host::close(*f);
  }
  host::con_writeln(" Program terminated.");
  host::halt(code);
}

}  // namespace

void checkio(ByteFile& file) {
  Tavo.LastIOResult = host::ioresult();
  if (Tavo.LastIOResult != 0) ioerror(file, Tavo.LastIOResult);
}

void errorreport(std::string_view title) {
  if (!host::Run.ErrorPending) return;
  std::uint16_t code = host::Run.ExitCode;
  host::begin_report();
  host::con_writeln(title);
  host::con_write("*** Runtime error ( " + std::to_string(code) + "): ");
  std::string_view text = host::errortext(code);
  host::con_write(text.empty() ? "Error code " + std::to_string(code) : std::string(text));
  host::con_write(",  called from ");
  writehex(host::Run.ErrorSeg, 4);
  host::con_write(":");
  writehex(host::Run.ErrorOfs, 4);
  host::con_writeln();
  for (std::uint16_t i = 1; i <= RegistrySlots; ++i) {
    ByteFile* f = Tavo.FileRegistry[i];
    if (f == nullptr || !host::is_open(*f)) continue;
    host::close(*f);
    host::con_writeln("  File closed: " + f->name);
  }
  host::con_writeln(" Program terminated.");
  // Lets a later exit procedure, such as tavounit_exit, see that the error has been reported.
  // Unlike checkio, this report returns to its caller.
  host::Run.ErrorPending = false;
}

void writehex(std::uint16_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Highest digit first: 0x0403 with 4 digits shifts by 12, 8, 4 and 0 and gives "0403"; with 2
  // digits it gives "03".
  for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
  host::con_write(out);
}

}  // namespace tavo::objunit
