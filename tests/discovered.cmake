# Read by ctest after the tests found in scene_tests and scene_wine_tests:
# sets per test what gtest_discover_tests can give only to all alike. It
# labels each by what it runs on, from its name alone, so that a new test or
# a new server case has its label without being listed. `ctest -L xorg` then
# picks the tests on one kind of server, `-LE wine` leaves scene.exe out.
#   xorg             scene on the dummy Xorg server: a case named for no
#                    server runs there, as the fixture's default
#   xwayland         scene on XWayland, with weston or mutter as well
#   unit             on no server (the fixture's rules, the build's): the suites below
#   wine             scene.exe under Wine
# The tests added by hand (the walk-through, the soak run, the benchmark's
# smoke runs) have their labels where they are added; the harness's own tests
# (framework/tests/) have theirs in its discovered.cmake.

# Suites whose tests start no server.
set(suites_on_no_server Reference TraceFile KeyScript KeyScriptError DataFiles PackagedDataFiles DataCopy
  ToolInput RunCommandDisplay Build Format MemoryGrowth)

foreach(test IN LISTS scene_tests_TESTS)
  string(REGEX MATCH "^[^.]+" suite "${test}")
  list(FIND suites_on_no_server "${suite}" on_no_server)
  if(test MATCHES "/Weston(_|$)")
    set(labels xwayland weston)
  elseif(test MATCHES "/Mutter(_|$)")
    set(labels xwayland mutter)
  elseif(on_no_server GREATER -1)
    set(labels unit)
  else()
    set(labels xorg)
  endif()
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
endforeach()

foreach(test IN LISTS scene_wine_tests_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS wine)
endforeach()

# The long run counts passes, not seconds, so a heavy scene's is given an
# hour; frames that stop coming fail it long before that, saying where.
set_tests_properties(SceneTest.LongRunKeepsTheStackLevelWithoutGLErrorsOrGrowingMemory
  PROPERTIES TIMEOUT 3600)
