# skelvan_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# One CTest entry per test program. The label "display" runs the program under a virtual X
# server, "bus" under a private session bus; "threaded" adds a run from the ThreadSanitizer
# build, which holds only the daemon and the parts of the program that talk to it.
find_package(GTest REQUIRED)

# Test code builds without optimisation, in about half the time; the code under test keeps the
# build's own flags.
function(skelvan_test_code target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

function(skelvan_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # In a shared work tree, tests whose files are still being written are left out.
  if(SKELVAN_SKIP_UNWRITTEN_TESTS)
    foreach(source ${T_SOURCES})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
        message(STATUS "skipping ${name}: ${source} not written yet")
        return()
      endif()
    endforeach()
  endif()
  add_executable(${name} ${T_SOURCES})
  skelvan_test_code(${name})
  # A program's test files share their fixtures' headers, whose instantiations cost more than
  # the tests themselves: compiled as one unit they are compiled once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set(command $<TARGET_FILE:${name}>)
  if("display" IN_LIST T_LABELS OR "bus" IN_LIST T_LABELS)
    set(command ${PROJECT_SOURCE_DIR}/scripts/with-session ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
  # Pointer and timing tests against a real X server go astray when the machine is loaded.
  if("display" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  # The threaded parts run a second time from the ThreadSanitizer build.
  if(SKELVAN_TSAN_BUILD AND "threaded" IN_LIST T_LABELS)
    file(RELATIVE_PATH dir ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    add_test(NAME ${name}_tsan COMMAND ${SKELVAN_TSAN_BUILD}/${dir}/${name})
    set_tests_properties(${name}_tsan PROPERTIES TIMEOUT 300 LABELS "${T_LABELS};tsan")
  endif()
endfunction()
