# Fails when a file of the product includes a folder its layer may not reach (the
# README's layers: format/ and host/ at the bottom, objunit/ and keyed/ on them, driver/
# on top, zkobj/ on format/ and host/), reaches host/'s own headers from outside it, or
# climbs out with "..". Run as cmake -DSOURCE=<tree> -P layers_check.cmake.
cmake_minimum_required(VERSION 3.25)
set(may_format format)
set(may_host host)
set(may_objunit objunit format host)
set(may_keyed keyed format host)
set(may_driver driver objunit keyed format host)
set(may_zkobj zkobj format host)

set(faults "")
foreach(layer format host objunit keyed driver zkobj)
  file(GLOB_RECURSE files ${SOURCE}/${layer}/*.h ${SOURCE}/${layer}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" inc "${line}")
      string(REGEX REPLACE "/.*" "" folder "${inc}")
      if(inc MATCHES "\\.\\." OR NOT folder IN_LIST may_${layer})
        list(APPEND faults "${f}: ${inc}")
      elseif(NOT layer STREQUAL "host" AND inc MATCHES "^host/" AND
             NOT inc MATCHES "^host/(host|codes)\\.h$")
        list(APPEND faults "${f}: ${inc} (the host layer's own)")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes across the layers:\n  ${text}")
endif()
