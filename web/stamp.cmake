# Puts the page together in SITE from the linked program (PROGRAM holds
# quortun.js and quortun.wasm), the page's sources (SOURCE: index.html,
# page.js, sw.js) and the icon (ICON), under one identity for the build: the
# first 16 hex digits of a SHA-256 over all of them. It replaces @BUILD@ in
# the page, its script and the worker, and the program's script ends saying
# it too (quortun.build), so that each file a browser holds tells which
# build it came from. The worker is also given the SHA-256 of every file it
# keeps (/*@MANIFEST@*/): a new build is a new worker byte for byte, which the
# browser installs, and the worker keeps no file of another build. The songs
# are the site's data, not the build's (more may be added to songs/ later).
#
#   cmake -DPROGRAM=DIR -DSOURCE=DIR -DICON=FILE -DSITE=DIR -P stamp.cmake
foreach(var PROGRAM SOURCE ICON SITE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stamp.cmake needs -D${var}=...")
  endif()
endforeach()

set(inputs ${PROGRAM}/quortun.js ${PROGRAM}/quortun.wasm
           ${SOURCE}/index.html ${SOURCE}/page.js ${SOURCE}/sw.js ${ICON})
set(digests "")
foreach(file IN LISTS inputs)
  file(SHA256 ${file} digest)
  string(APPEND digests "${digest}\n")
endforeach()
string(SHA256 build "${digests}")
string(SUBSTRING ${build} 0 16 build)

# A file is written only when it changes, so that a build that changes
# nothing leaves the site as it was.
function(put name content)
  if(EXISTS ${SITE}/${name})
    file(READ ${SITE}/${name} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${SITE}/${name} "${content}")
endfunction()

function(stamped name)
  file(READ ${SOURCE}/${name} text)
  string(REPLACE "@BUILD@" "${build}" text "${text}")
  put(${name} "${text}")
endfunction()

file(MAKE_DIRECTORY ${SITE})
stamped(index.html)
stamped(page.js)
file(READ ${PROGRAM}/quortun.js program)
put(quortun.js "${program}quortun.build = '${build}';\n")
file(COPY_FILE ${PROGRAM}/quortun.wasm ${SITE}/quortun.wasm ONLY_IF_DIFFERENT)
file(COPY_FILE ${ICON} ${SITE}/quortun.svg ONLY_IF_DIFFERENT)

set(manifest "")
foreach(name page.js quortun.js quortun.wasm quortun.svg)
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND manifest "\n  '${name}': '${digest}',")
endforeach()
file(READ ${SOURCE}/sw.js worker)
string(REPLACE "@BUILD@" "${build}" worker "${worker}")
string(REPLACE "/*@MANIFEST@*/" "${manifest}\n" worker "${worker}")
put(sw.js "${worker}")
message(STATUS "The page's build: ${build}")
