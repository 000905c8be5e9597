# Include roots per layer. A folder of the product is reached as "folder/file.h" only
# through a root of its own in the build tree (a link to the folder), which a target
# gets by linking that folder's library; the source tree itself is no include path. So
# an include across the layers the README draws finds no root and fails to build. The
# host layer shows the others only its contract (host.h, codes.h); its test hooks are
# for what links tavo_host_hooks, the rest for its own files (and its own tests).
set(TAVO_LAYERS ${PROJECT_BINARY_DIR}/layers)

# A root named `name` holding `folder` whole, or only the files named after it.
function(tavo_layer_root name folder)
  set(root ${TAVO_LAYERS}/${name})
  if(ARGN)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(f ${ARGN})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${f} ${root}/${folder}/${f} SYMBOLIC)
    endforeach()
  else()
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
endfunction()

tavo_layer_root(format format)
tavo_layer_root(host-contract host host.h codes.h)
tavo_layer_root(host-hooks host testhooks.h kinds.h)
tavo_layer_root(host host)
tavo_layer_root(objunit objunit)
tavo_layer_root(keyed keyed)
tavo_layer_root(driver driver)
tavo_layer_root(zkobj zkobj)
tavo_layer_root(tests tests)
