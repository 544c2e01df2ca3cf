# Files compiled into a program as they are: a generated C++ source holds each file's bytes
# as a std::string_view named after the file (index.html -> kIndexHtml), declared in a
# header of the program's own. The bytes are written as hex escapes, so nothing a file
# holds (quotes, backslashes, a raw string's delimiter, bytes the compiler's character
# sets would convert) can change them.
#
# Included by a CMakeLists.txt, it gives zorvik_embed_files(), which makes the build write
# the source again whenever one of the files (or this script) changes:
#   zorvik_embed_files(OUTPUT <source> HEADER <include> NAMESPACE <ns> FILES <file>...)
# The build runs it as a script:
#   cmake -DOUTPUT=<source> -DHEADER=<include> -DNAMESPACE=<ns> -P embed_files.cmake -- <file>...

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(ZORVIK_EMBED_FILES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
  function(zorvik_embed_files)
    cmake_parse_arguments(PARSE_ARGV 0 EMBED "" "OUTPUT;HEADER;NAMESPACE" "FILES")
    set(names)
    foreach(file ${EMBED_FILES})
      get_filename_component(name "${file}" NAME)
      string(APPEND names " ${name}")
    endforeach()
    add_custom_command(
      OUTPUT "${EMBED_OUTPUT}"
      COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${EMBED_OUTPUT}" "-DHEADER=${EMBED_HEADER}"
              "-DNAMESPACE=${EMBED_NAMESPACE}" -P "${ZORVIK_EMBED_FILES_SCRIPT}" -- ${EMBED_FILES}
      DEPENDS "${ZORVIK_EMBED_FILES_SCRIPT}" ${EMBED_FILES}
      COMMENT "Compiling in${names}"
      VERBATIM)
  endfunction()
  return()
endif()

# The files: the arguments after "--".
set(files)
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND files "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
if(NOT OUTPUT OR NOT HEADER OR NOT NAMESPACE OR NOT files)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=<source> -DHEADER=<include> -DNAMESPACE=<ns> "
                      "-P embed_files.cmake -- <file>...")
endif()

# index.html -> kIndexHtml
function(embedded_name file out)
  get_filename_component(base "${file}" NAME)
  string(REGEX MATCHALL "[A-Za-z0-9]+" words "${base}")
  set(name "k")
  foreach(word ${words})
    string(SUBSTRING "${word}" 0 1 head)
    string(SUBSTRING "${word}" 1 -1 tail)
    string(TOUPPER "${head}" head)
    string(APPEND name "${head}${tail}")
  endforeach()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(text "// Written by tools/embed_files.cmake at build time: edit the files it names.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(file ${files})
  embedded_name("${file}" name)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # 32 bytes a line, each byte an escape.
  string(REPEAT "[0-9a-f][0-9a-f]" 32 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${escaped}")
  get_filename_component(base "${file}" NAME)
  string(APPEND text "\n// ${base}, ${size} bytes\n"
                     "constinit const std::string_view ${name}{\n    \"${escaped}\",\n    ${size}};\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}" "${text}")
