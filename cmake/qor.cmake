# Helpers shared by every folder's CMakeLists.txt.
#
# qor_add_library(<name> [DIR <folder>] [DEPS <targets...>] [TEST_DEPS <targets...>]
#                 [FUZZ_DEPS <targets...>])
#   One static library of every .cpp/.c below DIR (default: the current
#   folder), leaving out tests/, fuzz/ and bench/ folders and sub-folders that
#   have a CMakeLists.txt of their own (libraries of their own). DEPS are the
#   only libraries it may call: a module that reaches past them fails to link
#   in its own test program, which links nothing else of the tree. Adds the
#   unit tests of each tests/ folder that belongs to it.
#
# Fuzz targets (with QOR_FUZZ): each fuzz/fuzz_<what>.cpp of the library's
# folders, linked with the library and FUZZ_DEPS, see qor_add_fuzz_below.
#
# Tests: each <module>/tests/ folder becomes one GoogleTest executable named
# test_<path> (slashes become underscores), linked with the library, the
# shared test support (testsupport/, which brings its own main: a private
# folder per test program) and TEST_DEPS, the few libraries above the module
# that its tests drive it with. QOR_TEST_DATA is the absolute path of its
# tests/data/ folder, QOR_SOURCE_ROOT that of the checkout.

# Test scheduling, "name=value" entries by ctest entry name:
#   QOR_TEST_SHARDS  test programs long enough to split into that many
#                    entries that run side by side;
#   QOR_TEST_COST    the entries known to be long, with their rough seconds
#                    under the sanitizers: ctest starts the costliest first,
#                    so that no long entry is left to run alone at the end;
#   QOR_FUZZ_RUNS    inputs per run of a fuzz target where the default
#                    (2500) takes more than a few seconds under the sanitizers.
#                    These runs check that every target still reads its seeds
#                    and a short walk from them; they were half of the suite's
#                    CPU time on a 2-core machine at twice these counts. The
#                    long searches are runs of their own (scripts/fuzz-smoke
#                    with FUZZ_RUNS and FUZZ_SEED=0).
set(QOR_TEST_SHARDS test_tools_qv_render=4 test_tools_qv_export_eps=2 test_engine_cgm=2)
set(QOR_TEST_COST
    qv_client_open=34 test_platform_gdi=25 fuzz_cgm_import=50 fuzz_cgm_gzip=19
    fuzz_open_dispatch=20 fuzz_hns_read=17 fuzz_bgf_read=16 fuzz_hng_read=15 fuzz_native_read=10
    test_engine_cgm=13 test_engine_render_export=11 test_qor_common_url=10 test_platform_channel=7
    test_engine_render_mesh=6 test_tools_qv_render=20)
set(QOR_FUZZ_RUNS fuzz_cgm_import=250 fuzz_cgm_gzip=100 fuzz_open_dispatch=750
    fuzz_native_read=500 fuzz_native_older=500 fuzz_svg=1000 fuzz_ed_read=1000
    fuzz_xcf=500 fuzz_web_page=100)

# How test programs are compiled (see qor_add_gtest).
option(QOR_UNITY "Compile the test programs in batches of files" ON)
set(QOR_UNITY_BATCH 8 CACHE STRING "Files per batch of the unity builds")
# The sanitizer build compiles the libraries and programs in batches too (see
# qor_unity_skip below): under the sanitizers a source file's compile is
# mostly the code it makes of the inline functions and templates of the
# headers it includes, made again and instrumented again in every file; a
# batch of eight makes them once, and compiles a library in under a third of
# the time. The release build keeps one unit per file, so that its
# optimiser sees each file as written.
if(QOR_SANITIZE OR QOR_FUZZ)
  set(qor_unity_default ON)
else()
  set(qor_unity_default OFF)
endif()
option(QOR_LIBRARY_UNITY "Compile libraries and programs in batches of files" ${qor_unity_default})
option(QOR_PCH "Precompile the standard headers (and GoogleTest's for the tests)" ON)
set(QOR_LIBRARY_PCH_HEADERS
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <map> <memory> <mutex> <set> <sstream> <string> <string_view> <unordered_map> <utility>
    <vector>)
set(QOR_TEST_PCH_HEADERS
    <gmock/gmock.h> <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstdio>
    <cstdlib> <cstring> <functional> <map> <memory> <set> <string> <string_view>
    <unordered_map> <utility> <vector>)
# Files compiled on their own, outside the batches: cmake/unity-skip.txt.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-skip.txt QOR_UNITY_SKIP REGEX "^[^#]")

function(qor_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;TEST_DEPS;FUZZ_DEPS" ${ARGN})
  if(ARG_DIR)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "qor_add_library(${name}): no folder ${dir}")
  endif()
  # Matched below dir only: a checkout that itself sits in a folder named
  # tests, fuzz or bench must not lose every source.
  file(GLOB_RECURSE rel_srcs CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp ${dir}/*.c)
  list(FILTER rel_srcs EXCLUDE REGEX "(^|/)(tests|fuzz|bench)/")
  list(TRANSFORM rel_srcs PREPEND ${dir}/ OUTPUT_VARIABLE srcs)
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
    qor_use_library_pch(${name})
  endif()
  if(QOR_BUILD_TESTS)
    qor_add_tests_below(${name} ${dir} ${ARG_TEST_DEPS})
  endif()
  if(QOR_FUZZ)
    qor_add_fuzz_below(${name} ${dir} ${ARG_FUZZ_DEPS})
  endif()
endfunction()

# Every library's C++ files start from one precompiled header of the
# standard library (QOR_LIBRARY_PCH_HEADERS), reused from an empty library
# made for it: most of a source file's compile time is spent in those headers
# (about 35% less under the sanitizers). The owner has no compile definitions
# of its own, since the compilers refuse a precompiled header made with a
# definition the user of it lacks, nor options the user lacks: under QOR_FUZZ
# there are two owners, qor_pch_cov for the libraries that carry libFuzzer's
# coverage counters and qor_pch for the others (see qor_finish_targets).
# Through ccache the header records the absolute paths of its build folder,
# so a new checkout compiles its libraries once before ccache serves them;
# a cold build (CI's) pays far less than it did without the header.
function(qor_use_library_pch lib)
  if(NOT QOR_PCH)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY QOR_PCH_LIBRARIES ${lib})
endfunction()

# The owner of the libraries' precompiled header, made at its first use.
# cov: TRUE for the one compiled with the fuzz coverage options.
function(qor_library_pch_owner cov out)
  if(cov)
    set(owner qor_pch_cov)
  else()
    set(owner qor_pch)
  endif()
  if(NOT TARGET ${owner})
    set(src ${PROJECT_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Makes the libraries' precompiled header.\n")
    add_library(${owner} STATIC ${src})
    target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR})
    set(headers "")
    foreach(h ${QOR_LIBRARY_PCH_HEADERS})
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${owner} PRIVATE ${headers})
    qor_reproducible_pch(${owner})
    if(cov)
      target_compile_options(${owner} PRIVATE ${QOR_FUZZ_COVERAGE})
    endif()
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# The code a fuzz target runs carries libFuzzer's coverage counters
# (QOR_FUZZ_COVERAGE), and nothing else does: they cost a third of a test
# file's compile time and a fifth of a library file's, and only libFuzzer
# reads them. Run once every folder is read (deferred from this file), when
# every fuzz target and the libraries it links are known: the static
# libraries each fuzz target links, directly or through others, get the
# options, as do the fuzz sources themselves (qor_add_fuzz_below) and the
# plug-ins (MODULE and SHARED libraries), which a fuzz target may load at
# run time. Test programs, the test support, tools and libraries that no
# fuzz target links are compiled without. Then each library gets the
# precompiled header made with the same options as its own.
function(qor_finish_targets)
  set(covered "")
  if(QOR_FUZZ)
    get_property(queue GLOBAL PROPERTY QOR_FUZZ_TARGETS)
    qor_plugins_below(${PROJECT_SOURCE_DIR} plugins)
    list(APPEND queue ${plugins})
    set(seen "")
    while(queue)
      list(POP_FRONT queue t)
      if(t IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${t})
      get_target_property(type ${t} TYPE)
      set(deps "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${t} LINK_LIBRARIES)
      endif()
      get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        list(APPEND covered ${t})
      endif()
      foreach(d ${deps} ${ideps})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
        if(NOT TARGET "${d}")
          continue()
        endif()
        get_target_property(real ${d} ALIASED_TARGET)
        if(real)
          set(d ${real})
        endif()
        get_target_property(imported ${d} IMPORTED)
        if(NOT imported)
          list(APPEND queue ${d})
        endif()
      endforeach()
    endwhile()
    foreach(t ${covered} ${plugins})
      target_compile_options(${t} PRIVATE ${QOR_FUZZ_COVERAGE})
    endforeach()
  endif()
  qor_unity_skip(${PROJECT_SOURCE_DIR})
  get_property(libs GLOBAL PROPERTY QOR_PCH_LIBRARIES)
  foreach(lib ${libs})
    if(lib IN_LIST covered)
      qor_library_pch_owner(TRUE owner)
    else()
      qor_library_pch_owner(FALSE owner)
    endif()
    target_precompile_headers(${lib} REUSE_FROM ${owner})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qor_finish_targets)

# Batches (unity builds): every target made in dir and below that compiles
# in batches leaves out the files named in cmake/unity-skip.txt and the
# files made at build time. One file of a batch sees the file-local names
# and macros of the files before it, so two files that define the same
# file-local name (a static function, a helper in an anonymous namespace, a
# constant) fail with "redefinition of ...", "... is ambiguous" or "must use
# 'struct' tag"; the one named later in its folder goes on the list and is
# compiled on its own. -DQOR_LIBRARY_UNITY=OFF -DQOR_UNITY=OFF compile every
# file on its own, to find a file that leans on the includes of another.
function(qor_unity_skip dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(src_dir ${t} SOURCE_DIR)
    foreach(src ${srcs})
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${src_dir})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      get_source_file_property(made ${abs} TARGET_DIRECTORY ${t} GENERATED)
      string(FIND "${abs}" "${PROJECT_BINARY_DIR}/" in_build)
      if(rel IN_LIST QOR_UNITY_SKIP OR made OR in_build EQUAL 0)
        set_property(SOURCE ${abs} TARGET_DIRECTORY ${t} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    qor_unity_skip(${d})
  endforeach()
endfunction()

# The MODULE and SHARED libraries made in dir and the folders below it.
function(qor_plugins_below dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    qor_plugins_below(${d} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# clang stamps a precompiled header with the times of the headers in it; a
# header made again from the same files must be the same bytes, or ccache
# (which hashes it with every file that uses it) finds nothing it compiled.
function(qor_reproducible_pch target)
  target_compile_options(${target} PRIVATE
                         "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()

# Fuzz targets: each fuzz/fuzz_<what>.cpp below dir (sub-libraries left out)
# becomes a libFuzzer executable of that name in <build>/fuzz/, linked with
# the library and the libraries given after dir (the library's FUZZ_DEPS:
# what its fuzz targets need beside it, as a program would have it). Its seed corpus is fuzz/corpus/fuzz_<what>/ beside it;
# scripts/fuzz-smoke runs every target found this way, and so does ctest
# (one entry per target, label fuzz): QOR_FUZZ_RUNS inputs each.
function(qor_add_fuzz_below lib dir)
  set(extra ${ARGN})
  file(GLOB_RECURSE fuzz_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER fuzz_srcs INCLUDE REGEX "/fuzz/fuzz_[^/]+\\.cpp$")
  qor_exclude_own_folders(fuzz_srcs ${dir})
  foreach(src ${fuzz_srcs})
    get_filename_component(fname ${src} NAME_WE)
    add_executable(${fname} ${src})
    target_link_libraries(${fname} PRIVATE ${lib} ${extra})
    target_compile_options(${fname} PRIVATE ${QOR_FUZZ_COVERAGE})
    set_property(GLOBAL APPEND PROPERTY QOR_FUZZ_TARGETS ${fname})
    target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${fname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    qor_test_table_value(QOR_FUZZ_RUNS ${fname} 2500 runs)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/fuzz/${fname}.runs CONTENT "${runs}\n")
    if(QOR_BUILD_TESTS)
      add_test(NAME ${fname} COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-smoke --no-build ${fname})
      # The longest run (fuzz_cgm_import, whose inputs shade gradients on
      # the software rasteriser) took 400 s beside the whole suite on a
      # machine loaded twice over, as a 2-core CI machine running ctest -j 4
      # is: the limit leaves half as much again.
      set_tests_properties(${fname} PROPERTIES ENVIRONMENT "FUZZ_BUILD=${PROJECT_BINARY_DIR}"
                           TIMEOUT 600 LABELS fuzz)
      qor_schedule_test(${fname})
    endif()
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
    qor_add_gtest(${tname} WORKING_DIRECTORY ${d})
  endforeach()
endfunction()

# qor_add_gtest(<program> [WORKING_DIRECTORY <dir>] [PCH_OWNER])
#   Builds a GoogleTest program the fast way and registers it with ctest.
#
#   Building: its sources are compiled in batches of QOR_UNITY_BATCH files,
#   each batch one translation unit (CMake's unity build), and every unit
#   starts from one precompiled header of GoogleTest and the standard library
#   (made once, by the PCH_OWNER program: testsupport's own). Most of a test
#   file's compile time is those headers, so this compiles several times
#   less.
#   A batch is one file as far as the compiler is concerned, so two files of
#   one test folder must not define the same file-local name (a helper in an
#   anonymous namespace, a static function, a fixture class), and a file-local
#   name must not hide a global one that headers use (a helper called Rect):
#   the build fails with "redefinition of ..." or "... is ambiguous". The
#   cure is a namespace named after the file around everything after its
#   includes (namespace text_test { ... }  // namespace text_test), as many
#   test files here have, or a more specific name. A file that cannot live
#   with the others (one that defines macros the others must not see, say)
#   opts out by naming itself in cmake/unity-skip.txt
#   ("<folder>/tests/<file>.cpp", from the checkout's root); it is then
#   compiled on its own. -DQOR_UNITY=OFF compiles every file on its own, to
#   find a file that leans on the includes of another file of its batch.
#
#   Running: the program is one ctest entry that runs all its
#   cases in one process: starting a program under the sanitizers costs more
#   than most cases, so one process per case would spend the run starting
#   processes. A program listed in QOR_TEST_SHARDS is split into that many
#   entries <program>/<i> (GoogleTest's own sharding), which ctest runs side
#   by side; QOR_TEST_COST orders the known long entries first, so that the
#   last minutes of a run are not one long program on one core. Run one case
#   by hand with <program> --gtest_filter=Suite.Case.
function(qor_add_gtest program)
  cmake_parse_arguments(ARG "PCH_OWNER" "WORKING_DIRECTORY" "" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  qor_test_code(${program})
  # QOR_SOURCE_ROOT: the absolute path of the checkout, for the few tests
  # that read files outside their own data folder. (__FILE__ is no
  # substitute: with ccache's base_dir it is relative to the build folder.)
  target_compile_definitions(${program} PRIVATE QOR_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  if(QOR_UNITY)
    set_target_properties(${program} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${QOR_UNITY_BATCH})
  endif()
  if(QOR_PCH)
    if(ARG_PCH_OWNER)
      target_precompile_headers(${program} PRIVATE ${QOR_TEST_PCH_HEADERS})
      qor_reproducible_pch(${program})
      set_property(GLOBAL PROPERTY QOR_TEST_PCH_OWNER ${program})
    else()
      get_property(owner GLOBAL PROPERTY QOR_TEST_PCH_OWNER)
      if(owner)
        target_precompile_headers(${program} REUSE_FROM ${owner})
      endif()
    endif()
  endif()
  qor_test_table_value(QOR_TEST_SHARDS ${program} 1 shards)
  if(shards GREATER 1)
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${program}/${i} COMMAND ${program} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
      set_tests_properties(${program}/${i} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}" TIMEOUT 600 LABELS unit)
      qor_schedule_test(${program}/${i} ${program})
    endforeach()
  else()
    add_test(NAME ${program} COMMAND ${program} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    # The longest programs (the control's, the desktop viewer's, qv-export's)
    # each start engines and windows case after case: 150-220 s beside the
    # whole suite on a loaded 8-core machine, over 300 on a busier one. The
    # limit is there to end a hang, not to time them.
    set_tests_properties(${program} PROPERTIES TIMEOUT 600 LABELS unit)
    qor_schedule_test(${program})
  endif()
endfunction()

# qor_test_code(<target>): the target is test code (a test program, the test
# support). In the clang sanitizer build the functions written in the test
# folders, the test support and GoogleTest's headers carry none of the
# sanitizers' checks (cmake/test-code.ignorelist): the tests' own lines
# are not what the tests check, and those checks were a fifth of a test
# file's compile. Everything else such a file compiles keeps every check:
# an inline function or template of the engine's headers or of the standard
# library is made in the test file and in the library alike, and the linker
# keeps one of the copies, the test's as often as not, so a copy made
# without the checks would hide the library's bad access through it. The
# test program links the sanitizer runtime all the same. The test
# programs' precompiled header is made by one of them, so with the same
# options as its users.
function(qor_test_code target)
  if(QOR_TEST_CODE_IGNORELIST)
    target_compile_options(${target} PRIVATE
                           "-fsanitize-ignorelist=${QOR_TEST_CODE_IGNORELIST}")
  endif()
endfunction()

# qor_schedule_test(<test> [<key>]): gives a ctest entry its place in the run
# from QOR_TEST_COST (under its own name, or key). Every add_test of the tree
# calls it, so that a long end-to-end test can be moved to the front.
function(qor_schedule_test test)
  set(key ${test})
  if(ARGC GREATER 1)
    set(key ${ARGV1})
  endif()
  qor_test_table_value(QOR_TEST_COST ${key} 0 cost)
  set_tests_properties(${test} PROPERTIES COST ${cost})
endfunction()

# The value for key in a table of "key=value" entries (a list variable),
# else the default.
function(qor_test_table_value table key default out)
  set(value ${default})
  foreach(entry ${${table}})
    if(entry MATCHES "^${key}=(.+)$")
      set(value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# qor_copy_beside(<target> <file> <folder>)
#   Keeps a copy of <file> in <folder>, where <target> is written and looks
#   for it at run time (a recipe beside its program). The copy is a build
#   step of its own that depends on the file, made before <target>: a copy
#   made after linking would be renewed only when the target relinks, so an
#   edit of the file alone would leave the old copy in use.
function(qor_copy_beside target file folder)
  get_filename_component(leaf ${file} NAME)
  string(MAKE_C_IDENTIFIER "${target}_${leaf}" step)
  add_custom_command(OUTPUT ${folder}/${leaf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${folder}/${leaf}
    DEPENDS ${file} VERBATIM)
  add_custom_target(${step} DEPENDS ${folder}/${leaf})
  add_dependencies(${target} ${step})
endfunction()
