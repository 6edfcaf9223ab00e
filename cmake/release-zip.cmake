# Run by cpack once it has written the zip: writes it again with Info-ZIP's
# zip, its entries in the order of their names (cpack takes them in the order
# the file system lists them, which differs from one file system to another),
# each with the time that release-time.cmake set, and without the extra
# fields of owner, access and change times that would tell one build from
# another.
find_program(SCENE_ZIP zip)
if(NOT SCENE_ZIP OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(WARNING "No zip program: the release keeps cpack's order of entries and their times")
  return()
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  # Each zip is a component's (the program, its symbols), staged in a folder
  # of the component's name that holds the release's folder.
  get_filename_component(zip_name "${zip}" NAME)
  set(staging "")
  foreach(component IN ITEMS program symbols)
    string(TOUPPER ${component} upper)
    if(zip_name STREQUAL "${CPACK_ARCHIVE_${upper}_FILE_NAME}.zip")
      set(staging "${CPACK_TEMPORARY_DIRECTORY}/${component}")
    endif()
  endforeach()
  if(NOT staging)
    message(FATAL_ERROR "${zip_name} is the zip of no component of the release")
  endif()
  set(top "${CPACK_PACKAGE_FILE_NAME}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/${top}/*")
  list(SORT entries)
  file(REMOVE "${zip}")
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" -- ${entries}
    WORKING_DIRECTORY "${staging}" RESULT_VARIABLE touched)
  execute_process(COMMAND ${SCENE_ZIP} -X -D -q "${zip}" -- ${entries}
    WORKING_DIRECTORY "${staging}" RESULT_VARIABLE zipped)
  if(NOT touched EQUAL 0 OR NOT zipped EQUAL 0)
    message(FATAL_ERROR "Could not write ${zip} again in the order of its names")
  endif()
endforeach()
