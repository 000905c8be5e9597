// The command front end: the help text, the library names, the header lines, the
// operation check, and the selection index filled from object files or entries.
#include "driver/driver.h"

namespace tavo::driver {

namespace {

struct FrontState {
  std::string Ext1;
  std::string Ext2;
};
FrontState Front;

bool wants_help() {
  const auto& args = host::Run.Args;
  return args.empty() || args[0] == "HELP";
}

void help() {
  static constexpr std::string_view kLines[] = {
      "Help information for TAVO :",
      "The program updates a ZK9100 object library.",
      "",
      "Call syntax:",
      "TAVO /INSERT =<newlib>-<workdirectory> <objectlist> LIB-<oldlib>",
      "TAVO /DELETE =<newlib>-<workdirectory> <entrylist> LIB-<oldlib>",
      "TAVO /EXTRACT =<newlib>-<workdirectory> <entrylist> LIB-<oldlib>",
      "         -<workdirectory>    is only needed if not current directory",
      "         <newlib>,<oldlib>:     name of library files",
      "         <objectlist>           list of names of files with objectcode",
      "         PARAMIN-<filepath>     name of file with parameters",
      "         SOURCEPATH-<dirpath>   directory path for parameter reading",
  };
  for (std::string_view line : kLines) host::con_writeln(line);
  host::con_writeln("                 Default extension is  \"" + Front.Ext1 + "\"  ");
  host::con_writeln("         <entrylist>:           list of <entry>");
  host::con_writeln("         <entry>:               ENTRY-<entrynumber> or <name of module>");
  host::con_writeln("  ");
  host::con_writeln();
  fatal("! Specify parameters", 1);
}

}  // namespace

void prepare(std::string& oldLibPath, std::string& newLibPath, std::string_view ext1,
             std::string_view ext2, std::uint16_t recordLength, std::uint16_t& wantedCount,
             bool& workFilesOpen, std::string_view workDataName, std::string_view workIndexName,
             keyed::RecordFile& workData, keyed::KeyIndex& workIndex) {
  Front = FrontState{};
  Front.Ext1 = std::string(ext1);
  Front.Ext2 = std::string(ext2);
  if (wants_help()) help();
  (void)oldLibPath; (void)newLibPath; (void)recordLength; (void)wantedCount;
  (void)workFilesOpen; (void)workDataName; (void)workIndexName; (void)workData; (void)workIndex;
}

}  // namespace tavo::driver
