// The update pass's file work: the copy buffer, the new library as the pass writes it
// (the copy pending for it and the listing that waits for its bytes), the run header,
// and the new library's temporary life.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "objunit/modfile.h"
#include "objunit/tavounit.h"

namespace tavo::driver {

struct LibraryFiles;

// A stretch of one source's bytes that goes to the new library as it stands: modules
// kept one after another gather here until something else comes between.
struct PendingCopy {
  objunit::ByteFile* source = nullptr;
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool contents = false;  // bytes beyond heads and count words
};

// Listing text that waits until the new library holds every byte written before it.
struct HeldLine {
  std::int64_t upto = 0;
  std::string text;
};

// The new library as the pass writes it, into the pass's files.
struct LibraryOutput {
  explicit LibraryOutput(LibraryFiles& f) : files(f) {}
  LibraryFiles& files;
  PendingCopy pending;
  std::list<HeldLine> held;  // a deque would allocate when the pass's state is made
};

// Sizes BufSize to what the heap holds (16384 down to 2048) and takes CopyBuffer.
void sizebuffer();
// Passes the rest of the module whose head was just read; with docopy the whole module
// joins the pending copy.
void scan(LibraryOutput& out, objunit::ByteFile& source, const objunit::ModuleHead& head,
          bool docopy);
// Joins the source's bytes [start, end) to the pending copy, a module whose walk is known;
// contents: it has bytes beyond its head and count words.
void keep(LibraryOutput& out, objunit::ByteFile& source, std::int64_t start, std::int64_t end,
          bool contents);
// The listing text of the module just passed: written once the new library holds the
// bytes of every module before it, as they would have been written one by one.
void list(LibraryOutput& out, std::string text);
// The one place the pending copy goes to the new library; the sources keep their
// positions.
void flushcopy(LibraryOutput& out);
// Everything kept reaches the files, each file reporting its own failure, and the listing
// held for it is written: before a warning, and before the new library is closed.
void writeout(LibraryOutput& out);
// From now until endlisting, a report of the run's stop is preceded by the listing of
// the modules whose bytes reach the new library; out must last until the report is made.
void beginlisting(LibraryOutput& out);
void endlisting();

void runheader(LibraryFiles& files, std::string_view modeword, std::string_view oldLibPath);
void newlibheader(LibraryFiles& files, std::string_view newLibPath);
// Creates the new library as a temporary file beside newLibPath, with room reserved
// for the old library's size when it will be about as large.
void opennewlib(LibraryFiles& files, std::string_view newLibPath, bool preallocate);
// Closes the new library, still under its temporary name.
void closenewlib(LibraryFiles& files);
// Renames the closed new library onto newLibPath; a failure is reported as a failed
// close of the new library.
void placenewlib(LibraryFiles& files, std::string_view newLibPath);
// At an early stop: the new library goes, open or closed, and an existing library at
// its name stays as it was.
void droptemp(LibraryFiles& files);

}  // namespace tavo::driver
