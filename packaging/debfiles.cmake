# Run by cpack between staging the install and packing it (CPACK_PRE_BUILD_SCRIPTS).
# For the Debian package: makes the reading dictionaries with the staged
# sorvik-mkdict from the mecab-ipadic lexicon of this machine, adds the copyright
# file, changelog.gz and the lintian overrides from this folder, and gzips the
# manual pages, as Debian's policy asks.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
set(overrides "${usr}/share/lintian/overrides")
find_program(SORVIK_GZIP gzip)
if(NOT SORVIK_GZIP)
  message(FATAL_ERROR "gzip is needed to make the Debian package")
endif()

# gzipto(SRC DST): DST is SRC gzipped at the highest level, with no name or time in it
function(gzipto src dst)
  execute_process(COMMAND "${SORVIK_GZIP}" -9 -n -c "${src}" OUTPUT_FILE "${dst}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${src}: ${status}")
  endif()
endfunction()

# The default dictionaries of sorvik, so that -h -R gives furigana once the
# package is installed: Shift_JIS at sorvik.dic, UTF-8 (for -U) at sorvik.utf8.dic
set(lexicon /usr/share/mecab/dic/ipadic)
set(dict "${usr}/share/dict")
if(NOT EXISTS "${lexicon}/Noun.csv")
  message(FATAL_ERROR "the Debian package's reading dictionaries are made from mecab-ipadic, "
                      "which is not installed (Debian: apt-get install mecab-ipadic)")
endif()
# mkdict(NAME FLAG...): NAME in the dictionary folder is what sorvik-mkdict FLAG... writes
function(mkdict name)
  execute_process(COMMAND "${usr}/bin/sorvik-mkdict" ${ARGN} "${lexicon}"
                  OUTPUT_FILE "${dict}/${name}" ERROR_VARIABLE mkerr RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sorvik-mkdict ${ARGN} ${lexicon}: ${status}\n${mkerr}")
  endif()
endfunction()
file(MAKE_DIRECTORY "${dict}")
mkdict(sorvik.dic)
mkdict(sorvik.utf8.dic -U)

file(MAKE_DIRECTORY "${doc}" "${overrides}")
set(added "${doc}/copyright" "${overrides}/${CPACK_PACKAGE_NAME}" "${doc}/changelog.gz"
    "${dict}/sorvik.dic" "${dict}/sorvik.utf8.dic")
file(READ "${CMAKE_CURRENT_LIST_DIR}/copyright" text)
file(WRITE "${doc}/copyright" "${text}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides" text)
file(WRITE "${overrides}/${CPACK_PACKAGE_NAME}" "${text}")
gzipto("${CMAKE_CURRENT_LIST_DIR}/changelog" "${doc}/changelog.gz")

file(GLOB pages "${usr}/share/man/man*/*")
foreach(page ${pages})
  if(NOT page MATCHES "\\.gz$")
    gzipto("${page}" "${page}.gz")
    file(REMOVE "${page}")
    list(APPEND added "${page}.gz")
  endif()
endforeach()

file(CHMOD ${added} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
