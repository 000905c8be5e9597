// Record I/O of ZK9100 object modules: the word and name transfers through which every
// head, count and name of an object file or library passes, plus the text forms of head
// fields that the listing shows. The layout is drawn in modformat.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objunit/modformat.h"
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

// Text forms of head fields.
std::string namestr(const EntryName& name);
// The 10-character word of a module kind; empty for a kind the listing has no word for.
std::string_view kindword(std::uint16_t kind);
std::string intstr(std::int16_t value);
// yyyy.mm.dd; month and day as stored, calendar value or not.
std::string datestr(std::uint16_t date);
// hh.mm; bits 15-11 play no part.
std::string timestr(std::uint16_t time);

}  // namespace tavo::objunit
