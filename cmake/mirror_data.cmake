# Makes DESTINATION a copy of SOURCE, the program's own files, as it is now:
# what is gone from SOURCE goes from DESTINATION too, and a directory put
# where a file was (or the other way round) takes its place. Only regular
# files and directories are carried, a link as what it leads to: anything
# else (a FIFO, a device, a socket, a link to one or to nothing) would hang
# the copy or fill the disk, and the release could not hold it, so it is
# named and nothing is copied.
#
#   cmake -DSOURCE=data -DDESTINATION=build/data -P mirror_data.cmake

get_filename_component(SOURCE "${SOURCE}" ABSOLUTE)
get_filename_component(DESTINATION "${DESTINATION}" ABSOLUTE)
if(NOT EXISTS "${SOURCE}")
  file(REMOVE_RECURSE "${DESTINATION}")
  return()
endif()

# CMake tells directories from everything else, not files from FIFOs.
if(CMAKE_HOST_UNIX)
  execute_process(COMMAND find -L "${SOURCE}" -mindepth 1 ! -type f ! -type d -printf "%Y %p\\n"
    OUTPUT_VARIABLE others ERROR_VARIABLE find_error RESULT_VARIABLE find_status)
  if(NOT find_status EQUAL 0)
    string(REGEX REPLACE "\n.*" "" find_error "${find_error}")
    # Indented, it is printed as it is, on one line.
    message(FATAL_ERROR " cannot copy ${SOURCE}: ${find_error}")
  endif()
  if(others)
    set(kinds p "a FIFO" c "a character device" b "a block device" s "a socket"
      l "a link that leads nowhere" N "a link that leads nowhere")
    string(REGEX REPLACE "\n$" "" others "${others}")
    string(REPLACE "\n" ";" others "${others}")
    set(named "")
    foreach(other IN LISTS others)
      string(SUBSTRING "${other}" 0 1 letter)
      string(SUBSTRING "${other}" 2 -1 path)
      list(FIND kinds "${letter}" at)
      set(kind "neither a file nor a directory")
      if(at GREATER -1)
        math(EXPR at "${at} + 1")
        list(GET kinds ${at} kind)
      endif()
      list(APPEND named "${path} (${kind})")
    endforeach()
    list(JOIN named ", " named)
    message(FATAL_ERROR " cannot copy ${SOURCE}: it may hold only files and directories, "
      "and holds ${named}")
  endif()
endif()

file(GLOB_RECURSE wanted LIST_DIRECTORIES true FOLLOW_SYMLINKS RELATIVE "${SOURCE}" "${SOURCE}/*")
if(EXISTS "${DESTINATION}" AND NOT IS_DIRECTORY "${DESTINATION}")
  file(REMOVE "${DESTINATION}")
endif()
file(MAKE_DIRECTORY "${DESTINATION}")
file(GLOB_RECURSE present LIST_DIRECTORIES true RELATIVE "${DESTINATION}" "${DESTINATION}/*")

# What is not there, or of another kind, goes; parents before their children,
# which go with them.
list(SORT present)
foreach(entry IN LISTS present)
  if(NOT EXISTS "${DESTINATION}/${entry}" AND NOT IS_SYMLINK "${DESTINATION}/${entry}")
    continue()
  endif()
  list(FIND wanted "${entry}" at)
  set(kind_differs FALSE)
  if(at GREATER -1 AND NOT IS_SYMLINK "${DESTINATION}/${entry}")
    if(IS_DIRECTORY "${SOURCE}/${entry}" AND NOT IS_DIRECTORY "${DESTINATION}/${entry}")
      set(kind_differs TRUE)
    elseif(NOT IS_DIRECTORY "${SOURCE}/${entry}" AND IS_DIRECTORY "${DESTINATION}/${entry}")
      set(kind_differs TRUE)
    endif()
  endif()
  if(at EQUAL -1 OR kind_differs OR IS_SYMLINK "${DESTINATION}/${entry}")
    file(REMOVE_RECURSE "${DESTINATION}/${entry}")
  endif()
endforeach()

list(SORT wanted)
foreach(entry IN LISTS wanted)
  if(IS_DIRECTORY "${SOURCE}/${entry}")
    file(MAKE_DIRECTORY "${DESTINATION}/${entry}")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${SOURCE}/${entry}"
      "${DESTINATION}/${entry}" RESULT_VARIABLE copied)
    if(NOT copied EQUAL 0)
      message(FATAL_ERROR " cannot copy ${SOURCE}/${entry} to ${DESTINATION}/${entry}")
    endif()
  endif()
endforeach()
