# Read by ctest after the tests found in framework_tests: the suite that
# starts servers runs on Xorg, and those of its tests that name weston on it
# too, the others on none; the build of the harness in a project of its own
# takes what a build takes on a busy machine.
foreach(test IN LISTS framework_tests_TESTS)
  if(test MATCHES "^HeadlessServer\\.Westons")
    set_tests_properties("${test}" PROPERTIES LABELS "weston;xwayland")
  elseif(test MATCHES "^HeadlessServer\\.AnEndedServers")
    set_tests_properties("${test}" PROPERTIES LABELS "xorg;weston;xwayland")
  elseif(test MATCHES "^HeadlessServer\\.")
    set_tests_properties("${test}" PROPERTIES LABELS xorg)
  else()
    set_tests_properties("${test}" PROPERTIES LABELS unit)
  endif()
endforeach()
set_tests_properties(Harness.BuildsInAProjectOfItsOwnOnThatProjectsPrefix PROPERTIES TIMEOUT 900)
