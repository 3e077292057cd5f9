# Test helpers: every test runs under ctest with the offscreen Qt platform and a private program folder.
include(GoogleTest)

# Every test of this build meets its programs on a single-instance lock of its own, so a QZ7
# running on the machine (or another build's suite) never fails the suite.
set(QZ7_TEST_LOCK_DIR ${CMAKE_BINARY_DIR}/test-locks)
file(MAKE_DIRECTORY ${QZ7_TEST_LOCK_DIR})

# qz7_add_gtest(<name> [SERIAL] [GUI] SOURCES <files...> LIBS <targets...>)
# SERIAL: the cases start the programs themselves, which meet on the machine-wide single-instance lock.
# GUI: the suite runs inside an offscreen QApplication (widgets, windows, posted events).
function(qz7_add_gtest name)
  cmake_parse_arguments(T "SERIAL;GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(entry qz7_gtest_gui_main)
  else()
    set(entry GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ${entry} GTest::gmock)
  # Warnings are errors for the programs' code (CI); in tests gtest's assertion macros inside an if
  # and the fixtures' partly filled rows stay warnings.
  target_compile_options(${name} PRIVATE -Wno-error)
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  # The environment goes through env(1) as the suite's launcher: gtest_discover_tests splits a
  # list-valued ENVIRONMENT into separate properties, which drops the ones that follow it.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    /usr/bin/env QT_QPA_PLATFORM=offscreen QZ7_LOCK_DIR=${QZ7_TEST_LOCK_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES RUN_SERIAL ${serial})
endfunction()
