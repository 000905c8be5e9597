// What tavo takes a word of its command line or of a parameter file for, once the word is
// folded to lower case. The one statement of that grammar: tavo sorts its words by it and
// zkobj check tells by it which module names no word can give.
#pragma once

#include <string_view>

namespace tavo::objunit {

enum class Word {
  ParamFile,    // paramin-FILE
  SourcePath,   // sourcepath-DIR
  NewLibrary,   // =NEWLIB-WORKDIR
  Operation,    // /INSERT, /DELETE, /EXTRACT: a '/' and no second one (with one: a path)
  OldLibrary,   // any word holding lib- (LIB-OLDLIB)
  EntryNumber,  // any other holding entry- (ENTRY-N)
  Name,         // an object file's name with /INSERT, a module's otherwise
};

Word wordkind(std::string_view word);
// What a word that wordkind leaves to the parameter list names: OldLibrary, EntryNumber
// or Name.
Word paramkind(std::string_view param);

}  // namespace tavo::objunit
