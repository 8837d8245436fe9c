# Turns every file under RES_DIR into a byte array of one generated C++
# source (OUT), with the table that osembedded.h declares. Run as a script:
#   cmake -DRES_DIR=<resources folder> -DOUT=<generated .cpp> -P embed_resources.cmake
# The build runs it only when a resource file (or this script) changes.

if(NOT RES_DIR OR NOT OUT)
  message(FATAL_ERROR "embed_resources.cmake needs RES_DIR and OUT")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${RES_DIR} ${RES_DIR}/*)
# Editor leftovers and hidden files are not resources.
list(FILTER files EXCLUDE REGEX "(^|/)\\.|~$")
list(SORT files)  # the loader looks names up by binary search

set(body "// Generated from the resources/ folder by embed_resources.cmake. Do not edit.\n")
string(APPEND body "#include \"qor_common/resource/osembedded.h\"\n\nnamespace {\n")
set(table "")
set(index 0)
foreach(rel ${files})
  if(rel MATCHES "[\"\\\\]")
    message(FATAL_ERROR "resource name must not hold quotes or backslashes: ${rel}")
  endif()
  file(READ ${RES_DIR}/${rel} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the long line every 24 bytes (120 characters) to keep compilers and
  # editors comfortable.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const uint8_t kRes${index}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"${rel}\", kRes${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\n")
if(index EQUAL 0)
  string(APPEND body "const RES_EmbeddedFile kResEmbeddedFiles[] = {{nullptr, nullptr, 0}};\n")
else()
  string(APPEND body "const RES_EmbeddedFile kResEmbeddedFiles[] = {\n${table}};\n")
endif()
string(APPEND body "const size_t kResEmbeddedFileCount = ${index};\n")

file(WRITE ${OUT} "${body}")
