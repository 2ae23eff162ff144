# Refuses an include that climbs out of its folder ("../"). The compiler looks beside the
# including file before the include roots, so "../uploads/single_upload.h" from another
# service folder would be found whatever that folder links. The sources below SOURCES must
# hold none; PROBE holds one, which the check must find, so a check that finds nothing
# cannot pass.

# The "file: line" of every include with a "../" step in the files the globs match.
function(find_parent_includes out)
  file(GLOB_RECURSE files ${ARGN})
  set(found "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\./")
    foreach(line IN LISTS lines)
      list(APPEND found "${file}: ${line}")
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

find_parent_includes(in_probe ${PROBE}/*.cpp)
if(NOT in_probe)
  message(FATAL_ERROR "The check missed the probe's include: ${PROBE}")
endif()
find_parent_includes(in_sources ${SOURCES}/*.cpp ${SOURCES}/*.h)
if(in_sources)
  list(JOIN in_sources "\n" shown)
  message(FATAL_ERROR "A header is included by its path from src/, never through \"../\":\n${shown}")
endif()
