# SPDX-License-Identifier: Apache-2.0
# What an install places (programs, man pages, bash completion, documents) and how CPack
# makes the Debian package of it. Man pages are gzipped at build time, as Debian keeps
# them.
include(GNUInstallDirs)

# `programs`: everything a user runs (and the demo's generator), without the tests.
add_custom_target(programs)
add_dependencies(programs tavo zkobj mkdemo)

if(WIN32)
  # Windows: a zip of the two programs and the documents, side by side.
  install(TARGETS tavo zkobj RUNTIME DESTINATION .)
  # Windows users start from a README.txt of their own, with the line ends Notepad of
  # old expects; README.md stays beside it as the full manual.
  configure_file(doc/windows-readme.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt README.md doc/format.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  # zkobj.exe carries the XXH3 hash compiled in; its licence goes with it.
  install(FILES doc/copyright DESTINATION . RENAME COPYRIGHT.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME tavo)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME tavo-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

install(TARGETS tavo zkobj RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pages carry project()'s version, filled in when the build is configured.
file(GLOB tavo_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1.in)
set(tavo_man_gz)
foreach(source ${tavo_man_pages})
  get_filename_component(page_name ${source} NAME_WLE)
  set(page ${PROJECT_BINARY_DIR}/man/${page_name})
  configure_file(${source} ${page} @ONLY)
  set(gz ${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND tavo_man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${tavo_man_gz})
add_dependencies(programs man_pages)
install(FILES ${tavo_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES tools/completion/tavo tools/completion/zkobj
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES README.md doc/format.md doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "librarian for ZK9100 object libraries")
set(CPACK_PACKAGE_VENDOR "TAVO maintainers")
set(CPACK_PACKAGE_CONTACT "TAVO maintainers <tavo-maintainers@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# The licence by its SPDX identifier, and its text beside the package's metadata.
set(CPACK_PACKAGE_LICENSE Apache-2.0)
set(CPACK_RPM_PACKAGE_LICENSE ${CPACK_PACKAGE_LICENSE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary is the first line of the Description field; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tavo inserts object modules into a ZK9100 object library, deletes modules
from it or extracts them, always writing a new library and listing every
module it touched. zkobj lists, checks, shows, compares and builds ZK9100
libraries and object files.")
include(CPack)
