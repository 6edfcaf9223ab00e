# Included by ctest after the discovered tests: the long run counts passes,
# not seconds, so a heavy scene's is given an hour; frames that stop coming
# fail it long before that, saying where.
set_tests_properties(SceneTest.LongRunKeepsTheStackLevelWithoutGLErrorsOrGrowingMemory
  PROPERTIES TIMEOUT 3600)
