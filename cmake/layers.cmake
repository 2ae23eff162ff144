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
