// What the driver's stops say on standard error: the reason each gives before it stops
// the run. Each returns the code it explains, so the stop is raised where it stands.
#include "driver/driver.h"
#include "objunit/modfile.h"

namespace tavo::driver {

namespace {

std::string at(std::int64_t offset) { return "byte " + std::to_string(offset); }

// A lower-case help alone is a name, the old library's among them when no lib- is given.
std::string helphint(const std::string& path) {
  const auto& args = host::Run.Args;
  if (path != "OLDLIB" || args.size() != 1) return {};
  std::string word = args[0];
  for (char& c : word) c = host::ascii_lower(c);
  if (word != "help") return {};
  return " (help is a name unless typed HELP; HELP or --help shows the help text)";
}

}  // namespace

// A first module whose descriptor or code alone would run past the end: most likely no
// module at all (a text file given by mistake), whose bytes read as a head.
std::string notmodules(const objunit::ByteFile& file, const objunit::ModuleHead& head,
                       const objunit::BodyWalk& walk, bool object) {
  const bool sized = walk.part == objunit::BodyPart::Rest || walk.part == objunit::BodyPart::Code;
  if (walk.error == objunit::WalkError::NegativeLength || !sized) return {};
  const std::int64_t length =
      walk.part == objunit::BodyPart::Rest ? objunit::restlength(head) : objunit::codelength(head);
  return std::string(object ? "not an object file" : "not a library") +
         ": the first module's sizes run " +
         std::to_string(walk.offset + length - host::filesize(file)) +
         " bytes past the end of the file";
}

std::uint16_t badbody(const objunit::ByteFile& file, const objunit::ModuleHead& head,
                      std::int64_t body, const objunit::BodyWalk& walk, bool object) {
  const std::int64_t start = body - objunit::headbytes(head);
  if (start == 0) {
    const std::string what = notmodules(file, head, walk, object);
    if (!what.empty()) {
      host::stop_reason(file.name, what);
      return host::kReadPastEnd;
    }
  }
  std::string module = head.kind == 0 ? "a sum module" : "module " + objunit::namestr(head.name);
  module += " at " + at(start);
  const std::string part(objunit::partname(walk.part));
  std::string what;
  if (walk.error == objunit::WalkError::NegativeLength)
    what = module + " has a negative " + part + " length";
  else
    what = module + " runs past the end of the file in its " + part + ", which begins at " +
           at(walk.offset) + "; the file ends at " + at(host::filesize(file));
  host::stop_reason(file.name, what);
  return host::kReadPastEnd;
}

std::uint16_t entryrange(std::string_view digits) {
  host::stop_word("ENTRY-" + std::string(digits), "entry number out of range 0 to 65535");
  return host::kRangeError;
}

std::uint16_t toomanymodules() {
  host::stop_reason(Driver.OldLibPath, "more than 65535 modules to number");
  return host::kRangeError;
}

std::uint16_t shortcopy(const objunit::ByteFile& source, const objunit::ByteFile& target,
                        bool sourceEnd, std::int64_t done, std::int64_t n) {
  return sourceEnd ? objunit::shortread(source, done, n) : objunit::shortwrite(target, done, n);
}

// Without an extension the default forms were tried first: one that is there but cannot
// be read is the library meant, opened once more for the system's reason.
std::uint16_t unreadable(const std::string& path) {
  const std::uint16_t code = objunit::Tavo.LastIOResult;
  std::string shown = path;
  std::string why = host::system_reason(path, code);
  std::string dir, base, ext;
  host::splitname(path, dir, base, ext);
  if (code != host::kFileNotFound && code != host::kPathNotFound) {
    why = (host::exists(path) ? "exists but cannot be read: " : "cannot be read: ") + why;
  } else if (ext.empty()) {
    const std::string forms[] = {dir + base + std::string(kFirstExt),
                                 dir + base + std::string(kSecondExt)};
    host::Result unlisted = 0;
    why += " (nor " + host::hostpath(forms[0], unlisted) + " or " +
           host::hostpath(forms[1], unlisted) + ")";
    why += dashhint(path) + uncuthint(path, "lib-") + helphint(path);
    for (const std::string& form : forms) {
      if (!host::exists(form)) continue;
      host::File probe;
      const host::Result rc = host::open_read(probe, form);
      shown = form;
      why = "exists but cannot be read: " +
            (rc != 0 ? host::system_reason(form, rc) : std::string("refused when first tried"));
      break;
    }
  }
  host::stop_reason(shown, why);
  return host::kFileNotFound;
}

std::string dashhint(std::string_view name) {
  const std::string_view base = name.substr(name.find_last_of("\\/:") + 1);
  if (base.empty() || base.front() != '-') return {};
  return " (tavo takes " + std::string(base) + " as a file name; " + std::string(kHelpHint) + ")";
}

void missingobject(const std::string& name) {
  const std::string hints = dashhint(name) + uncuthint(name, "");
  if (hints.empty() || objunit::fileexists(name)) return;
  const std::uint16_t code = objunit::Tavo.LastIOResult;
  host::stop_reason(name, "cannot open: " + host::system_reason(name, code) + hints);
}

std::uint16_t toolongname(const std::string& name) {
  host::stop_word(objunit::cut(name, host::MaxText), "name " + objunit::longerthanmax());
  return host::kFileNotFound;
}

std::uint16_t nomemory(std::string_view what) {
  host::stop_reason({}, "no memory left for the " + std::string(what));
  return host::kHeapOverflow;
}

}  // namespace tavo::driver
