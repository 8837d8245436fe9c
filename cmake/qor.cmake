# Helpers shared by every folder's CMakeLists.txt.
#
# qor_add_library(<name> [DIR <folder>] [DEPS <targets...>] [TEST_DEPS <targets...>])
#   One static library of every .cpp/.c below DIR (default: the current
#   folder), leaving out tests/, fuzz/ and bench/ folders and sub-folders that
#   have a CMakeLists.txt of their own (libraries of their own). DEPS are the
#   only libraries it may call: a module that reaches past them fails to link
#   in its own test program, which links nothing else of the tree. Adds the
#   unit tests of each tests/ folder that belongs to it.
#
# Fuzz targets (with QOR_FUZZ): each fuzz/fuzz_<what>.cpp of the library's
# folders, see qor_add_fuzz_below.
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
  qor_exclude_own_folders(srcs ${dir})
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
  if(QOR_FUZZ)
    qor_add_fuzz_below(${name} ${dir})
  endif()
endfunction()

# Fuzz targets: each fuzz/fuzz_<what>.cpp below dir (sub-libraries left out)
# becomes a libFuzzer executable of that name in <build>/fuzz/, linked with
# the library. Its seed corpus is fuzz/corpus/fuzz_<what>/ beside it;
# scripts/fuzz-smoke runs every target found this way.
function(qor_add_fuzz_below lib dir)
  file(GLOB_RECURSE fuzz_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER fuzz_srcs INCLUDE REGEX "/fuzz/fuzz_[^/]+\\.cpp$")
  qor_exclude_own_folders(fuzz_srcs ${dir})
  foreach(src ${fuzz_srcs})
    get_filename_component(fname ${src} NAME_WE)
    add_executable(${fname} ${src})
    target_link_libraries(${fname} PRIVATE ${lib})
    target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${fname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  endforeach()
endfunction()

# Removes from the list variable the files below sub-folders of dir that hold
# a CMakeLists.txt of their own.
function(qor_exclude_own_folders var dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(kept "")
  foreach(f ${${var}})
    set(own FALSE)
    foreach(l ${lists})
      get_filename_component(d ${l} DIRECTORY)
      string(FIND "${f}" "${d}/" at)
      if(at EQUAL 0)
        set(own TRUE)
      endif()
    endforeach()
    if(NOT own)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

function(qor_add_tests_below lib dir)
  set(extra ${ARGN})
  # Every .cpp whose folder is named tests, at any depth below dir.
  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER test_srcs INCLUDE REGEX "/tests/[^/]+\\.cpp$")
  qor_exclude_own_folders(test_srcs ${dir})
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
