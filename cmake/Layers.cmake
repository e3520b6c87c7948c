# Layers: which folders each target may include from.
#
# Every include names its folder ("pm/pm.h", "commarea/commfield.h"), so the
# source root itself is never an include directory: it would let any target
# reach any folder. Instead each target gets include roots of its own, build
# folders that hold symbolic links to exactly the folders (or single headers)
# it may see. A library publishes the part of itself that its users may
# include; linking it is what makes that part visible, so the link graph and
# the include graph are one. An include that crosses a layer fails to compile.

# Makes ${CMAKE_BINARY_DIR}/include/NAME holding a link for each ENTRY, a
# folder ("conf") or one header ("qorvelm/qorvelm.h"), and sets OUT to it.
# The root is made afresh at each configure: when a folder's link gives way
# to links of single headers (or the other way round), a link made inside
# an old folder link would land in the source folder itself and replace the
# header it names. Removing the root removes the links, never what they
# point to.
function(pelmic_include_root out name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(entry ${ARGN})
    set(link ${root}/${entry})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${entry})
      message(FATAL_ERROR "include root ${name}: ${entry} does not exist")
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${entry} ${link} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# pelmic_layer(TARGET OWN entry... [PUBLISHES entry...])
# OWN: what the target's own sources include of themselves. PUBLISHES: what
# its users may include (default: nothing). An INTERFACE library only
# publishes.
function(pelmic_layer target)
  cmake_parse_arguments(L "" "" "OWN;PUBLISHES" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(L_OWN AND NOT type STREQUAL "INTERFACE_LIBRARY")
    pelmic_include_root(own ${target} ${L_OWN})
    target_include_directories(${target} PRIVATE ${own})
  endif()
  if(L_PUBLISHES)
    pelmic_include_root(published ${target}-published ${L_PUBLISHES})
    target_include_directories(${target} INTERFACE ${published})
  endif()
endfunction()
