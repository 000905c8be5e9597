// The corpus's hand-made groups: how names are found and defaulted, work directories,
// warnings, long listings, where the new library lands, and words at their limits.
#include "tests/support/golden_make.h"

namespace tavo::testing {

namespace {

// Constants of one source file are initialised from the top down, and kLib and kObj are built from
// these modules, so the modules have to stay above them. The first argument of zk is the module's
// kind and the second its name. Insert matches on both, so changing either can turn a replacement
// into an addition.
const ZkModule A = zk(1, "alpha").pages(1, 0, 12).external("puts", 2, 1).links(2);
const ZkModule B = zk(2, "beta").pages(3, 16, 5).rest("desc").release(0x0102);
const ZkModule C = zk(3, "gamma").stamp(0x1949, 0x0385).release(0x0305).pages(1, 0, 8);
const ZkModule D = zk(6, "delta").pages(1, 0, 3).links(1);
// B2 has the kind and name of B but other pages and another release, so inserting it replaces
// beta, and the record shows which of the two is in the result. E matches nothing in kLib and is
// appended.
const ZkModule B2 = zk(2, "beta").pages(1, 0, 30).release(0x0200);
const ZkModule E = zk(1, "epsilon").pages(1, 0, 7);

// Entry numbers count from 1 in this order: alpha 1, beta 2, the sum module 3, gamma 4, delta 5.
// The cases below that say entry-N rely on these positions, so a module added in the middle would
// change what they choose.
const std::string kLib = zk_file({A, B, zk_sum(), C, D});
const std::string kObj = zk_file({B2, E});

// Lays out the usual two files and then the extra ones, where an extra file of the same name takes
// the place of the usual one. It can replace OLDLIB.P22 or x.obj but not leave them out, so a case
// that needs either to be absent passes its own file map instead.
Files base(Files extra = {}) {
  Files f = {{"OLDLIB.P22", kLib}, {"x.obj", kObj}};
  for (auto& [k, v] : extra) f[k] = v;
  return f;
}

std::string repeat(char ch, std::size_t n) { return std::string(n, ch); }

}  // namespace

// Each case is one run with a fresh set of files. Its title, words, environment and files are all
// written into its record, so rewording a title changes the corpus text as much as changing the
// run does. Records are kept in the order of these calls.
void golden_names(Corpus& c) {
  const std::string g = "names";
  c.add(g, "no words: the help text", {}, base());
  c.add(g, "HELP first: the help text", {"HELP", "/DELETE", "alpha"}, base());
  c.add(g, "help in lower case is an object file", {"help", "/INSERT", "=new"}, base());
  c.add(g, "HELP after the operation is an entry", {"/DELETE", "=new", "HELP"}, base());
  c.add(g, "no operation", {"=new", "alpha"}, base());
  c.add(g, "an unknown operation", {"/COPY", "=new", "alpha"}, base());
  c.add(g, "the last operation counts", {"/DELETE", "/EXTRACT", "=new", "beta"}, base());
  // The file map is empty on purpose, since base would supply an OLDLIB.P22.
  c.add(g, "no old library in any form", {"/DELETE", "=new", "alpha"}, {});
  // OLDLIB.P22 is present here, so the record would show a run that fell back on it when the named
  // library is missing.
  c.add(g, "no named old library in any form", {"/DELETE", "=new", "alpha", "lib-gone"}, base());
  c.add(g, "OLDLIB.T22 when there is no OLDLIB.P22", {"/EXTRACT", "=new", "alpha"},
        {{"OLDLIB.T22", kLib}});
  c.add(g, "OLDLIB without extension last", {"/EXTRACT", "=new", "alpha"}, {{"OLDLIB", kLib}});
  // Alpha is only in the .P22 file and beta only in the .T22 file, so finding alpha proves which
  // one was opened.
  c.add(g, ".P22 before .T22", {"/EXTRACT", "=new", "alpha"},
        {{"OLDLIB.P22", zk_file({A})}, {"OLDLIB.T22", zk_file({B})}});
  c.add(g, "lib- with a default extension", {"/DELETE", "=new", "beta", "LIB-MINE"},
        {{"mine.T22", kLib}});
  c.add(g, "lib- in a directory", {"/DELETE", "=new", "beta", "lib-sub/mine"},
        {{"sub/mine.P22", kLib}});
  c.add(g, "lib- with a backslash", {"/DELETE", "=new", "beta", "lib-sub\\mine.p22"},
        {{"sub/mine.P22", kLib}});
  // Both libraries hold beta, so the deletion alone does not tell them apart, but what is left
  // does: gamma alone from two.P22, and alpha, the sum module, gamma and delta from one.P22.
  c.add(g, "the last lib- counts; xlib- is nothing",
        {"/DELETE", "=new", "lib-one", "xlib-y", "lib-two", "beta"},
        {{"one.P22", kLib}, {"two.P22", zk_file({B, C})}});
  c.add(g, "case-blind old library name", {"/DELETE", "=new", "beta"}, {{"oldlib.p22", kLib}});
  c.add(g, "case-blind directory and name", {"/DELETE", "=new", "beta", "lib-sub/mine.p22"},
        {{"SUB/Mine.P22", kLib}});
  // Each file holds one of the two modules asked for, so the one that is found tells which file
  // was chosen.
  c.add(g, "two files that differ only in case", {"/EXTRACT", "=new", "alpha", "beta"},
        {{"OLDLIB.p22", zk_file({A})}, {"oldlib.P22", zk_file({B})}});
  // The file spelled exactly as the word is empty and the one in upper case holds the modules, so
  // the result shows which of them was read.
  c.add(g, "case-blind object file", {"/INSERT", "=new", "x.obj"},
        base({{"x.obj", ""}, {"X.OBJ", kObj}}));
  // The two candidates hold different modules: beta and epsilon come from mods.T22, delta from
  // mods.
  c.add(g, "object file with a default extension", {"/INSERT", "=new", "mods"},
        base({{"mods.T22", kObj}, {"mods", zk_file({D})}}));
  c.add(g, "object file without extension", {"/INSERT", "=new", "mods"}, base({{"mods", kObj}}));
  c.add(g, "a missing object file", {"/INSERT", "=new", "x.obj", "none.obj"}, base());
  c.add(g, "an object file that is a directory", {"/INSERT", "=new", "sub"}, base({{"sub/", ""}}));
  c.add(g, "an old library that is a directory", {"/DELETE", "=new", "alpha", "lib-sub"},
        base({{"sub/", ""}}));
  c.add(g, "the new library defaults to LIB.P22", {"/DELETE", "alpha"}, base());
  c.add(g, "a new library name is cut to 8 for its extension",
        {"/DELETE", "=verylongname", "alpha"}, base());
  c.add(g, "a new library with an extension stays", {"/DELETE", "=new.lib", "alpha"}, base());
  c.add(g, "a new library in a directory", {"/DELETE", "=sub/new", "alpha"}, base({{"sub/", ""}}));
  c.add(g, "= alone and =-", {"/DELETE", "=", "=-", "alpha"}, base());
  c.add(g, "=a-b-c: name a, work directory b", {"/DELETE", "=a-b-c", "alpha"}, base({{"b/", ""}}));
  // The work directory comes from the first word and the library name from the second, so the two
  // parts of an = word are kept separately.
  c.add(g, "a later = replaces the name, not the directory",
        {"/DELETE", "=one-work", "=two", "alpha"}, base({{"work/", ""}}));
  // The library has five entries, so entry-0004 is gamma once its zeros are dropped and entry-99
  // is past the end. The word with a space in it is quoted in the record's command line.
  c.add(g, "entry numbers: 0, a word, a space, leading zeros, past the end",
        {"/DELETE", "=new", "entry-0", "entry-abc", "entry- 2", "entry-0004", "entry-99"}, base());
  // Gamma is entry 4, so both words choose the same module.
  c.add(g, "extract counts both keys of one module", {"/EXTRACT", "=new", "gamma", "entry-4"},
        base());
  c.add(g, "duplicate entries warn and still count",
        {"/EXTRACT", "=new", "beta", "BETA", "entry-1", "ENTRY-1"}, base());
  // Entry 3 is the sum module. If it were not counted, entry-4 would be delta instead of gamma.
  c.add(g, "a sum module counts in the entry numbers", {"/DELETE", "=new", "entry-3", "entry-4"},
        base());
  // Alpha is at positions 1 and 3 with the same kind, so the name is ambiguous while entry-3
  // points at the second one.
  c.add(g, "two modules of one name", {"/DELETE", "=new", "alpha", "entry-3"},
        {{"OLDLIB.P22", zk_file({A, B, zk(1, "alpha").pages(1, 0, 2)})}});
  // Beta has kind 5 here and kind 2 in the library, so it is added beside the old one. Gamma has
  // kind 3 in both and is replaced.
  c.add(g, "insert of another kind appends", {"/INSERT", "=new", "x.obj"},
        base({{"x.obj", zk_file({zk(5, "beta").pages(1, 0, 2), zk(3, "gamma").pages(1, 0, 1)})}}));
  c.add(g, "the same object file twice", {"/INSERT", "=new", "x.obj", "x.obj"}, base());
  c.add(g, "with insert, every word counts as wanted",
        {"/INSERT", "=new", "lib-oldlib", "x.obj", "xlib-z"}, base());
  // The word is typed just as the module is spelled, so it is the folding of words to one case
  // that keeps them apart.
  c.add(g, "a module name in mixed case is not found by a folded word",
        {"/DELETE", "=new", "Mixed"},
        {{"OLDLIB.P22", zk_file({zk(1, "Mixed").pages(1, 0, 2), A})}});
  c.add(g, "an empty entry list", {"/DELETE", "=new"}, base());
  c.add(g, "an empty object list", {"/INSERT", "=new"}, base());
}

void golden_workdirs(Corpus& c) {
  const std::string g = "workdirs";
  // The first three cases share these words and differ only in what is at work: a directory,
  // nothing, or a plain file.
  const Words del = {"/DELETE", "=new-work", "beta"};
  c.add(g, "=new-work: work files there", del, base({{"work/", ""}}));
  c.add(g, "=new-work with no such directory", del, base());
  c.add(g, "=new-work where work is a file", del, base({{"work", "a file"}}));
  // Each pair of backslashes in the source is one in the word, so the word ends in two. The record
  // shows four on its command line, where they are escaped, and two in the title, which is written
  // as it is.
  c.add(g, "=new-work\\\\: backslashes folded to one", {"/DELETE", "=new-work\\\\", "beta"},
        base({{"work/", ""}}));
  c.add(g, "=new-\\\\: only backslashes, the current directory", {"/DELETE", "=new-\\\\", "beta"},
        base());
  c.add(g, "=new-..: the directory above", {"/EXTRACT", "=new-..", "beta"}, base());
  c.add(g, "TAVOWORK relative", {"/DELETE", "=new", "beta"}, base({{"work/", ""}}),
        {"TAVOWORK=work"});
  c.add(g, "TAVOWORK with a slash", {"/DELETE", "=new", "beta"}, base({{"work/", ""}}),
        {"TAVOWORK=work/"});
  c.add(g, "TAVOWORK keeps its case", {"/DELETE", "=new", "beta"}, base({{"Work/", ""}}),
        {"TAVOWORK=Work"});
  // The directory is laid out as ../w/, beside cwd, which is the same place as <ROOT>/w once the
  // scratch path is put into the environment.
  c.add(g, "TAVOWORK absolute", {"/DELETE", "=new", "beta"}, base({{"../w/", ""}}),
        {"TAVOWORK=<ROOT>/w"});
  c.add(g, "TAVOWORK missing", {"/DELETE", "=new", "beta"}, base(), {"TAVOWORK=nowhere"});
  c.add(g, "TAVOWORK empty", {"/DELETE", "=new", "beta"}, base(), {"TAVOWORK="});
  // The values join in the order of the environment: wo, then _, then rk, giving wo_rk, with PATH
  // passed over. Only that directory exists, so a different order or a missed piece would not find
  // it.
  c.add(g, "TAVOWORK twice, and TAVO_WORK: joined", {"/DELETE", "=new", "beta"},
        base({{"wo_rk/", ""}}), {"TAVOWORK=wo", "PATH=/bin", "TAVO_WORK=_", "TAVOWORK=rk"});
  c.add(g, "tavowork in lower case is another variable", {"/DELETE", "=new", "beta"},
        base({{"work/", ""}}), {"tavowork=work"});
  c.add(g, "an = directory wins over TAVOWORK", del, base({{"work/", ""}, {"env/", ""}}),
        {"TAVOWORK=env"});
  // The directory exists at each length, so a difference between these runs comes from the length
  // alone. A separator after the name makes 79, 80 and 81 characters.
  for (std::size_t n : {78, 79, 80}) {
    std::string dir = repeat('w', n);
    c.add(g, "TAVOWORK of " + std::to_string(n) + " characters", {"/DELETE", "=new", "beta"},
          base({{dir + "/", ""}}), {"TAVOWORK=" + dir});
  }
  // The word is 5 + 74 = 79 characters long, 78 of them after the = sign.
  c.add(g, "=new-<78 characters> with its separator",
        {"/DELETE", "=new-" + repeat('v', 74), "beta"}, base({{repeat('v', 74) + "/", ""}}));
  c.add(g, "stale work files are made afresh", {"/DELETE", "=new", "beta"},
        base({{"TAVOWRK.DAT", "stale data of a run that stopped"},
              {"TAVOWRK.INX", repeat('\x7f', 600)}}));
  c.add(g, "stale work files in the work directory, in lower case",
        {"/INSERT", "=new-work", "x.obj"},
        base({{"work/tavowrk.dat", "old"}, {"work/tavowrk.inx", "old"}}));
  c.add(g, "a work file name taken by a directory", {"/DELETE", "=new", "beta"},
        base({{"TAVOWRK.INX/", ""}}));
  // Nothing lies in the current directory itself, so both files are found only if the source path
  // is put before their names.
  c.add(g, "SOURCEPATH before the old library and the object files",
        {"sourcepath-src", "/INSERT", "=new", "lib-old", "x.obj"},
        {{"src/old.P22", kLib}, {"src/x.obj", kObj}});
  // x.obj lies only in the current directory and y.obj only in src, so applying the path to the
  // earlier word, or not to the later one, would lose a file.
  c.add(g, "SOURCEPATH comes after some words",
        {"/INSERT", "=new", "x.obj", "SOURCEPATH-src", "y.obj"},
        base({{"src/y.obj", zk_file({D})}}));
  c.add(g, "SOURCEPATH- . is no path", {"sourcepath-.", "/DELETE", "=new", "beta"}, base());
  c.add(g, "SOURCEPATH with backslashes reaches entries too",
        {"/DELETE", "sourcepath-src\\\\", "=new", "entry-2", "beta"}, base({{"src/", ""}}));
  c.add(g, "SOURCEPATH to no directory", {"/DELETE", "sourcepath-none", "=new", "beta"}, base());
  c.add(g, "SOURCEPATH leaves print- and map- words",
        {"sourcepath-src", "/INSERT", "=new", "print-x", "map-y", "lib-oldlib"},
        {{"src/oldlib.P22", kLib}, {"OLDLIB.P22", kLib}});
}

void golden_warnings(Corpus& c) {
  const std::string g = "warnings";
  // A descriptor is 44 bytes longer than the text given to rest here, so 31957 characters make
  // 32001, one above the limit. The case at exactly 32000 takes off the same 44.
  const std::string wide = repeat('d', 32001 - 44);
  const ZkModule alpha = zk(1, "alpha").stamp(0x1949, 0x0385).release(0x0100).pages(1, 0, 6);
  const ZkModule beta = zk(2, "beta").stamp(0x1949, 0x0385).release(0x0100).pages(1, 0, 4);
  const ZkModule alphaw =
      zk(1, "alpha").stamp(0x1949, 0x0385).release(0x0100).pages(1, 0, 5).rest(wide);
  const ZkModule gammaw =
      zk(3, "gamma").stamp(0x1949, 0x0385).release(0x0100).pages(1, 0, 3).rest(wide);
  // Alpha matches the old library in kind and name and is replaced, while gamma is new and
  // appended, so an oversized descriptor takes each of the two ways in.
  c.add(g, "descriptors above 32000 replaced and appended",
        {"/INSERT", "=new", "warn.obj", "lib-old"},
        {{"old.p22", zk_file({alpha, beta})}, {"warn.obj", zk_file({alphaw, gammaw})}});
  c.add(g, "a descriptor of exactly 32000", {"/INSERT", "=new", "warn.obj", "lib-old"},
        {{"old.p22", zk_file({alpha, beta})},
         {"warn.obj", zk_file({zk(1, "alpha").pages(1, 0, 5).rest(repeat('d', 32000 - 44))})}});
  // The entries are alpha, wide alpha, beta and wide gamma, so entry-2 is the wide alpha, which
  // the name alone would not single out.
  const std::string wlib = zk_file({alpha, alphaw, beta, gammaw});
  c.add(g, "descriptors above 32000 in the old library, deleted and kept",
        {"/DELETE", "=new", "entry-2"}, {{"OLDLIB.P22", wlib}});
  c.add(g, "descriptors above 32000 in the old library, extracted",
        {"/EXTRACT", "=new", "gamma", "entry-2"}, {{"OLDLIB.P22", wlib}});
  c.add(g, "descriptors above 32000 in the old library, kept by insert",
        {"/INSERT", "=new", "x.obj"}, base({{"OLDLIB.P22", wlib}}));
  ZkModule many = zk(1, "many").pages(1, 0, 2);
  // The call changes the module in place, so its result can be dropped and the externals pile up
  // over the loop.
  for (int i = 0; i < 12001; ++i) many.external("e", 0, 0);
  ZkModule enough = zk(2, "enough").pages(1, 0, 2);
  for (int i = 0; i < 12000; ++i) enough.external("e", 0, 0);
  // x.obj goes one over the limit in externals and in links, and y.obj meets it exactly in both,
  // so one run shows both sides of each boundary.
  c.add(g, "12001 externals and 12001 links warn; 12000 do not",
        {"/INSERT", "=new", "x.obj", "y.obj"},
        base({{"x.obj", zk_file({many, zk(3, "links").pages(1, 0, 1).links(12001)})},
              {"y.obj", zk_file({enough, zk(3, "fewer").pages(1, 0, 1).links(12000)})}}));
  // The module has no externals at all. Only its count word claims 40000, so the count and the
  // content disagree.
  c.add(g, "a count word above 12000 that the file does not hold", {"/INSERT", "=new", "x.obj"},
        base({{"x.obj", zk_file({zk(1, "liar").pages(1, 0, 2).externalsword(40000)})}}));
  c.add(g, "many externals in the old library are copied without a word",
        {"/DELETE", "=new", "alpha"}, {{"OLDLIB.P22", zk_file({A, many})}});
  // Epsilon and beta in y.obj repeat the kind and name of both modules in x.obj, and beta is in
  // the old library as well, so one name clashes twice and the other once.
  c.add(
      g, "duplicate names across object files", {"/INSERT", "=new", "x.obj", "y.obj"},
      base({{"y.obj", zk_file({zk(1, "epsilon").pages(1, 0, 1), zk(2, "beta").pages(1, 0, 1)})}}));
}

void golden_listings(Corpus& c) {
  const std::string g = "listings";
  std::vector<ZkModule> mods;
  // Kinds run through 1 to 6 and page values through 0 to 4 so that neighbouring lines differ. The
  // largest release is 129 * 37 = 4773, which fits the 16-bit cast.
  for (int i = 0; i < 130; ++i) {
    std::string name = "m" + std::to_string(i);
    mods.push_back(zk(static_cast<std::uint16_t>(1 + i % 6), name)
                       .pages(1, 0, static_cast<std::uint16_t>(i % 5))
                       .release(static_cast<std::uint16_t>(i * 37)));
  }
  const std::string lib130 = zk_file(mods);
  // The counts lie around 60 and 120 lines, where a listing one line longer or shorter can differ
  // in layout.
  for (int lines : {59, 60, 61, 120, 121}) {
    Words args = {"/DELETE", "=new"};
    // Spreads the deletions over the library. The step 130 / (lines + 1) is above 1 for each
    // count, so no entry repeats, and with 121 lines the numbers run from 2 to 129, inside the 130
    // modules.
    for (int i = 1; i <= lines; ++i)
      args.push_back("entry-" + std::to_string(i * 130 / (lines + 1) + 1));
    c.add(g, std::to_string(lines) + " listing lines by deletion", args, {{"OLDLIB.P22", lib130}});
  }
  Words ext = {"/EXTRACT", "=new"};
  for (int i = 0; i < 70; ++i) ext.push_back("m" + std::to_string(i * 2));
  c.add(g, "70 listing lines by extraction", ext, {{"OLDLIB.P22", lib130}});
  // Modules m60 to m129 are copied with kind and name unchanged, which makes the 70 replacements.
  // The 40 names added next are in no library, so they are appended.
  std::vector<ZkModule> objs(mods.begin() + 60, mods.end());
  for (int i = 0; i < 40; ++i) objs.push_back(zk(1, "new" + std::to_string(i)).pages(1, 0, 1));
  c.add(g, "70 replaced and 40 appended", {"/INSERT", "=new", "x.obj"},
        {{"OLDLIB.P22", lib130}, {"x.obj", zk_file(objs)}});
  // The fourth module has an empty name, so its position is the way to choose it. The name
  // twelvecharsx has exactly 12 characters, the longest a head keeps.
  c.add(g, "kinds and versions in the columns",
        {"/EXTRACT", "=new", "entry-1", "entry-2", "entry-3", "entry-4", "entry-5", "entry-6"},
        {{"OLDLIB.P22", zk_file({zk(4, "four").release(0x030C).pages(1, 0, 1),
                                 zk(5, "five").release(0x037B).pages(1, 0, 1),
                                 zk(9, "nine").release(0xFFFF).pages(1, 0, 1), zk(0, "").headonly(),
                                 zk(6, "twelvecharsx").stamp(0x9999, 0xFFFF).pages(1, 0, 1),
                                 zk(1, "a").stamp(0x1234, 0x5678).pages(1, 0, 1)})}});
}

void golden_targets(Corpus& c) {
  const std::string g = "targets";
  c.add(g, "the new library over an existing file", {"/DELETE", "=new", "beta"},
        base({{"new.P22", "an older new library"}}));
  c.add(g, "the new library over the old library", {"/DELETE", "=oldlib", "beta"}, base());
  c.add(g, "the new library over the old library, both named",
        {"/INSERT", "=oldlib.p22", "x.obj", "lib-oldlib.p22"}, base());
  c.add(g, "the new library over the old library in another case",
        {"/EXTRACT", "=OldLib.P22", "beta"}, base());
  c.add(g, "the new library over its object file", {"/INSERT", "=x.obj", "x.obj"}, base());
  c.add(g, "the new library over a work file", {"/DELETE", "=tavowrk.dat", "beta"}, base());
  c.add(g, "the new library in no directory", {"/DELETE", "=nodir/new", "beta"}, base());
  c.add(g, "the new library onto a directory", {"/DELETE", "=sub.p22", "beta"},
        base({{"sub.p22/", ""}}));
  // Only the first 150 bytes of the old library are there, so the run fails on its input. The
  // record must then list new.P22 as unchanged.
  c.add(g, "a failed run keeps the file the new library would replace",
        {"/DELETE", "=new", "delta"},
        base({{"OLDLIB.P22", kLib.substr(0, 150)}, {"new.P22", zk_file({A})}}));
  // The end mark takes two bytes, so cutting three also takes the last byte of epsilon. Beta
  // before it is still whole, so the damage shows only after a good module has been read.
  c.add(g, "a failed insert keeps the old library it was to replace",
        {"/INSERT", "=oldlib", "x.obj"}, base({{"x.obj", kObj.substr(0, kObj.size() - 3)}}));
}

// These cases sit on either side of the limits for names and words: 12 characters for a module
// name and 79 for a word or path.
void golden_long(Corpus& c) {
  const std::string g = "long";
  const ZkModule twelve = zk(1, "abcdefghijkl").pages(1, 0, 3);
  const Files lib = {{"OLDLIB.P22", zk_file({twelve, A, B})}};
  c.add(g, "an entry of 13 characters reaches a name of 12", {"/DELETE", "=new", "abcdefghijklm"},
        lib);
  c.add(g, "an entry of 11 characters does not", {"/DELETE", "=new", "abcdefghijk"}, lib);
  c.add(g, "an entry of 79 and one of 100 characters",
        {"/EXTRACT", "=new", repeat('a', 79), repeat('b', 100)}, lib);
  c.add(g, "a module name cut to 12 by its head", {"/INSERT", "=new", "x.obj"},
        base({{"x.obj", zk_file({zk(2, "abcdefghijklmnop").pages(1, 0, 2)})}}));
  const std::string name79 = repeat('o', 75) + ".obj";
  c.add(g, "an object file name of 79 characters", {"/INSERT", "=new", name79},
        base({{name79, kObj}}));
  // The full name holds beta and epsilon, and its first 79 characters, ending in .ob, name a
  // second file that holds delta. The module inserted therefore shows which name was opened.
  const std::string name80 = repeat('o', 76) + ".obj";
  c.add(g, "an object file name of 80 characters is cut", {"/INSERT", "=new", name80},
        base({{name80, kObj}, {name80.substr(0, 79), zk_file({D})}}));
  // The word has 100 characters. Its first 79 are lib- and 75 of the letter l, which is the name
  // of the only file laid out.
  c.add(g, "an old library name of 100 characters",
        {"/DELETE", "=new", "beta", "lib-" + repeat('l', 96)}, {{repeat('l', 75), kLib}});
  c.add(g, "a new library name of 90 characters", {"/DELETE", "=" + repeat('n', 90), "beta"},
        base());
  // The word itself has 71 characters and fits. The path joined to the name is 60 + 1 + 30 = 91,
  // so the limit is passed only by joining them.
  c.add(g, "a source path that pushes a name past 79",
        {"sourcepath-" + repeat('s', 60), "/INSERT", "=new", "abcdefghijklmnopqrstuvwxyz.obj"},
        base({{repeat('s', 60) + "/", ""}}));
  c.add(g, "an operation word of 100 characters", {"/" + repeat('i', 100)}, base());
  c.add(g, "a long entry with the word lib- inside", {"/DELETE", "=new", "abclib-defghijk"},
        base());
}

// Heap budgets from plenty down to none: the copy buffer shrinks, then the keyed unit's
// buffers or the parameter nodes no longer fit.
void golden_heap(Corpus& c) {
  std::vector<ZkModule> mods;
  for (int i = 0; i < 6; ++i)
    mods.push_back(zk(1, "big" + std::to_string(i)).pages(3, 9000, 500).links(2));
  const std::string lib = zk_file(mods);
  // big2 matches a module of the library and is replaced, while epsilon is appended, so each
  // budget is tried on both paths.
  const std::string obj = zk_file({zk(1, "big2").pages(2, 12000, 7), E});
  // The suffixes give the numbers one type, which a braced list in a for loop needs.
  for (std::size_t budget : {1u << 20, 84000u, 76000u, 72000u, 70000u, 68000u, 66000u, 100u}) {
    // The budget is set on the scenario that add hands back. Without it the field keeps its
    // default, which means no limit, and the record has no heap line.
    c.add("heap", "insert with a heap of " + std::to_string(budget) + " bytes",
          {"/INSERT", "=new", "x.obj"}, {{"OLDLIB.P22", lib}, {"x.obj", obj}})
        .heap = budget;
    // Counting starts at big0, so entry-4 is big3, and the run takes three of the six modules.
    c.add("heap", "extract with a heap of " + std::to_string(budget) + " bytes",
          {"/EXTRACT", "=new", "big1", "entry-4", "big5"}, {{"OLDLIB.P22", lib}})
        .heap = budget;
  }
}

}  // namespace tavo::testing
