# Helpers shared by every folder's CMakeLists.txt.
#
# qor_add_library(<name> [DIR <folder>] [DEPS <targets...>] [TEST_DEPS <targets...>])
#   One static library of every .cpp/.c below DIR (default: the current
#   folder), leaving out tests/, fuzz/ and bench/ folders. DEPS are the only
#   libraries it may call: a module that reaches past them fails to link in
#   its own test program, which links nothing else of the tree. Adds the unit
#   tests of each tests/ folder below DIR.
#
# Tests: each <module>/tests/ folder becomes one GoogleTest executable named
# test_<path> (slashes become underscores), linked with the library, the
# shared test support (testsupport/, which brings its own main: a private
# folder per test program) and TEST_DEPS, the few libraries above the module
# that its tests drive it with. QOR_TEST_DATA is the absolute path of its
# tests/data/ folder.

function(qor_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;TEST_DEPS" ${ARGN})
  if(ARG_DIR)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "qor_add_library(${name}): no folder ${dir}")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz|bench)/")
  if(NOT srcs)
    # A folder with headers only (or none yet) is an interface library, so
    # that the modules above can already name it among their DEPS.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
  else()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
  endif()
  if(QOR_BUILD_TESTS)
    qor_add_tests_below(${name} ${dir} ${ARG_TEST_DEPS})
  endif()
endfunction()

function(qor_add_tests_below lib dir)
  set(extra ${ARGN})
  # Every .cpp whose folder is named tests, at any depth below dir.
  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER test_srcs INCLUDE REGEX "/tests/[^/]+\\.cpp$")
  set(test_dirs "")
  foreach(s ${test_srcs})
    get_filename_component(d ${s} DIRECTORY)
    list(APPEND test_dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES test_dirs)
  foreach(d ${test_dirs})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
    string(REGEX REPLACE "/tests$" "" rel ${rel})
    string(REPLACE "/" "_" tname "test_${rel}")
    file(GLOB tsrcs CONFIGURE_DEPENDS ${d}/*.cpp)
    add_executable(${tname} ${tsrcs})
    target_link_libraries(${tname} PRIVATE ${lib} ${extra} qor_testsupport_main
                          GTest::gtest GTest::gmock)
    target_compile_definitions(${tname} PRIVATE QOR_TEST_DATA="${d}/data")
    gtest_discover_tests(${tname} WORKING_DIRECTORY ${d} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
