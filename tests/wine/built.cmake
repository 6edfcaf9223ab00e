# Whether scene.exe was cross-built for the tests under Wine. When the test
# command could not build it, it left the cross-compiler's first error line in
# ERROR_FILE, and no scene.exe.
if(EXISTS "${ERROR_FILE}")
  file(READ "${ERROR_FILE}" error)
  string(STRIP "${error}" error)
  message(FATAL_ERROR "scene.exe did not build, so the tests under Wine do not run: ${error}")
endif()
if(NOT EXISTS "${EXE}")
  message(FATAL_ERROR "${EXE} is missing: scripts/windows builds it, and so does scripts/test")
endif()
