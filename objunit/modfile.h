// Record I/O of ZK9100 object modules: the word and name transfers through which every
// head, count and name of an object file or library passes. The layout is drawn in
// format/modformat.h, the text forms of head fields in format/headtext.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/headtext.h"
#include "format/modformat.h"
#include "objunit/tavounit.h"

namespace tavo::objunit {

// Record transfers. Each checks the host transfer with checkio (a failed one reports
// and stops); a short read stops with run-time error 100, a short write with 101.
void readint(ByteFile& file, std::uint16_t& word);
// readint of the word at offset `at`, in one transfer.
void readintat(ByteFile& file, std::int64_t at, std::uint16_t& word);
void writeint(ByteFile& file, std::uint16_t word);
void readname(ByteFile& file, EntryName& name);
void writename(ByteFile& file, const EntryName& name);
// Reads the next head; descLength is EndMark at the end of the sequence: at the physical
// end, or at a first word of 0 or >= 0x8000, only descLength changes and the other
// fields keep what they held. A descLength above 32000 warns and waits for a key.
void inhead(ByteFile& file, ModuleHead& head);
// inhead without the warning, for a caller that has output to settle before it.
void readhead(ByteFile& file, ModuleHead& head);
// The warning inhead gives a head read: for a descLength above 32000, a line and a
// wait for a key; it changes nothing.
void descwarning(const ModuleHead& head);
// Writes exactly the bytes inhead read for this head (10 for kind 0, else 44).
void writehead(ByteFile& file, const ModuleHead& head);

// The stop reasons of a transfer just made on file that moved done of its n bytes: the
// read found the file's end (returns 100), the write found no room (returns 101). Each
// names the byte where the transfer began; the caller raises the error.
std::uint16_t shortread(const ByteFile& file, std::int64_t done, std::int64_t n);
std::uint16_t shortwrite(const ByteFile& file, std::int64_t done, std::int64_t n);

}  // namespace tavo::objunit
