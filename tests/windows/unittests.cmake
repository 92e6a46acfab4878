# The unit tests cross-built for Windows, for tests/windows/unittests.py:
# given to the Windows build's configuration as
# -DCMAKE_PROJECT_quortun_INCLUDE=tests/windows/unittests.cmake with
# GTest_DIR naming GoogleTest built for Windows from Debian's source. The
# top level stops before the tests on Windows, so the target is added once
# it has been read. The tests of POSIX units (folders, the recorder's
# files, the loader's reads, the unpacker's guard pages) stay Linux's.
set(windowsunitsskipped depack_test.cpp dirlist_test.cpp loader_test.cpp recordselected_test.cpp reporter_test.cpp)

function(windowsunittests)
  find_package(GTest REQUIRED)
  file(GLOB sources ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
  foreach(skipped ${windowsunitsskipped})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/tests/unit/${skipped})
  endforeach()
  add_executable(unittests ${sources})
  target_link_libraries(unittests PRIVATE tools shell GTest::gtest_main)
  target_include_directories(unittests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(unittests PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/windows/setenv.h)
  target_link_options(unittests PRIVATE ${programlinkoptions})
endfunction()

cmake_language(DEFER CALL windowsunittests)
