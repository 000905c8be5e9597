// The golden corpus's scenarios, made with the test builder from fixed seeds: each
// operation over random libraries and entry lists, names and their defaults, work
// directories, parameter files, damaged files, warnings, long listings, where the new
// library lands, and long words. A scenario's id is its group and its place there, so
// adding one at a group's end keeps every other id.
#include "tests/support/golden_make.h"

namespace tavo::testing {

namespace {

// Builds the golden scenarios as data and runs none of them. golden_scenarios passes one Corpus
// through the group functions, and those here call Corpus::add with a run's words, its files and,
// for faults, one failure to cause. Where a group draws at random, a new Draw is made from the
// loop's seed for each scenario, so changing one seed's draws leaves its neighbours alone. An
// extra draw in a shared helper, however, shifts what follows it in the scenarios that use that
// helper. The remaining scenarios spell out their words and bytes by hand.
const std::vector<std::string> kNames = {
    "alpha", "beta",  "gamma",  "delta", "epsilon",     "zeta",          "eta",   "theta",
    "iota",  "kappa", "lambda", "mu",    "twelvechars", "thirteenchars", "Mixed", "lib-ish"};

// The number of draws taken depends on their results: a module without a stamp spends one draw on
// that choice, one with a stamp spends three. Adding or removing a draw here therefore changes the
// rest of the library and the words chosen after it.
ZkModule random_module(Draw& d, const std::string& name, std::uint16_t kind) {
  ZkModule m = zk(kind, name);
  std::uint16_t pages = static_cast<std::uint16_t>(1 + d.below(3));
  // One page always goes with a second value of 0; two or three pages get a multiple of 4 from 4
  // to 32.
  m.pages(pages, static_cast<std::uint16_t>(pages > 1 ? 4 * (1 + d.below(8)) : 0),
          static_cast<std::uint16_t>(d.below(40)));
  if (d.one_in(2))
    m.stamp(static_cast<std::uint16_t>(0x1900 + d.below(0x99)),
            static_cast<std::uint16_t>(d.below(0x2400)));
  if (d.one_in(2)) m.release(static_cast<std::uint16_t>(d.below(0x10000)));
  // A run of 0 to 8 copies of one letter, so the rest may be set and still be empty.
  if (d.one_in(3)) m.rest(std::string(d.below(9), static_cast<char>('a' + d.below(26))));
  // The count is drawn once, as the loop starts, giving 0, 1 or 2 externals.
  for (unsigned e = d.below(3); e > 0; --e)
    m.external(d.pick(kNames), static_cast<std::uint16_t>(d.below(3)),
               static_cast<std::uint16_t>(d.below(3)));
  m.links(static_cast<std::uint16_t>(d.below(4)));
  return m;
}

std::uint16_t random_kind(Draw& d) {
  if (d.one_in(12)) return static_cast<std::uint16_t>(7 + d.below(3));  // no listing word
  return static_cast<std::uint16_t>(1 + d.below(6));
}

// A library of n modules with names from the pool (repeats allowed), now and then a sum.
std::vector<ZkModule> random_library(Draw& d, unsigned n) {
  std::vector<ZkModule> mods;
  for (unsigned i = 0; i < n; ++i) {
    // A sum counts towards n, so a library of 5 can hold fewer than 5 modules from the name pool.
    if (d.one_in(8))
      mods.push_back(zk_sum());
    else
      mods.push_back(random_module(d, d.pick(kNames), random_kind(d)));
  }
  return mods;
}

// A word a user might type for a module of the library: its name in some case, its
// number, a name not there, a 13-letter word whose first 12 name a module.
std::string random_entry(Draw& d, const std::vector<ZkModule>& lib) {
  // Seven equal chances, with 0 and 1 sharing a branch: a name taken from the library comes up
  // twice as often as any other form. The default branch is reached only by 6.
  switch (d.below(7)) {
    case 0:
    case 1: {
      // The test for an empty library comes first because below(0) would take a remainder by zero.
      std::string n = lib.empty() ? "none" : lib[d.below(static_cast<unsigned>(lib.size()))].name;
      // A module without a name still has to give a word that can be typed, so "sum" stands in for
      // it.
      if (n.empty()) n = "sum";
      if (d.one_in(3))
        for (char& c : n) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return n;
    }
    // Reaches past both ends on purpose: with 4 modules the numbers run from 0 to 6.
    case 2: return "ENTRY-" + std::to_string(d.below(static_cast<unsigned>(lib.size()) + 3));
    case 3: return d.pick(Words{"entry-abc", "entry- 2", "ENTRY-", "entry-65535", "xentry-1"});
    case 4: return d.pick(Words{"nothere", "twelvecharsX", "thirteencharsplus", "xlib-y"});
    // Starts at 1 and goes one past the size: with 4 modules, entry-1 to entry-5.
    case 5: return "entry-" + std::to_string(1 + d.below(static_cast<unsigned>(lib.size()) + 1));
    default: return d.pick(kNames);
  }
}

const std::string kOld = "OLDLIB.P22";

}  // namespace

GoldenScenario& Corpus::add(const std::string& group, const std::string& what, Words args,
                            Files files, Words env) {
  // A group seen for the first time starts from 0 in the map, so its first scenario gets number 1.
  int n = ++counts[group];
  std::string nr = std::to_string(n);
  // Pads to three digits: 7 becomes 007 and 42 becomes 042. The size test keeps the unsigned
  // subtraction from wrapping once a number has four digits; 1000 stays as it is.
  nr = std::string(nr.size() < 3 ? 3 - nr.size() : 0, '0') + nr;
  GoldenScenario s;
  s.group = group;
  s.id = group + "-" + nr;
  s.what = what;
  s.args = std::move(args);
  s.env = std::move(env);
  s.files = std::move(files);
  all.push_back(std::move(s));
  // The reference points into the vector, so it holds only until the next add, which may move the
  // elements. golden_faults uses it at once, in the same statement.
  return all.back();
}

void golden_operations(Corpus& c) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    Draw d(seed);
    std::vector<ZkModule> lib = random_library(d, 1 + d.below(9));
    Files files = {{kOld, zk_file(lib)}};
    Words args;
    // The seed picks the operation in turn, 50 scenarios for each: seed 3 inserts, 4 deletes, 5
    // extracts.
    unsigned op = seed % 3;
    args.push_back(d.pick(op == 0   ? Words{"/INSERT", "/insert", "/Insert-x"}
                          : op == 1 ? Words{"/DELETE", "/delete"}
                                    : Words{"/EXTRACT", "/extract"}));
    // One scenario in four has no word that starts with =, so the run gets no name for its new
    // library.
    if (!d.one_in(4)) args.push_back(d.pick(Words{"=new", "=NEW.LIB", "=out.t22", "=n-"}));
    if (op == 0) {
      const Words objs = {"one.obj", "TWO.OBJ", "three"};
      unsigned nobj = 1 + d.below(2);
      for (unsigned o = 0; o < nobj; ++o) {
        std::vector<ZkModule> mods;
        for (unsigned m = 1 + d.below(4); m > 0; --m) {
          if (d.one_in(10)) {
            // A module of kind 0 with no name. It uses up one of the file's 1 to 4 places, since
            // continue still counts m down.
            mods.push_back(zk(0, "").pages(1, 0, static_cast<std::uint16_t>(d.below(6))).links(1));
            continue;
          }
          // Half the modules aim at one already in the library, and half of those take its kind as
          // well. This gives object modules that match an old one in name and kind, in name alone,
          // or only by chance.
          bool namesake = !lib.empty() && d.one_in(2);
          // Drawn even when no namesake is wanted. The library has 1 to 9 modules here, so the
          // index has a range to come from.
          const ZkModule& old = lib[d.below(static_cast<unsigned>(lib.size()))];
          // The chosen module may be one without a name, in which case the name comes from the
          // pool after all.
          std::string name = namesake && !old.name.empty() ? old.name : d.pick(kNames);
          std::uint16_t kind = namesake && d.one_in(2) ? old.kind : random_kind(d);
          mods.push_back(random_module(d, name, kind));
        }
        // Insert seeds are multiples of 3, so seed / 3 alternates between odd and even: seed 3
        // starts at TWO.OBJ, seed 6 at one.obj. A second file is the next in the list, so the two
        // differ and the index stays at 2 or below.
        std::string file = objs[o + (seed / 3) % 2];
        // The file on disk and the word for it differ on purpose: three is stored with an
        // extension that the command line leaves out, and TWO.OBJ is typed in lower case.
        files[file == "three" ? "three.T22" : file] = zk_file(mods);
        args.push_back(file == "TWO.OBJ" ? "two.obj" : file);
        if (d.one_in(6)) args.push_back(args.back());  // the same file twice
      }
    } else {
      for (unsigned e = 1 + d.below(5); e > 0; --e) {
        args.push_back(random_entry(d, lib));
        if (d.one_in(6)) args.push_back(args.back());
      }
    }
    if (d.one_in(5)) args.push_back("lib-oldlib");
    // Goes right behind the operation, which is always the first word, while the form above goes
    // last. A scenario can get both.
    if (d.one_in(7)) args.insert(args.begin() + 1, "LIB-OLDLIB.P22");
    c.add("operations", "random library, seed " + std::to_string(seed), args, files);
  }
}

// Files cut anywhere and count words bent, under each operation.
void golden_damaged(Corpus& c) {
  const ZkModule a = zk(1, "alpha").pages(1, 0, 6).external("puts", 2, 1).links(2);
  const ZkModule b = zk(2, "beta").pages(3, 8, 5).rest("desc").release(0x0102);
  const ZkModule g = zk(3, "gamma").stamp(0x1949, 0x0385).pages(1, 0, 9).links(1);
  const ZkModule d = zk(6, "delta").pages(1, 0, 3).external("exit", 1, 0);
  const std::string lib = zk_file({a, zk_sum(), b, g, d});
  const ZkModule b2 = zk(2, "beta").pages(2, 6, 4).external("put", 1, 1).links(1);
  const ZkModule e = zk(1, "epsilon").pages(1, 0, 11).links(2);
  const std::string obj = zk_file({b2, zk(0, "").pages(1, 0, 3).links(1), e});
  // The order matters below: index 2 has to stay the insert run, because the object file cases
  // pick it by number, and the random bytes choose between 0 and 1 for the old library.
  const Words runs[] = {{"/DELETE", "=new", "delta"},
                        {"/EXTRACT", "=new", "beta", "delta"},
                        {"/INSERT", "=new", "x.obj"}};

  // The old library cut at every 7th byte and at each module's bounds, under each run.
  std::vector<std::size_t> cuts;
  // Starts at 0, so the first cut leaves an empty library.
  for (std::size_t at = 0; at < lib.size(); at += 7) cuts.push_back(at);
  // For each module: just inside its start, two places further in, one byte short of its end, and
  // exactly at its end. Cuts that repeat one from the loop above are kept and make scenarios of
  // their own.
  for (const ZkEntry& m : zk_walk(lib).modules)
    for (std::size_t at : {m.begin + 1, m.begin + 10, m.begin + 44, m.end - 1, m.end})
      cuts.push_back(at);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // The operations take turns along the list of cuts, so one cut meets one operation: byte 0 is
    // a delete, 7 an extract, 14 an insert. Adding a cut in the middle changes the operation for
    // those after it.
    const Words& run = runs[i % 3];
    c.add("damaged", "old library cut at byte " + std::to_string(cuts[i]), run,
          {{"OLDLIB.P22", lib.substr(0, cuts[i])}, {"x.obj", obj}});
  }
  // The object file cut anywhere.
  for (std::size_t at = 0; at < obj.size(); at += 5)
    c.add("damaged", "object file cut at byte " + std::to_string(at), runs[2],
          {{"OLDLIB.P22", lib}, {"x.obj", obj.substr(0, at)}});
  // Random bytes in place of a library or an object file.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Draw r(seed);
    std::string junk(r.below(120), '\0');
    // Odd seeds use the full range of bytes; even seeds stay within 0 to 7, so that words read
    // from them have small bytes throughout.
    for (char& ch : junk) ch = static_cast<char>(r.below(seed % 2 ? 256 : 8));
    // Seeds 3, 6, 9 and 12 damage the object file and keep the library whole; the other eight do
    // the reverse.
    bool as_object = seed % 3 == 0;
    c.add("damaged",
          std::string("random bytes as the ") + (as_object ? "object file" : "old library"),
          runs[as_object ? 2 : seed % 2],
          {{"OLDLIB.P22", as_object ? lib : junk}, {"x.obj", as_object ? junk : obj}});
  }
  // Words that do not say what the bytes hold.
  struct Bent {
    const char* what;
    ZkModule m;
  };
  const Bent bent[] = {
      {"descLength below the head", zk(1, "short").pages(1, 0, 4).descword(10)},
      {"descLength past the file", zk(1, "long").pages(1, 0, 4).descword(0x7FFF)},
      {"descLength with the top bit", zk(1, "neg").pages(1, 0, 4).descword(0x8001)},
      {"more externals than there are", zk(1, "ext").pages(1, 0, 4).externalsword(9)},
      {"more links than there are", zk(1, "lnk").pages(1, 0, 4).linksword(300)},
      {"no pages and a last page shorter than the page", zk(1, "back").pages(0, 40, 2)},
      {"a kind above 255", zk(300, "big").pages(1, 0, 4)},
      {"a kind of 7", zk(7, "seven").pages(1, 0, 4)},
      {"a name without a #, of high bytes",
       zk(1, "\xe4\xf6\xfc\x01\x7f\x80\xff name..").pages(1, 0, 2)},
      {"an empty name", zk(2, "").pages(1, 0, 2)},
  };
  // Each bent module is tried on both sides, with sound modules before and after it. In the
  // library it is third of four, and the words name both entry-3 and gamma, the module behind it.
  for (const Bent& x : bent) {
    c.add("damaged", std::string("old library: ") + x.what, {"/DELETE", "=new", "entry-3", "gamma"},
          {{"OLDLIB.P22", zk_file({a, b, x.m, g})}});
    c.add("damaged", std::string("object file: ") + x.what, runs[2],
          {{"OLDLIB.P22", lib}, {"x.obj", zk_file({e, x.m, b2})}});
  }
  c.add("damaged", "bytes after the end mark", {"/EXTRACT", "=new", "entry-9"},
        {{"OLDLIB.P22", lib + "garbage after the end"}});
  c.add("damaged", "no end mark, the file just ends", {"/DELETE", "=new", "alpha"},
        {{"OLDLIB.P22", zk_file({a, b}, false)}});
  c.add("damaged", "an empty old library", {"/INSERT", "=new", "x.obj"},
        {{"OLDLIB.P22", ""}, {"x.obj", obj}});
  c.add("damaged", "an old library of the end mark alone", {"/INSERT", "=new", "x.obj"},
        {{"OLDLIB.P22", zk_file({})}, {"x.obj", obj}});
  c.add("damaged", "an empty object file", {"/INSERT", "=new", "x.obj"},
        {{"OLDLIB.P22", lib}, {"x.obj", ""}});
  c.add("damaged", "an odd byte for an object file", {"/INSERT", "=new", "x.obj"},
        {{"OLDLIB.P22", lib}, {"x.obj", "\x01"}});
}

// A run's words written into parameter files with odd separators, Ctrl-Z and nesting.
void golden_paramfiles(Corpus& c) {
  const std::string lib = zk_file({zk(1, "alpha").pages(1, 0, 5), zk(2, "beta").pages(1, 0, 7),
                                   zk(3, "gamma").pages(1, 0, 3).links(1)});
  const std::string obj = zk_file({zk(2, "beta").pages(1, 0, 9), zk(5, "omega").pages(1, 0, 2)});
  // The NUL separator is built by count, since a plain "\0" literal would convert to an empty
  // string and separate nothing.
  const Words seps = {" ", "\t", "\r\n", "\n\n", "\x01", "\x1f", " \x0c ", std::string(1, '\0'),
                      "\r"};
  const std::vector<Words> jobs = {{"/DELETE", "=new", "beta", "ENTRY-3"},
                                   {"/EXTRACT", "=new", "gamma", "nothere"},
                                   {"/INSERT", "=new", "x.obj"},
                                   {"/EXTRACT", "=new-work", "alpha", "entry-2"}};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    Draw d(seed);
    const Words& job = jobs[seed % jobs.size()];
    // The words go to the command line, p.txt and (nested) q.txt, in order.
    Words args;
    std::string p, q;
    // Two cut points split the job in order: words before in_p go to p.txt, those up to in_q to
    // q.txt, the rest to the command line. With 4 words, in_p 1 and in_q 3, /DELETE is in p.txt,
    // =new and beta in q.txt, and ENTRY-3 is typed.
    unsigned in_p = d.below(static_cast<unsigned>(job.size()) + 1);
    unsigned in_q = in_p + d.below(static_cast<unsigned>(job.size()) - in_p + 1);
    bool nest = in_q > in_p;
    for (unsigned i = 0; i < job.size(); ++i) {
      if (i >= in_q) {
        args.push_back(job[i]);
        continue;
      }
      std::string& into = i < in_p ? p : q;
      // A separator is required between two words but optional before the first, so some files
      // begin with one.
      if (!into.empty() || d.one_in(3)) into += d.pick(seps);
      into += job[i];
    }
    // The reference to q.txt comes after p's own words, and the typed words follow the parameter
    // file, which keeps the job's order. A word behind a nested reference has its own scenario
    // further down.
    if (nest) p += d.pick(seps) + "PARAMIN-q.txt";
    if (d.one_in(3)) p += "\x1a" + std::string("/delete ignored");
    if (d.one_in(3)) q += d.pick(seps) + "\x1a never read";
    if (d.one_in(2)) p += d.pick(seps);
    Words words = {d.one_in(2) ? "paramin-p.txt" : "PARAMIN-P.TXT"};
    for (const std::string& w : args) words.push_back(w);
    Files files = {{"OLDLIB.P22", lib}, {"x.obj", obj}, {"p.txt", p}, {"work/", ""}};
    // Without nesting q holds no word of the job, though it may have gained a Ctrl-Z tail, and the
    // file is left out.
    if (nest) files["q.txt"] = q;
    c.add("paramfiles", "a run's words in parameter files, seed " + std::to_string(seed), words,
          files);
  }
  const Files base = {{"OLDLIB.P22", lib}, {"x.obj", obj}};
  // Works on a copy of base; an extra file with the same name replaces the one from base.
  auto with = [&](Files extra) {
    Files f = base;
    for (auto& [k, v] : extra) f[k] = v;
    return f;
  };
  c.add("paramfiles", "a missing parameter file stops before the banner",
        {"/DELETE", "paramin-none.txt"}, base);
  c.add("paramfiles", "an empty parameter file", {"/DELETE", "=new", "beta", "paramin-p.txt"},
        with({{"p.txt", ""}}));
  c.add("paramfiles", "blanks and line ends only", {"paramin-p.txt", "/DELETE", "beta"},
        with({{"p.txt", " \r\n\t\n  \x1a"}}));
  c.add("paramfiles", "Ctrl-Z first", {"/DELETE", "paramin-p.txt", "beta"},
        with({{"p.txt", "\x1a/insert x.obj"}}));
  c.add("paramfiles", "a word of 100 characters", {"/EXTRACT", "=new", "paramin-p.txt"},
        with({{"p.txt", "alpha " + std::string(100, 'w') + " beta"}}));
  c.add("paramfiles", "words with bytes above 127", {"/EXTRACT", "=new", "paramin-p.txt"},
        with({{"p.txt", "alpha \xe4\xf6\xfc beta\xff"}}));
  c.add("paramfiles", "a nested file ends the outer one",
        {"/DELETE", "=new", "paramin-p.txt", "gamma"},
        with({{"p.txt", "alpha paramin-q.txt beta"}, {"q.txt", "entry-2"}}));
  c.add("paramfiles", "three levels", {"paramin-p.txt"},
        with({{"p.txt", "/extract paramin-q.txt"},
              {"q.txt", "=deep paramin-r.txt"},
              {"r.txt", "beta alpha"}}));
  c.add("paramfiles", "a nested file that is missing", {"paramin-p.txt"},
        with({{"p.txt", "/delete =new paramin-gone.txt alpha"}}));
  c.add("paramfiles", "paramin- with no name", {"/DELETE", "=new", "paramin-", "beta"}, base);
  c.add("paramfiles", "paramin without a dash is a plain word",
        {"/DELETE", "=new", "paramin", "beta"}, base);
  c.add("paramfiles", "a source path set in a file reaches later words", {"paramin-p.txt", "x.obj"},
        with({{"p.txt", "/insert =new sourcepath-src"}, {"src/", ""}, {"src/x.obj", obj}}));
  c.add("paramfiles", "a parameter file in a directory, named in upper case",
        {"PARAMIN-SUB/LIST.TXT"}, with({{"sub/list.txt", "/extract =new beta"}}));
  c.add("paramfiles", "a parameter file that is a directory",
        {"/DELETE", "=new", "paramin-sub", "beta"}, with({{"sub/", ""}}));
  c.add("paramfiles", "later words override the file's", {"paramin-p.txt", "/EXTRACT", "=other"},
        with({{"p.txt", "/delete =new beta"}}));
}

// File operations that fail, move less or meet a break, drawn over the files of three
// runs; the long module's runs are long enough for the copier as shipped.
void golden_faults(Corpus& c) {
  using host::Op;
  const ZkModule a = zk(1, "alpha").pages(1, 0, 4).external("puts", 2, 1).links(2);
  const ZkModule b = zk(2, "beta").pages(3, 16, 6);
  const ZkModule g = zk(3, "gamma").pages(1, 0, 9).links(1);
  const ZkModule large = zk(6, "large").pages(5, 65535, 700).external("big", 300, 20);
  const std::string old = zk_file({a, b, large, g});
  // new.P22 exists beforehand, so the insert and extract runs, which ask for =new, meet an earlier
  // file under that name.
  const Files files = {
      {"OLDLIB.P22", old},
      {"x.obj", zk_file({zk(2, "beta").pages(2, 8, 3), large, zk(4, "delta").pages(1, 0, 5)})},
      {"new.P22", "an earlier library"},
      {"work/", ""}};
  const Words runs[] = {{"/insert", "=new", "x.obj"},
                        {"/delete", "=new-work", "alpha", "entry-3"},
                        {"/extract", "=new", "gamma", "beta"}};
  // Each file with the operations a run makes on it; the new library is made under a
  // temporary name, so its operations are matched by any name.
  struct Target {
    const char* match;
    std::vector<Op> ops;
  };
  // The first three match by a part of the file's name; the last, being empty, matches whatever
  // file the operation is on.
  const std::vector<Target> targets = {
      {"OLDLIB", {Op::Open, Op::Read, Op::Seek, Op::Close}},
      {"x.obj", {Op::Open, Op::Read, Op::Seek, Op::Close}},
      {"TAVOWRK", {Op::Create, Op::Read, Op::Write, Op::Seek, Op::Close, Op::Delete}},
      {"", {Op::Create, Op::Write, Op::Close, Op::Rename, Op::Delete}},
  };
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Draw d(seed);
    host::Fault f;
    const Target& t = d.pick(targets);
    f.op = d.pick(t.ops);
    f.match = t.match;
    // Every fourth seed may wait for as late as the 12th matching operation; the others strike at
    // one of the first three.
    f.nth = 1 + d.below(seed % 4 == 0 ? 12 : 3);
    switch (d.below(5)) {
      case 0: f.brk = true; break;
      case 1: f.transfer = d.below(3); break;
      case 2:
        // The code depends on the operation as well as the reason, so f.op has to be set before
        // this. Only this case repeats the failure, as a full disk would.
        f.code = host::failure_code(host::kNoRoom, f.op);
        f.every = true;
        break;
      case 3: f.code = host::failure_code(host::kAccessDenied, f.op); break;
      default: f.code = host::failure_code(host::kGeneralFailure, f.op);
    }
    c.add("faults", "a failing file operation, seed " + std::to_string(seed), runs[seed % 3], files)
        .faults = {f};
  }
}

std::vector<GoldenScenario> golden_scenarios() {
  // Each group has its own counter, so the order of these calls decides the order of the list but
  // not the ids, as long as no two calls add to the same group.
  Corpus c;
  golden_operations(c);
  golden_names(c);
  golden_workdirs(c);
  golden_paramfiles(c);
  golden_damaged(c);
  golden_warnings(c);
  golden_listings(c);
  golden_targets(c);
  golden_long(c);
  golden_heap(c);
  golden_faults(c);
  return c.all;
}

}  // namespace tavo::testing
