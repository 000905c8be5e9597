// The update pass's file work: the copy buffer, moving module bytes between libraries
// and object files, the run header, and the new library's temporary life.
#pragma once

#include <cstdint>
#include <string_view>

#include "objunit/modfile.h"
#include "objunit/tavounit.h"

namespace tavo::driver {

// Sizes BufSize to what the heap holds (16384 down to 2048) and takes CopyBuffer.
void sizebuffer();
// Passes the rest of the module whose head was just read; with docopy the whole module
// joins the run that goes to the target unchanged.
void scan(objunit::ByteFile& source, objunit::ByteFile& target, const objunit::ModuleHead& head,
          bool docopy);
// Joins the source's bytes [start, end) to the run, a module whose walk is known; contents:
// it has bytes beyond its head and count words.
void keep(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t start,
          std::int64_t end, bool contents);

// Copies the run scan has gathered; the sources keep their positions.
void flushcopy();

void runheader(std::string_view modeword, std::string_view oldLibPath);
void newlibheader(std::string_view newLibPath);
// Creates the new library as a temporary file beside newLibPath, with room reserved
// for the old library's size when it will be about as large.
void opennewlib(std::string_view newLibPath, bool preallocate);
// Closes the new library, still under its temporary name.
void closenewlib();
// Renames the closed new library onto newLibPath; a failure is reported as a failed
// close of the new library.
void placenewlib(std::string_view newLibPath);
// At an early stop: the new library goes, open or closed, and an existing library at
// its name stays as it was.
void droptemp();

}  // namespace tavo::driver
