# One static library per folder: every .cpp under the folder belongs to it.
function(trovane_library name)
  cmake_parse_arguments(A "" "" "DEPS;PKGS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # A sub-folder with a CMakeLists.txt of its own is a library of its own.
  file(GLOB_RECURSE nested LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(cm ${nested})
    get_filename_component(sub ${cm} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sub}/")
  endforeach()
  add_library(${name} STATIC ${srcs})
  # Each library's headers are reached through a folder that holds only a link to its own
  # sources, so a library sees itself and what it depends on: an upward include does not build.
  set(inc ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${inc})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${name} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${inc})
  set_property(GLOBAL APPEND PROPERTY TROVANE_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY TROVANE_DEPS_${name} ${A_DEPS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_LIBS} Threads::Threads)
  foreach(pkg ${A_PKGS})
    string(MAKE_C_IDENTIFIER ${pkg} id)
    pkg_check_modules(PKG_${id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    target_link_libraries(${name} PUBLIC PkgConfig::PKG_${id})
  endforeach()
endfunction()

# One test binary per library: tests/<same folder>/ holds its cases.
function(trovane_tests lib dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${lib}_tests ${srcs})
  target_link_libraries(${lib}_tests PRIVATE ${lib} test_support GTest::gmock)
  target_include_directories(${lib}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A hung case fails within a minute (three under the sanitizers, which run everything slower).
  set(timeout 60)
  if(TROVANE_SANITIZE)
    set(timeout 180)
  endif()
  # The archive cases write and read back a 4 GiB entry, slow on a busy disk.
  if(lib STREQUAL "files")
    math(EXPR timeout "${timeout} * 4")
  endif()
  gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${timeout}
                       ENVIRONMENT "TROVANE_RESOURCES=${PROJECT_SOURCE_DIR}/resources")
endfunction()
