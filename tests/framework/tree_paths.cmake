# harness_tree_paths_in_one_object(TARGET...): takes each target's
# definitions whose values are paths into this build's trees
# (NAME="${CMAKE_SOURCE_DIR}/...", NAME="${CMAKE_BINARY_DIR}/..." or
# NAME="$<TARGET_FILE:...>") off its command line, into one generated source
# where each is `const char NAME[]`, declared to every source of the target by
# a header included before it. Such paths differ in every copy of the project,
# and so would every object compiled with them; without them only that one
# source differs, and a compiler cache shared with a copy elsewhere gives it
# the rest. NAME is then an array, not a literal: it is used as a string, not
# joined to a literal beside it. Called once a target has all its
# definitions. Each target's names are in a namespace of its own, as two
# targets may have one name.
function(harness_tree_paths_in_one_object)
  foreach(target IN LISTS ARGN)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    string(MAKE_C_IDENTIFIER "${target}_tree_paths" namespace)
    set(kept "")
    set(declarations "")
    set(values "")
    set(uses "")
    foreach(definition IN LISTS definitions)
      set(path OFF)
      if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
        set(name ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        foreach(tree "${CMAKE_SOURCE_DIR}/" "${CMAKE_BINARY_DIR}/" "$<TARGET_FILE:")
          string(FIND "${value}/" "${tree}" at)
          if(at EQUAL 0)
            set(path ON)
          endif()
        endforeach()
      endif()
      if(path)
        string(APPEND declarations "extern const char ${name}[];\n")
        string(APPEND values "const char ${name}[] = \"${value}\";\n")
        string(APPEND uses "using ${namespace}::${name};\n")
      else()
        list(APPEND kept "${definition}")
      endif()
    endforeach()
    if(declarations STREQUAL "")
      continue()
    endif()
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}-tree-paths)
    set(header "// The paths into the build's trees that ${target} was configured with.\n")
    file(GENERATE OUTPUT ${generated}.h
      CONTENT "${header}#pragma once\n\nnamespace ${namespace}\n{\n${declarations}}\n${uses}")
    file(GENERATE OUTPUT ${generated}.cpp
      CONTENT "${header}\nnamespace ${namespace}\n{\n${values}}\n")
    set_source_files_properties(${generated}.cpp PROPERTIES GENERATED ON)
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${kept}")
    target_sources(${target} PRIVATE ${generated}.cpp)
    target_compile_options(${target} PRIVATE -include ${generated}.h)
  endforeach()
endfunction()
