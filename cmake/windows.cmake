# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the
# program, its unit tests and the stand-in DLLs that the end-to-end tests put
# behind it. The tests run under wine; the end-to-end tests themselves are the
# Linux build's e2e_tests, pointed at this build's wexelman.exe (scripts/test).

if(NOT WEXEL_TESTS)
  return()
endif()
enable_testing()

# Debian ships GoogleTest as source; build it with the cross compiler.
set(WEXEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${WEXEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB_RECURSE WEXEL_UNIT_TESTS CONFIGURE_DEPENDS src/*_test.cpp)
list(FILTER WEXEL_UNIT_TESTS EXCLUDE REGEX "_posix_test\\.cpp$")
# Its debugger side is a POSIX socket client; the Winsock server is tested
# from a Linux debugger instead (tests/windows_test.cpp).
list(FILTER WEXEL_UNIT_TESTS EXCLUDE REGEX "/src/gdb/gdb_server_test\\.cpp$")
add_executable(unit_tests ${WEXEL_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE wexel_core gtest_main)
target_compile_definitions(unit_tests PRIVATE WEXEL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# One wine process for the whole program: a wine start costs far more than
# most tests.
add_test(NAME windows_unit_tests COMMAND unit_tests)

# Stand-ins for FTDI's ftd2xx.dll and the vendor's FTCJTAG.dll, with the
# simulated board behind them, built into a folder of their own: the
# end-to-end tests put it on the program's DLL search path (WINEPATH), or
# leave it off to see a missing DLL.
set(WEXEL_STAND_IN_DIR ${CMAKE_BINARY_DIR}/stand-ins)
foreach(dll ftd2xx FTCJTAG)
  string(TOLOWER ${dll} lower)
  add_library(${lower}_stand_in SHARED tests/windows/${lower}_stand_in.cpp tests/windows/${dll}.def)
  target_link_libraries(${lower}_stand_in PRIVATE wexel_core)
  set_target_properties(${lower}_stand_in PROPERTIES
    OUTPUT_NAME ${dll}
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${WEXEL_STAND_IN_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stand-in-import)
endforeach()
