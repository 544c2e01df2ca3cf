# Part of make install: lays out the sample station under the data directory with the
# station's own --init, then empties the sysop pass-number constants (DEF_30 to DEF_32)
# it drew, so that the copy everybody can read holds no secret. Expects ZORVIK_PROGRAM
# (the built station) and ZORVIK_SAMPLE_DIR (relative to the install prefix).
if(IS_ABSOLUTE "${ZORVIK_SAMPLE_DIR}")
  set(sample "$ENV{DESTDIR}${ZORVIK_SAMPLE_DIR}")
else()
  set(sample "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZORVIK_SAMPLE_DIR}")
endif()
message(STATUS "Laying out the sample station: ${sample}")
file(REMOVE_RECURSE "${sample}")
execute_process(COMMAND "${ZORVIK_PROGRAM}" --console off --init "${sample}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zorvik --init ${sample} failed (${status})")
endif()
# Each constant is the line after its key line. CMake reads the file without its CRs,
# and writes it back with the CR LF line ends of a DOS text file.
file(READ "${sample}/zorvik.def" settings)
string(REGEX REPLACE "(DEF_3[012] [^\n]*\n)[0-9]+\n" "\\1\n" settings "${settings}")
file(CONFIGURE OUTPUT "${sample}/zorvik.def" CONTENT "${settings}" @ONLY NEWLINE_STYLE CRLF)
file(GLOB_RECURSE laid_out LIST_DIRECTORIES false "${sample}/*")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${laid_out})
