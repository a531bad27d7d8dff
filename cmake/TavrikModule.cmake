# tavrik_add_module(<target> PREFIX <include prefix> [LINKS <targets>...]
#                   [PRIVATE_LINKS <targets>...])
#
# One static library from the *.cpp files of the calling directory, whose
# headers (the *.h files of that directory, not of its subdirectories) are
# reachable only through the module's own include root:
#   <build>/include-roots/<target>/<prefix>/<header>.h
# one link per header. Code includes "<prefix>/<header>.h" and sees another
# module's headers only when its target links that module, so a wrong
# dependency is a compile error. Links are explicit and unconditional.
function(tavrik_add_module target)
  cmake_parse_arguments(MODULE "" "PREFIX" "LINKS;PRIVATE_LINKS" ${ARGN})
  if(NOT MODULE_PREFIX)
    message(FATAL_ERROR "tavrik_add_module(${target}): PREFIX is required")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)

  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${MODULE_PREFIX})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${MODULE_PREFIX}/${name} SYMBOLIC)
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${target} PUBLIC ${MODULE_LINKS} PRIVATE ${MODULE_PRIVATE_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${target} INTERFACE ${MODULE_LINKS})
  endif()
endfunction()
