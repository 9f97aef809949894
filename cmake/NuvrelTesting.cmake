# GoogleTest for both builds. The host uses the system's packaged library; the
# Windows build compiles the packaged sources with the cross compiler.
if(NUVREL_WINDOWS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# nuvrel_add_test(<name> SOURCES <files...> LIBS <targets...>)
# On the host every test case becomes a CTest test; in the Windows build the whole
# program is one CTest test, run through the cross-compiling emulator (Wine).
function(nuvrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main nuvrel_warnings)
  if(NUVREL_WINDOWS)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)
  endif()
endfunction()
