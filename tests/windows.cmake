# What the suite leaves out on Windows, where it runs under Wine, and why; each reason is
# printed when the build is set up. Files that need Linux-only means to build:
set(tavo_windows_left_out
  "driver/break_test.cpp|pseudo-terminals and POSIX signals"
  "host/console_test.cpp|pseudo-terminals"
  "host/dirlock_test.cpp|flock and a second process by fork"
  "host/faults_test.cpp|resource limits (setrlimit)"
  "host/run_test.cpp|POSIX signals"
  "host/window_test.cpp|allocated blocks of a file (st_blocks)"
  "host/dostime_test.cpp|TZ set by setenv and times by utimensat"
  "keyed/recfile_test.cpp|resource limits (setrlimit)"
  "sweep/diskfull_test.cpp|a small file system in a mount namespace"
  "sweep/signals_test.cpp|POSIX signals on a pseudo-terminal"
  "zkobj/check_test.cpp|FIFOs (mkfifo)")
# Cases that build but whose subject Wine cannot show as Windows would, "suite:Case.Name|why":
set(tavo_windows_skipped
  "host:FullPath.JoinsFoldsCollapsesAndUpperCases|symbolic links, which Wine does not make"
  "host:CaseLookup.*|the lookup by directory listing: Windows matches names without case itself"
  "host:Temporary.MadeBesideTheTargetAndReplacesItKeepingItsMode|POSIX permission bits"
  "host:Temporary.UnnamedWhileWrittenNamedAtCloseAndSyncedOnlyOverAnExistingFile|a file without a name (O_TMPFILE): a delete-pending temporary keeps its name in the listing"
  "host:CopyRange.ACopierWithoutItsPipeCopiesInTheKernelAllTheSame|the kernel's own copy: Windows copies by reads and writes"
  "host:CopyRange.ABreakEndsEveryWaitForTheCopierAndTheRunEndsItAfterItsRuns|a POSIX signal sent to the run's thread once it sleeps"
  "driver:Update.ARefusedWorkRecordWriteIsReportedForItsOwnRecord|a file-size limit (RLIMIT_FSIZE)"
  "driver:Safety.AClosedOutputOrAFileSizeLimitDoesNotKillTheRun|a file-size limit (RLIMIT_FSIZE)"
  "driver:Safety.AFailedRunLeavesAnExistingLibraryAsItWasAndNoTemporaryFile|POSIX permission bits"
  "driver:Safety.AWaitingRunSaysSoOnStderrAndPrintsItsUsualReport|flock on the directory itself: Windows locks a lock file in it"
  "driver:Syscalls.AFailingCallIsOneReportOnItsFileAndCostsNothing|a failing directory listing, which Windows never makes"
  "driver:Syscalls.AParameterFileThatIsAPipeIsReadToItsEnd|a pipe named by /proc/self/fd")

foreach(entry ${tavo_windows_left_out})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 why)
  list(APPEND tavo_left_out ${file})
  message(STATUS "Windows: ${file} left out: ${why}")
endforeach()
foreach(entry ${tavo_windows_skipped})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 why)
  list(APPEND tavo_skipped ${name})
  message(STATUS "Windows: ${name} skipped: ${why}")
endforeach()
