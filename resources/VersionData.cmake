# SPDX-License-Identifier: GPL-3.0-or-later
# Reads resources/version.txt into TEMPIVO_FILE_VERSION, TEMPIVO_PRODUCT_VERSION,
# TEMPIVO_FILE_DESCRIPTION and TEMPIVO_RELEASE_DATE. Included before project(),
# which takes its version from here.
set(_tempivo_version_file ${CMAKE_CURRENT_LIST_DIR}/version.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tempivo_version_file})
file(STRINGS ${_tempivo_version_file} _tempivo_version_lines ENCODING UTF-8 REGEX "^[A-Za-z]+=")
foreach(_line IN LISTS _tempivo_version_lines)
  string(REGEX MATCH "^([A-Za-z]+)=(.*)$" _ "${_line}")
  set(_tempivo_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(_key FileVersion ProductVersion FileDescription ReleaseDate)
  if(NOT DEFINED _tempivo_${_key} OR "${_tempivo_${_key}}" STREQUAL "")
    message(FATAL_ERROR "${_tempivo_version_file}: no ${_key}")
  endif()
endforeach()
foreach(_key FileVersion ProductVersion)
  if(NOT _tempivo_${_key} MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${_tempivo_version_file}: ${_key} is not four numbers")
  endif()
endforeach()
if(NOT _tempivo_ReleaseDate MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "${_tempivo_version_file}: ReleaseDate is not YYYY-MM-DD")
endif()
set(TEMPIVO_FILE_VERSION ${_tempivo_FileVersion})
set(TEMPIVO_PRODUCT_VERSION ${_tempivo_ProductVersion})
set(TEMPIVO_FILE_DESCRIPTION "${_tempivo_FileDescription}")
set(TEMPIVO_RELEASE_DATE ${_tempivo_ReleaseDate})

# The Debian package's version and date come from the newest entry of
# debian/changelog, which dpkg reads before any build runs: that entry must be
# this version, dated the release day, so the two never disagree.
set(_tempivo_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
if(EXISTS ${_tempivo_changelog})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tempivo_changelog})
  file(STRINGS ${_tempivo_changelog} _tempivo_entry_lines REGEX "^(tempivo \\(| -- )")
  list(GET _tempivo_entry_lines 0 _tempivo_heading)
  list(GET _tempivo_entry_lines 1 _tempivo_trailer)
  string(REGEX MATCH "^tempivo \\(([^)]*)\\)" _ "${_tempivo_heading}")
  set(_tempivo_deb_version "${CMAKE_MATCH_1}")
  string(REGEX MATCH ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
    _ "${_tempivo_trailer}")
  set(_tempivo_deb_date "")
  if(CMAKE_MATCH_0)
    set(_tempivo_day "${CMAKE_MATCH_1}")
    set(_tempivo_year "${CMAKE_MATCH_3}")
    set(_tempivo_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND _tempivo_months "${CMAKE_MATCH_2}" _tempivo_month)
    math(EXPR _tempivo_month "${_tempivo_month} + 1")
    string(REGEX REPLACE "^([0-9])$" "0\\1" _tempivo_month "${_tempivo_month}")
    string(REGEX REPLACE "^([0-9])$" "0\\1" _tempivo_day "${_tempivo_day}")
    set(_tempivo_deb_date "${_tempivo_year}-${_tempivo_month}-${_tempivo_day}")
  endif()
  if(NOT _tempivo_deb_version STREQUAL _tempivo_ProductVersion OR
     NOT _tempivo_deb_date STREQUAL _tempivo_ReleaseDate)
    message(FATAL_ERROR "debian/changelog's newest entry is ${_tempivo_deb_version} of "
      "${_tempivo_deb_date}, ${_tempivo_version_file} says ${_tempivo_ProductVersion} of "
      "${_tempivo_ReleaseDate}: add an entry for that version, dated that day "
      "(dch -v ${_tempivo_ProductVersion}, then set its date).")
  endif()
endif()
