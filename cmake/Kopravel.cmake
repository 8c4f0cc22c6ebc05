# Shared build helpers.

set(KOPRAVEL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# RelWithDebInfo (the default and the set-up's build) keeps line tables only: backtraces still
# name the file and line of every frame, and the build takes about a quarter less compile time
# than with full debug information. A Debug build debugs with variables.
add_compile_options("$<$<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:C,CXX>>:-g1>")

if(KOPRAVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KOPRAVEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# kopravel_library(NAME [STATIC|OBJECT] SOURCES ... [PUBLIC_INCLUDE dirs] [LIBS ...])
function(kopravel_library name)
  cmake_parse_arguments(A "" "KIND" "SOURCES;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_KIND)
    set(A_KIND STATIC)
  endif()
  add_library(${name} ${A_KIND} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KOPRAVEL_WARNINGS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_LIBS})
  endif()
endfunction()

# kopravel_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [SLOW regex])
# One GoogleTest executable; every TEST becomes a ctest entry, and with KOPRAVEL_TEST_ONE_PROCESS
# one more runs them all in one process (<NAME>.OneProcess). SLOW: a regular expression of the
# tests that take tens of seconds; a parallel ctest without timings of an earlier run (a fresh
# CI machine) starts them first, so that they do not run alone at the end, and the one-process
# entry leaves them out.
set(KOPRAVEL_LSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/lsan.supp:intercept_tls_get_addr=0")

function(kopravel_test name)
  cmake_parse_arguments(A "" "TIMEOUT;SLOW" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Test programs build with lighter optimisation in RelWithDebInfo: the work they time or check
  # runs in the kernels and libraries, and their large test bodies compile in about half the
  # time at -O1. A Debug build debugs them fully.
  target_compile_options(${name} PRIVATE ${KOPRAVEL_WARNINGS}
    $<$<CONFIG:RelWithDebInfo>:-O1>)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(KOPRAVEL_TSAN)
    # Third-party reports named in tsan.supp are not ours to mend. A property of one value,
    # ahead of the list-valued ones: the discovered tests receive list values item by item.
    list(APPEND props ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tsan.supp")
  elseif(KOPRAVEL_SANITIZE)
    # Third-party leaks named in lsan.supp are not ours to mend. The leak checker's walk of
    # dynamic thread-local storage crashes on the blocks of a plug-in the test host has
    # unloaded (the checker's own fault, not a leak): it does not walk them.
    list(APPEND props ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:${KOPRAVEL_LSAN_OPTIONS}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS PROPERTIES ${props})
  # The tests' environment (each test's own scratch folder, and the kernel-argument check on)
  # and labels. gtest_discover_tests hands a list-valued property on item by item (which kept
  # all but the first variable from the tests), so a script that ctest includes after the
  # discovered tests sets them, once the list of their names is known.
  set(environment
    "KOPRAVEL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp-${name}"
    "KOPRAVEL_CHECK_KERNEL_ARGUMENTS=1")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\"\n"
    "    LABELS \"${A_LABELS}\")\n")
  if(A_SLOW)
    file(APPEND ${script}
      "  if(test MATCHES \"${A_SLOW}\")\n"
      "    set_tests_properties(\"\${test}\" PROPERTIES COST 60)\n"
      "  endif()\n")
  endif()
  file(APPEND ${script} "endforeach()\n")
  if(KOPRAVEL_TEST_ONE_PROCESS)
    # One more entry, <name>.OneProcess (label one-process): the program's cases in one
    # process, as a developer runs the program, so that a test relying on what an earlier one
    # left, or leaving what a later one trips over, fails here. The slow cases run alone only
    # (they would double the entry's time); a program with one case left has no entry.
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_program.cmake
      CONTENT "set(${name}_PROGRAM \"$<TARGET_FILE:${name}>\")\n")
    set(one_process_environment
      "KOPRAVEL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp-${name}-one-process"
      "KOPRAVEL_CHECK_KERNEL_ARGUMENTS=1")
    set(one_process_labels one-process ${A_LABELS})
    set(one_process_modification "")
    if(KOPRAVEL_TSAN)
      set(one_process_modification "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tsan.supp")
    elseif(KOPRAVEL_SANITIZE)
      set(one_process_modification "LSAN_OPTIONS=set:${KOPRAVEL_LSAN_OPTIONS}")
    endif()
    file(APPEND ${script}
      "include(\"${CMAKE_CURRENT_BINARY_DIR}/${name}_program.cmake\")\n"
      "set(skipped \"\")\n"
      "set(cases 0)\n"
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  if(NOT \"${A_SLOW}\" STREQUAL \"\" AND test MATCHES \"${A_SLOW}\")\n"
      "    # A value-parameterised case's name carries its parameter after \"  #\".\n"
      "    string(REGEX REPLACE \"  #.*\" \"\" case \"\${test}\")\n"
      "    string(APPEND skipped \":\${case}\")\n"
      "  else()\n"
      "    math(EXPR cases \"\${cases} + 1\")\n"
      "  endif()\n"
      "endforeach()\n"
      "if(cases GREATER 1)\n"
      "  set(filter \"\")\n"
      "  if(NOT skipped STREQUAL \"\")\n"
      "    string(SUBSTRING \"\${skipped}\" 1 -1 skipped)\n"
      "    set(filter \"--gtest_filter=-\${skipped}\")\n"
      "  endif()\n"
      "  add_test(${name}.OneProcess \"\${${name}_PROGRAM}\" \${filter})\n"
      "  set_tests_properties(${name}.OneProcess PROPERTIES TIMEOUT ${A_TIMEOUT}\n"
      "    ENVIRONMENT \"${one_process_environment}\" LABELS \"${one_process_labels}\")\n")
    if(one_process_modification)
      file(APPEND ${script}
        "  set_tests_properties(${name}.OneProcess PROPERTIES\n"
        "    ENVIRONMENT_MODIFICATION \"${one_process_modification}\")\n")
    endif()
    file(APPEND ${script} "endif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
