# What the suite leaves out on Windows, where it runs under Wine, and why; each reason is
# printed when the build is set up. Files that need Linux-only means to build:
set(tavo_windows_left_out
  "driver/break_test.cpp|pseudo-terminals and POSIX signals"
  "driver/hostile_test.cpp|users, groups and links of a POSIX file system"
  "driver/startup_test.cpp|address-space limits (setrlimit) and a child's wait status"
  "driver/inputs_test.cpp|FIFOs (mkfifo) and SIGPIPE"
  "zkobj/build_test.cpp|FIFOs (mkfifo) and symbolic links"
  "zkobj/habits_test.cpp|FIFOs, symbolic links and a child's wait status"
  "host/console_test.cpp|pseudo-terminals"
  "host/dirlock_test.cpp|flock and a second process by fork"
  "host/faults_test.cpp|the POSIX layer's errno table and resource limits"
  "host/run_test.cpp|POSIX signals"
  "host/dostime_test.cpp|TZ set by setenv and times by utimensat"
  "sweep/diskfull_test.cpp|a small file system in a mount namespace"
  "sweep/signals_test.cpp|POSIX signals on a pseudo-terminal")
# Cases that build but whose subject Wine cannot show as Windows would, "suite:Case.Name|why":
set(tavo_windows_skipped
  "host:FullPath.JoinsFoldsCollapsesAndUpperCases|symbolic links, which Wine does not make"
  "host:CaseLookup.*|the lookup by directory listing: Windows matches names without case itself"
  "host:Temporary.MadeBesideTheTargetAndReplacesItKeepingItsMode|POSIX permission bits"
  "host:Temporary.UnnamedOrPrivateUntilItsRenameAndSyncedOnlyOverAnExistingFile|a file without a name (O_TMPFILE): a delete-pending temporary keeps its name in the listing"
  "host:CopyRange.ACopierWithoutItsPipeCopiesInTheKernelAllTheSame|the kernel's own copy: Windows copies by reads and writes"
  "host:CopyRange.ABreakEndsEveryWaitForTheCopierAndTheRunEndsItAfterItsRuns|a POSIX signal sent to the run's thread once it sleeps"
  "host:CopyRange.ABreakEndsAQuietCloseWaitingForRunsThatCannotStart|a POSIX signal sent to the run's thread once it sleeps"
  "driver:Update.ARefusedWorkRecordWriteIsReportedForItsOwnRecord|a file-size limit (RLIMIT_FSIZE)"
  "driver:Update.ADiskThatFillsUpListsOnlyTheModulesWritten|a file-size limit (RLIMIT_FSIZE)"
  "driver:Safety.AClosedOutputOrAFileSizeLimitDoesNotKillTheRun|a file-size limit (RLIMIT_FSIZE)"
  "driver:Safety.AFailedRunLeavesAnExistingLibraryAsItWasAndNoTemporaryFile|POSIX permission bits"
  "driver:Safety.AWaitingRunSaysSoOnStderrAndPrintsItsUsualReport|flock on the directory itself: Windows locks a lock file in it"
  "driver:Syscalls.AFailingCallIsOneReportOnItsFileAndCostsNothing|a failing directory listing, which Windows never makes"
  "driver:Syscalls.AParameterFileThatIsAPipeIsReadToItsEnd|a pipe named by /proc/self/fd"
  "driver:StopLine.NamesTheFileAndTheReason|the system's own words for a failure, which are Windows' there"
  "driver:Safety.TheNewLibraryKeepsThePermissionsButNeverTheSetIdBits|POSIX permission bits"
  "driver:Safety.AFilePutAtAWorkFileNameDuringTheRunIsLeftAlone|FIFOs (mkfifo)"
  "zkobj:ZkobjList.StopsAtADamagedModuleAndSaysWhere|the system's own words for a failure, which are Windows' there"
  "zkobj:ZkobjCheck.AFileThatCannotBeReadIsExitCodeTwo|FIFOs (mkfifo) and the system's own words for a failure"
  "keyed:RecFile.AWriteTheDiskRefusesIsReportedForItsRecord|a file-size limit (RLIMIT_FSIZE)")

# Each "name|why" entry of `entries` is said with its reason, and its name added to `into`.
function(tavo_leave_out entries into how)
  set(names ${${into}})
  foreach(entry ${${entries}})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 why)
    list(APPEND names ${name})
    message(STATUS "Windows: ${name} ${how}: ${why}")
  endforeach()
  set(${into} ${names} PARENT_SCOPE)
endfunction()
tavo_leave_out(tavo_windows_left_out tavo_left_out "left out")
tavo_leave_out(tavo_windows_skipped tavo_skipped "skipped")
message(STATUS "Windows: golden scenarios whose files differ only in case skipped: one file there")
