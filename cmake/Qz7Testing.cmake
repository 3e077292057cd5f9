# Test helpers: every test runs under ctest with the offscreen Qt platform and a private program folder.
include(GoogleTest)

# Every test of this build meets its programs on a single-instance lock of its own, so a QZ7
# running on the machine (or another build's suite) never fails the suite.
set(QZ7_TEST_LOCK_DIR ${CMAKE_BINARY_DIR}/test-locks)
file(MAKE_DIRECTORY ${QZ7_TEST_LOCK_DIR})
# The tests that start the programs hold this while they run.
set(QZ7_TEST_INSTANCE_LOCK qz7_single_instance)
# The day the suite takes for today: not the calendar's, so that a read of the real date shows.
set(QZ7_TEST_TODAY 2025-06-16)

# qz7_add_gtest(<name> [SERIAL] [GUI] [SLOW] SOURCES <files...> LIBS <targets...>)
# SERIAL: the cases start the programs themselves, which meet on the single-instance lock: they run
#   one at a time, beside the rest of the suite.
# GUI: the suite runs inside an offscreen QApplication (widgets, windows, posted events).
# SLOW: some cases take tens of seconds; a fresh build's ctest, which has no times of its own yet,
#   starts them first instead of leaving them for the end.
function(qz7_add_gtest name)
  cmake_parse_arguments(T "SERIAL;GUI;SLOW" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(entry qz7_gtest_gui_main)
  else()
    set(entry GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ${entry} GTest::gmock)
  set(properties "")
  if(T_SLOW)
    set(properties PROPERTIES COST 100)
  endif()
  if(T_SERIAL)
    if(NOT properties)
      set(properties PROPERTIES)
    endif()
    list(APPEND properties RESOURCE_LOCK ${QZ7_TEST_INSTANCE_LOCK})
  endif()
  # The environment goes through env(1) as the suite's launcher: gtest_discover_tests splits a
  # list-valued ENVIRONMENT into separate properties, which drops the ones that follow it.
  # Every case, and each program it starts, takes one fixed day for today (QZ7_TODAY): a run
  # across midnight sees the same day in the test and in the programs.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    /usr/bin/env QT_QPA_PLATFORM=offscreen QZ7_LOCK_DIR=${QZ7_TEST_LOCK_DIR} QZ7_TODAY=${QZ7_TEST_TODAY})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    ${properties})
endfunction()
