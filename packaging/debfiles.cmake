# Run by cpack between staging the install and packing it (CPACK_PRE_BUILD_SCRIPTS).
# For the Debian package: adds the copyright file, changelog.gz and the lintian
# overrides from this folder, and gzips the manual pages, as Debian's policy asks.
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

file(MAKE_DIRECTORY "${doc}" "${overrides}")
set(added "${doc}/copyright" "${overrides}/${CPACK_PACKAGE_NAME}" "${doc}/changelog.gz")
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
