# tf_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#             [TIMEOUT <seconds>] [EACH] [SERIAL])
# Builds one GoogleTest executable and registers it with CTest under <name>,
# or, with EACH, every test case in it under "<name>.<Suite>.<Test>" (long
# suites, so that each case has its own time limit and a hang names it).
# SERIAL runs the tests alone (they start programs and displays of their own).
# Tests that need an OpenGL context get the label "gl"; they open it headless
# through SDL's offscreen driver, so no X server is needed.
#
# Every test has a time limit, so a hang fails within minutes and CTest names
# the test, instead of running into the CI job's own limit. The defaults are
# generous even for the sanitizer build on a busy machine: 120 s, or 300 s
# for the "gl" tests, which draw many frames with the software renderer.
include(GoogleTest)

function(tf_add_test name)
  cmake_parse_arguments(T "EACH;SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  foreach(src IN LISTS T_SOURCES)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      message(WARNING "Test ${name} skipped: ${src} does not exist")
      return()
    endif()
  endforeach()
  if(NOT T_TIMEOUT AND "gl" IN_LIST T_LABELS)
    set(T_TIMEOUT 300)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The ThreadSanitizer run builds the target "tsan_tests", which depends on
  # every test labelled "tsan", so a new threaded test needs only its label.
  if("tsan" IN_LIST T_LABELS)
    if(NOT TARGET tsan_tests)
      add_custom_target(tsan_tests)
    endif()
    add_dependencies(tsan_tests ${name})
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(T_EACH)
    # The cases are listed when the tests run, so a build never runs the
    # executable. Labels go on separately: a list does not survive the
    # discovery's own argument passing.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties} ENVIRONMENT "TF_TEST_DATA=${CMAKE_SOURCE_DIR}/app/resources"
                 LABELS "${T_LABELS}")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ${properties}
    ENVIRONMENT "SDL_VIDEODRIVER=offscreen;TF_TEST_DATA=${CMAKE_SOURCE_DIR}/app/resources")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
