# Read by cpack before it writes the release: the same commit gives the same
# zip, byte for byte. Its entries' times, and the PE timestamp that strip
# writes into the packed scene.exe, are the commit's date (or the
# SOURCE_DATE_EPOCH given), in UTC, whoever builds it and wherever.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_SCENE_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
    # A source tree that is no clone: an archive of a commit gives its files
    # the commit's time.
    file(TIMESTAMP "${CPACK_SCENE_SOURCE_DIR}/CMakeLists.txt" commit_time "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
# A zip entry's time is the local one.
set(ENV{TZ} UTC)
