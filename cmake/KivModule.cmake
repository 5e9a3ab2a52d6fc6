# Shared helpers for declaring modules, their tests and benchmarks.

set(KIV_WARNINGS -Wall -Wextra)

function(kiv_apply_build_flags target)
  target_compile_options(${target} PRIVATE ${KIV_WARNINGS})
  if(KIV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KIV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

function(kiv_expose_headers name dir)
  set(root "${CMAKE_BINARY_DIR}/include/${name}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${name}")
    file(CREATE_LINK "${dir}" "${root}/${name}" SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC "${root}")
endfunction()

# kiv_add_module(NAME SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Every module is a shared library so that a process holds exactly one copy of
# each module's state, however many other libraries link it. Its headers are
# reached as "<Module>/Header.h" through an include root that holds only this
# module, so linking a module is the only way to see its headers.
function(kiv_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  kiv_expose_headers(${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name})
  kiv_apply_build_flags(${name})
endfunction()

# kiv_add_program(NAME SOURCES ... DEPS ...)
function(kiv_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  kiv_apply_build_flags(${name})
endfunction()

# kiv_add_test(NAME SOURCES ... DEPS ...): one GoogleTest binary, registered
# with CTest as one test so the suite pays one process start per binary, not
# per case. Each binary runs with a private home of its own, so nothing
# touches the real user's data or settings and binaries running in parallel
# share no file.
function(kiv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  kiv_apply_build_flags(${name})
  set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;KIV_DATA_DIR=${home}/data/ai.qavo.Kiv;DBUS_SESSION_BUS_ADDRESS=disabled:"
    TIMEOUT 600)
endfunction()

# kiv_add_bench(NAME SOURCES ... DEPS ...): a Google Benchmark binary.
function(kiv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kiv_apply_build_flags(${name})
endfunction()
