// The text description of a library or object file that `list -d` writes and `build`
// reads; build after list -d gives the file back byte for byte. Lines, in file order:
//
//   line                        meaning                                   default
//   --------------------------  ----------------------------------------  ----------------
//   ; any text                  a comment (also blank lines)
//   module KIND [NAME]          starts a module; NAME is the text before  kind 1..65535
//                               the '#' (no blank, no '#', printable),      need a NAME
//                               or x: and the 12 name bytes in hex
//   stamp DATE TIME             yyyy.mm.dd and hh.mm, or words            0 0
//   version MAJOR.MINOR         the version word's two bytes              0.0
//   carried W W W W W W         head words 11-16                          all 0
//   trailer W W                 head words 20-21                          0 0
//   desc-length N               descLength; missing rest bytes are 0      44 + desc bytes,
//                                                                         10 for kind 0
//   pages COUNT LENGTH LAST     the code page words; code bytes not       1 n n for n code
//                               given are 0                               bytes
//   code-length N               the same as pages 1 N N
//   desc HEX / code HEX         descriptor rest / code bytes, appended
//   external NAME M N           an external with M and N items
//   items HEX                   that external's items (4M + 4N bytes),    all 0
//                               appended
//   links L                     the link count                            0
//   link-bytes HEX              the links' bytes (8L), appended           all 0
//   end [WORD]                  the end mark after the last module        none
//   trailing HEX                bytes after the end mark, appended
//
//   body                        after module 0: a sum module with code,
//                               externals and links, as in an object file
//
// Numbers are decimal or 0x hex. A module of kind 0 is its 10-byte head alone, as a
// library's sum module is: only desc-length, pages and body apply to it; after body,
// the code, external, items, links and link-bytes lines too.
#pragma once

#include <ostream>
#include <string>

#include "zkobj/walk.h"

namespace tavo::zkobj {

// Writes the description of the file at path (list -d), read as an object file when
// objectFile is set, with each module's offset and part sizes in a comment before it
// when offsets is (list -ld); returns the exit code.
int describefile(const std::string& path, bool objectFile, bool offsets, std::ostream& out,
                 std::ostream& err);

// The pieces of a description, for a command that writes the modules in another order:
// the first line; one module's lines, the module at offset numbered number (as ENTRY-n
// counts), Step::Module when it was read whole; and, after Step::End, the end line and
// the bytes after the end mark, false when they cannot be read.
void describetitle(const std::string& path, std::ostream& out);
Step describemodule(Walk& w, std::uint64_t offset, std::uint32_t number, bool offsets,
                    std::ostream& out);
bool describetail(Walk& w, bool offsets, std::ostream& out);

}  // namespace tavo::zkobj
