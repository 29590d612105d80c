# GoogleTest for the Windows build: Debian ships no mingw build of it, so it is compiled here
# from Debian's sources (libgtest-dev installs them in /usr/src/googletest) with the cross
# compiler. Its targets carry the names find_package(GTest) gives on the host (GTest::gtest_main).
set(PELMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${PELMORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are not in ${PELMORA_GOOGLETEST_SOURCE} "
                      "(apt-get install libgtest-dev googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # GoogleTest uses Windows' own threads here
add_subdirectory(${PELMORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The project's warnings-as-errors are for its own code, not for GoogleTest's.
foreach(target gtest gtest_main gmock gmock_main)
  if(TARGET ${target})
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  endif()
endforeach()
