# One static library per folder of src/, with downward-only links.
#
# A layer's headers are reached through an include root of its own that holds nothing but
# a link to its folder (build/layers/<layer>/<layer> -> src/<layer>). A library therefore
# sees its own headers and those of the layers it links, and an include of a layer above it
# names a file the compiler cannot find. tests/layers proves this for each layer.

# Creates the include root of a layer and returns it in out_var.
function(galvorue_layer_root layer out_var)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# galvorue_layer(<layer> LINKS <lower layers and libraries>...): the library galvorue_<layer>
# from every .cpp below src/<layer>.
function(galvorue_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  galvorue_layer_root(${layer} root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
  add_library(galvorue_${layer} STATIC ${sources})
  target_include_directories(galvorue_${layer} PUBLIC ${root})
  target_link_libraries(galvorue_${layer} PUBLIC ${arg_LINKS})
endfunction()

# The services layer is itself ordered: each folder of src/services is a library
# galvorue_services_<folder> that links only the folders declared below it, and its headers
# are reached through an include root of its own (build/layers/services.<folder>/services/
# <folder> -> src/services/<folder>). An include of a service folder above it is then a
# missing file, as between layers.
set_property(GLOBAL PROPERTY GALVORUE_SERVICE_FOLDERS "")

# galvorue_service(<folder> LINKS <lower service folders, layers and libraries>...)
function(galvorue_service folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  set(root ${CMAKE_BINARY_DIR}/layers/services.${folder})
  file(MAKE_DIRECTORY ${root}/services)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/services/${folder} ${root}/services/${folder} SYMBOLIC)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/services/${folder}/*.cpp)
  add_library(galvorue_services_${folder} STATIC ${sources})
  target_include_directories(galvorue_services_${folder} PUBLIC ${root})
  target_link_libraries(galvorue_services_${folder} PUBLIC ${arg_LINKS})
  set_property(GLOBAL APPEND PROPERTY GALVORUE_SERVICE_FOLDERS ${folder})
endfunction()

# galvorue_services(): the layer galvorue_services, every declared folder together. A folder
# of src/services that was not declared fails the configuration: its code would be left out.
function(galvorue_services)
  get_property(declared GLOBAL PROPERTY GALVORUE_SERVICE_FOLDERS)
  file(GLOB entries RELATIVE ${CMAKE_SOURCE_DIR}/src/services ${CMAKE_SOURCE_DIR}/src/services/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/services/${entry} AND NOT entry IN_LIST declared)
      message(FATAL_ERROR "src/services/${entry} has no place in the order of the service folders")
    endif()
  endforeach()
  add_library(galvorue_services INTERFACE)
  foreach(folder IN LISTS declared)
    target_link_libraries(galvorue_services INTERFACE galvorue_services_${folder})
  endforeach()
endfunction()
