// The grammar of tavo's words: each form by where its mark stands, so a word that only
// holds a mark elsewhere is taken for what it is.
#include <gtest/gtest.h>

#include "format/words.h"

namespace tavo::objunit {
namespace {

TEST(Words, EachFormByWhereItsMarkStands) {
  const struct {
    const char* word;
    Word kind;
  } cases[] = {
      {"paramin-up.txt", Word::ParamFile},  {"xparamin-a", Word::Name},
      {"sourcepath-src", Word::SourcePath}, {"=new-wd", Word::NewLibrary},
      {"a=b", Word::Name},                  {"/delete", Word::Operation},
      {"/", Word::Operation},               {"/home/ann/m1.obj", Word::Name},
      {"lib-old", Word::OldLibrary},        {"mylib-x", Word::OldLibrary},
      {"entry-3", Word::EntryNumber},       {"xentry-3", Word::EntryNumber},
      {"lib-entry-3", Word::OldLibrary},    {"/a/lib-b", Word::OldLibrary},
      {"parser", Word::Name},               {"lib", Word::Name},
  };
  for (const auto& c : cases) EXPECT_EQ(wordkind(c.word), c.kind) << c.word;
  // A parameter is never read as the forms sorted out before it.
  EXPECT_EQ(paramkind("/delete"), Word::Name);
  EXPECT_EQ(paramkind("=new"), Word::Name);
}

}  // namespace
}  // namespace tavo::objunit
