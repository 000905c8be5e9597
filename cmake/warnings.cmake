# Warnings per target: each target of this project takes them through tavo_warnings, so
# code that is not ours (GoogleTest, Google Benchmark) is not held to them.
option(TAVO_WERROR "Treat warnings as errors" OFF)

function(tavo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${TAVO_WERROR}>:-Werror>)
  # gcc 12 at -O3 (Release) raises false alarms inside std::string (overlapping copies in
  # its concatenation, a member "maybe uninitialized" when a table of cases is destroyed,
  # and, optimised across units, a copy "beyond the largest object"), gone in gcc 13; the
  # other builds keep these warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>
                           $<$<CONFIG:Release>:-Wno-maybe-uninitialized>
                           $<$<CONFIG:Release>:-Wno-stringop-overflow>)
    # The cross-unit pass runs when a program links.
    target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-stringop-overflow>)
  endif()
endfunction()
