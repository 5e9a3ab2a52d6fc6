# Shared helpers for declaring modules, their tests and benchmarks.

set(KIV_WARNINGS -Wall -Wextra)
# GCC 12's flow warnings, computed only when optimizing, fire inside standard
# library and nlohmann::json code it inlines (an expected's value, a vector's
# growth, a string copy, a search of a string just made) on paths no caller
# reaches; with -Werror they stop the release build. The debug build, which
# computes none of them, keeps the rest.
set(KIV_OPTIMIZED_FALSE_ALARMS -Wno-maybe-uninitialized -Wno-array-bounds -Wno-alloc-size-larger-than
  -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)

set(KIV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# The tests' own code (test sources, fakes, fixtures) leaves out two of the
# undefined-behaviour checks: alignment and null, which guard every member
# access and together made up a quarter of a sanitized test batch's compile
# time (25 s against 34 s for one of the brain's). Everything a test runs of
# Kiv keeps them all; in test code a null object still ends the test, at the
# AddressSanitizer's report of the read through it.
option(KIV_SANITIZE_TEST_CODE_FULLY "Test code gets every undefined-behaviour check Kiv's own code gets" OFF)
set(KIV_SANITIZE_TEST_CODE_FLAGS ${KIV_SANITIZE_FLAGS})
set(KIV_TESTS_FOLDER "${CMAKE_SOURCE_DIR}/Tests")
if(NOT KIV_SANITIZE_TEST_CODE_FULLY)
  list(APPEND KIV_SANITIZE_TEST_CODE_FLAGS -fno-sanitize=alignment,null)
endif()

# kiv_apply_build_flags(TARGET [TEST_CODE]): TEST_CODE for a target of the
# tests that is declared outside Tests/ (a shared test binary, a precompiled
# header of the tests).
function(kiv_apply_build_flags target)
  target_compile_options(${target} PRIVATE ${KIV_WARNINGS}
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${KIV_OPTIMIZED_FALSE_ALARMS}>")
  if(KIV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KIV_SANITIZE)
    get_target_property(dir ${target} SOURCE_DIR)
    set(flags ${KIV_SANITIZE_FLAGS})
    cmake_path(IS_PREFIX KIV_TESTS_FOLDER "${dir}" in_tests)
    if(in_tests OR "TEST_CODE" IN_LIST ARGN)
      set(flags ${KIV_SANITIZE_TEST_CODE_FLAGS})
    endif()
    target_compile_options(${target} PRIVATE ${flags})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

function(kiv_expose_headers name dir)
  set(root "${CMAKE_BINARY_DIR}/include/${name}")
  file(MAKE_DIRECTORY "${root}")
  # A module whose folder moved keeps, in an existing build, a link to where
  # it was; it is made again to point at the folder it is in now.
  if(IS_SYMLINK "${root}/${name}")
    file(READ_SYMLINK "${root}/${name}" linked)
    if(NOT linked STREQUAL "${dir}")
      file(REMOVE "${root}/${name}")
    endif()
  endif()
  if(NOT EXISTS "${root}/${name}")
    file(CREATE_LINK "${dir}" "${root}/${name}" SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC "${root}")
endfunction()

# kiv_add_module(NAME SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [LOADED_ON_DEMAND])
# A process holds exactly one copy of each module's state, however many
# libraries and programs link it. The modules are compiled as static
# archives and linked whole into one shared library, KivModules (see
# kiv_link_modules_into_one): the program then maps and relocates one
# library of ours where it mapped sixty, and binds every other library's
# symbols against a far shorter list. A LOADED_ON_DEMAND module (a web view,
# the PDF reader) stays a shared library of its own, opened on first use
# with what it alone brings (Qt WebEngine, poppler), and links KivModules
# for the modules it uses. With KIV_MODULES_IN_ONE_LIBRARY off every module
# is its own shared library. Its headers are reached as "<Module>/Header.h"
# through an include root that holds only this module, so linking a module
# is the only way to see its headers.
option(KIV_MODULES_IN_ONE_LIBRARY "Link the modules into one shared library, KivModules" ON)
set(KIV_MODULES_LIBRARY KivModules)
set(KIV_MODULES_LIBRARY_DIR "${CMAKE_BINARY_DIR}/Sources")
function(kiv_add_module name)
  cmake_parse_arguments(ARG "LOADED_ON_DEMAND" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(KIV_MODULES_IN_ONE_LIBRARY AND NOT ARG_LOADED_ON_DEMAND)
    add_library(${name} STATIC ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON KIV_LINKED_INTO ${KIV_MODULES_LIBRARY})
    # Compiled as for a module of its own (its export symbol included), so
    # one compiler cache serves both forms.
    target_compile_definitions(${name} PRIVATE ${name}_EXPORTS)
    set_property(GLOBAL APPEND PROPERTY KIV_MODULES_IN_ONE_LIBRARY_MEMBERS ${name})
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
    if(ARG_LOADED_ON_DEMAND)
      set_property(GLOBAL APPEND PROPERTY KIV_LOADED_ON_DEMAND_MODULES ${name})
    endif()
    # A module's calls to its own functions (its inline and template code
    # among them) bind inside the module when it is linked: otherwise the
    # loader looks each one up through the program's other libraries on its
    # first call. Data, and with it each module's one copy of its state, is
    # still shared through the process.
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  kiv_expose_headers(${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name})
  kiv_apply_build_flags(${name})
  kiv_precompile_later(${name} MODULE)
  kiv_compile_in_batches(${name})
  kiv_cache_qml_as_byte_code(${name})
endfunction()

# The file a program or a module built outside the tree links for `module`:
# its own shared library, or KivModules holding it.
function(kiv_module_file result module)
  get_target_property(into ${module} KIV_LINKED_INTO)
  if(into)
    set(${result} "$<TARGET_FILE:${into}>" PARENT_SCOPE)
  else()
    set(${result} "$<TARGET_FILE:${module}>" PARENT_SCOPE)
  endif()
endfunction()

# kiv_module_opens(MODULE TARGETS ...): MODULE opens the files of TARGETS
# (with dlopen) when it runs, so whatever links it needs them built; the
# module's own build does not wait for them (a module of KivModules would
# otherwise wait for a library that links KivModules).
function(kiv_module_opens module)
  get_target_property(into ${module} KIV_LINKED_INTO)
  if(into)
    set_property(TARGET ${module} APPEND PROPERTY KIV_OPENS ${ARGN})
  else()
    add_dependencies(${module} ${ARGN})
  endif()
endfunction()

# The folder of the library that holds `module`, for files looked up beside
# its code.
function(kiv_module_folder result module)
  get_target_property(into ${module} KIV_LINKED_INTO)
  if(into)
    set(${result} "${KIV_MODULES_LIBRARY_DIR}" PARENT_SCOPE)
  else()
    get_target_property(folder ${module} BINARY_DIR)
    set(${result} "${folder}" PARENT_SCOPE)
  endif()
endfunction()

# Sets `result` to every target declared in `dir` and the folders below it.
function(kiv_targets_below result dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    kiv_targets_below(below "${subdirectory}")
    list(APPEND targets ${below})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# `items` (a link list) with each module of KivModules replaced by what
# linking it now means: <module>_linked, its usage requirements and
# KivModules. A private dependency of a module ($<LINK_ONLY:...>, kept so a
# static archive's user links it too) is dropped when only_public is set:
# KivModules links it itself.
function(kiv_relink_modules result only_public)
  get_property(members GLOBAL PROPERTY KIV_MODULES_IN_ONE_LIBRARY_MEMBERS)
  set(relinked "")
  foreach(item ${ARGN})
    if(item IN_LIST members)
      list(APPEND relinked ${item}_linked)
    elseif(item MATCHES "^\\$<LINK_ONLY:([A-Za-z0-9_:]+)>$")
      if(only_public)
        continue()
      endif()
      if(CMAKE_MATCH_1 IN_LIST members)
        list(APPEND relinked "$<LINK_ONLY:${CMAKE_MATCH_1}_linked>")
      else()
        list(APPEND relinked "${item}")
      endif()
    elseif(only_public AND item MATCHES "^\\$<")
      # What Qt hands the users of a static QML module (its resources' and
      # byte code's objects) is linked into KivModules already.
      continue()
    else()
      foreach(member ${members})
        if(item MATCHES "(^|[^A-Za-z0-9_])${member}([^A-Za-z0-9_]|$)")
          message(FATAL_ERROR "The link item \"${item}\" names the module ${member} in a form kiv_relink_modules cannot rewrite; link the module by its name.")
        endif()
      endforeach()
      list(APPEND relinked "${item}")
    endif()
  endforeach()
  set(${result} "${relinked}" PARENT_SCOPE)
endfunction()

# Called once every target is declared: makes KivModules of every module not
# loaded on demand, and has every other target link it in place of the
# modules' archives, so each module's code and state is in the process once.
# The targets Qt makes for a QML module (its plugin, resources, byte code)
# are part of the module and left as they are; nothing loads the plugin of a
# module in KivModules, whose types are registered as KivModules is loaded.
function(kiv_link_modules_into_one)
  get_property(members GLOBAL PROPERTY KIV_MODULES_IN_ONE_LIBRARY_MEMBERS)
  if(NOT members)
    return()
  endif()
  set(library ${KIV_MODULES_LIBRARY})
  file(WRITE "${CMAKE_BINARY_DIR}/${library}.cpp" "// The modules' code comes from their archives.\n")
  add_library(${library} SHARED "${CMAKE_BINARY_DIR}/${library}.cpp")
  set_target_properties(${library} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${KIV_MODULES_LIBRARY_DIR}")
  target_link_options(${library} PRIVATE -Wl,-Bsymbolic-functions -Wl,--whole-archive)
  foreach(member ${members})
    target_link_options(${library} PRIVATE "$<TARGET_FILE:${member}>")
  endforeach()
  target_link_options(${library} PRIVATE -Wl,--no-whole-archive)
  # Linked by name too: their archives are built first, and their own
  # dependencies (Qt, SQLite, fmt) come with them.
  target_link_libraries(${library} PRIVATE ${members})
  kiv_apply_build_flags(${library})

  foreach(member ${members})
    add_library(${member}_linked INTERFACE)
    foreach(usage INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
      set_property(TARGET ${member}_linked PROPERTY INTERFACE_${usage} "$<TARGET_PROPERTY:${member},INTERFACE_${usage}>")
    endforeach()
    get_target_property(interface ${member} INTERFACE_LINK_LIBRARIES)
    if(NOT interface)
      set(interface "")
    endif()
    kiv_relink_modules(public TRUE ${interface})
    set_property(TARGET ${member}_linked PROPERTY INTERFACE_LINK_LIBRARIES ${library} ${public})
    # Nothing links or loads the static plugin Qt makes for a QML module here.
    foreach(plugin ${member}plugin ${member}plugin_init)
      if(TARGET ${plugin})
        set_target_properties(${plugin} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
    get_target_property(opens ${member} KIV_OPENS)
    if(opens)
      add_dependencies(${member}_linked ${opens})
    endif()
  endforeach()

  kiv_targets_below(targets "${CMAKE_SOURCE_DIR}")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target IN_LIST members OR target STREQUAL library OR type STREQUAL "UTILITY")
      continue()
    endif()
    set(belongs FALSE)
    foreach(member ${members})
      if(target MATCHES "^${member}(_|plugin)")
        set(belongs TRUE)
        break()
      endif()
    endforeach()
    if(belongs)
      continue()
    endif()
    set(properties INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property ${properties})
      get_target_property(items ${target} ${property})
      if(items)
        kiv_relink_modules(relinked FALSE ${items})
        # KivModules comes first among what the program or library needs, so
        # its definitions of the inline code it shares with other libraries
        # (a shared_ptr's control block, say) are the ones bound, before
        # those of a library built without type information (Qt WebEngine)
        # whose copies would fail every check of a dynamic type.
        # The link order CMake computes puts it after every library that
        # links it, so it is named before all of them on the command line.
        if(property STREQUAL "LINK_LIBRARIES" AND NOT "${relinked}" STREQUAL "${items}")
          target_link_options(${target} BEFORE PRIVATE "$<TARGET_FILE:${library}>")
        endif()
        set_property(TARGET ${target} PROPERTY ${property} "${relinked}")
      endif()
    endforeach()
  endforeach()

  # A module loaded on demand stays out of the program: a module of
  # KivModules that links one would bring it (and what it brings) to every
  # launch.
  foreach(member ${members})
    get_target_property(linked ${member} LINK_LIBRARIES)
    foreach(dep ${linked})
      if(TARGET ${dep} AND NOT dep IN_LIST members)
        get_target_property(dep_type ${dep} TYPE)
        get_target_property(dep_kind ${dep} KIV_PRECOMPILE_KIND)
        if(dep_type STREQUAL "SHARED_LIBRARY" AND dep_kind STREQUAL "MODULE")
          message(FATAL_ERROR "${member} links ${dep}, which is loaded on demand: it would be loaded with KivModules at every launch.")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# kiv_runs_the_views(TARGET): TARGET runs the program's views, which load any
# module loaded on demand when they first need it (a QML import of its
# plugin, a dlopen), so each of them and its QML plugin is built with it:
# one missed (the World's globe was) leaves a view that fails only where
# nothing else happened to build it. Read by kiv_build_what_the_views_load
# once every module is declared.
function(kiv_runs_the_views target)
  set_property(GLOBAL APPEND PROPERTY KIV_VIEW_RUNNERS ${target})
endfunction()

function(kiv_build_what_the_views_load)
  get_property(runners GLOBAL PROPERTY KIV_VIEW_RUNNERS)
  get_property(modules GLOBAL PROPERTY KIV_LOADED_ON_DEMAND_MODULES)
  set(loaded)
  foreach(module ${modules})
    list(APPEND loaded ${module})
    if(TARGET ${module}plugin)
      list(APPEND loaded ${module}plugin)
    endif()
  endforeach()
  foreach(runner ${runners})
    kiv_test_runs(${runner} ${loaded})
  endforeach()
endfunction()

# kiv_add_program(NAME SOURCES ... DEPS ...)
function(kiv_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  kiv_apply_build_flags(${name})
endfunction()

# Registers a test binary with CTest, with a private home of its own so
# nothing touches the real user's data or settings and binaries running in
# parallel share no file. Its login shell finds no coding agent the machine
# has installed, so a test sees one only where it puts its own. With
# NEEDS_DISPLAY it runs inside its own Xvfb server with Mesa's GL (the Qt
# Quick effects need a GL context), started by cmake/run-in-xvfb.sh on a
# display number the server picks, so such tests run side by side.
# Leak checking is off for them: Mesa unloads its driver at exit, and its
# process-lifetime allocations then show up as leaks of an unknown module
# that no suppression can name. A binary that keeps the driver loaded until
# it ends (the desktop's, through keepGraphicsDriversLoaded) turns it back on
# with KIV_LEAK_CHECKED_DISPLAY_OPTIONS, and with KIV_LEAK_SUPPRESSIONS names
# the leaks that belong to system libraries. Strict string checks are off
# too: libxkbcommon hands strndup a buffer without a terminator, which is
# legal. The runtime's interception of __tls_get_addr stays off, as in the
# programs' and GoogleTest binaries' own defaults (see Kiv's main): it can
# end the leak check itself at exit.
set(KIV_LEAK_CHECKED_DISPLAY_OPTIONS "detect_leaks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0")
set(KIV_LEAK_SUPPRESSIONS "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-suppressions.txt:print_suppressions=0")
function(kiv_register_test name)
  cmake_parse_arguments(ARG "NEEDS_DISPLAY" "TARGET" "ARGS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${name})
  endif()
  set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
  set(environment "HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;KIV_DATA_DIR=${home}/data/ai.qavo.Kiv;DBUS_SESSION_BUS_ADDRESS=disabled:;SHELL=${PROJECT_SOURCE_DIR}/cmake/login-shell-without-coding-agents.sh")
  if(ARG_NEEDS_DISPLAY)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/cmake/run-in-xvfb.sh" $<TARGET_FILE:${ARG_TARGET}> ${ARG_ARGS})
    list(APPEND environment "QT_QPA_PLATFORM=xcb" "QT_QUICK_CONTROLS_STYLE=Basic"
      "ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
  else()
    add_test(NAME ${name} COMMAND ${ARG_TARGET} ${ARG_ARGS})
  endif()
  kiv_test_time_limit(limit notice ${name})
  list(APPEND environment "KIV_TEST_HANG_NOTICE=${notice}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment};${ARG_ENVIRONMENT}" TIMEOUT ${limit})
endfunction()

# A CTest time limit guards against a hang, not against load: it is
# KIV_TEST_HANG_FACTOR times the test's measured time (cmake/KivTestTimes.cmake),
# and never under KIV_TEST_MIN_TIME_LIMIT seconds. A little before it, the
# binary's hang guard (Tests/KivTestSupport/HangGuard.cpp) prints the test
# then running, since CTest's kill leaves no other trace of it.
set(KIV_TEST_MIN_TIME_LIMIT 300)
function(kiv_test_time_limit limit_result notice_result name)
  set(seconds ${KIV_TEST_SECONDS_${name}})
  if(NOT seconds)
    set(seconds ${KIV_TEST_UNMEASURED_SECONDS})
  endif()
  math(EXPR limit "${seconds} * ${KIV_TEST_HANG_FACTOR}")
  if(limit LESS KIV_TEST_MIN_TIME_LIMIT)
    set(limit ${KIV_TEST_MIN_TIME_LIMIT})
  endif()
  math(EXPR notice "${limit} - ${limit} / 20")
  set(${limit_result} ${limit} PARENT_SCOPE)
  set(${notice_result} ${notice} PARENT_SCOPE)
endfunction()

# Sets `result` to every target that linking `deps` brings in, directly or
# through other libraries.
function(kiv_dependency_closure result)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen OR NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(interface ${dep} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
  set(${result} ${seen} PARENT_SCOPE)
endfunction()

# Sets `result` to TRUE when linking `deps` brings in Qt, whose targets compile
# position-independent code with definitions of their own.
function(kiv_links_qt result)
  kiv_dependency_closure(linked ${ARGN})
  set(${result} FALSE PARENT_SCOPE)
  foreach(dep IN LISTS linked)
    if(dep MATCHES "^Qt6?::")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The test binaries compile with the same flags, so they share the one
# precompiled header made by KivTestPrecompiledHeaders (Tests/KivTestSupport).
# A binary that links Qt compiles with other flags and parses the headers
# itself.
function(kiv_reuse_test_precompiled_header name)
  if(NOT KIV_PRECOMPILE_TEST_HEADERS OR NOT TARGET KivTestPrecompiledHeaders)
    return()
  endif()
  kiv_links_qt(links_qt ${ARGN})
  if(NOT links_qt)
    target_precompile_headers(${name} REUSE_FROM KivTestPrecompiledHeaders)
  endif()
endfunction()

# kiv_add_test(NAME SOURCES ... DEPS ... [NEEDS_DISPLAY] [SHARDS n] [COST seconds]):
# one GoogleTest binary, registered with CTest as one test so the suite pays
# one process start per binary, not per case. A binary whose cases together
# run for minutes is registered as n shards (GoogleTest's own sharding), each
# with a time limit of its own.
# COST, about how long each of its CTest tests runs, lets a parallel run that
# has no timings of its own yet (a fresh build) start the long ones first
# rather than finish on them.
#
# kiv_add_test(NAME IN BINARY SOURCES ... DEPS ...): NAME's cases are compiled
# into the test binary BINARY, which kiv_add_test_binary makes from every
# folder that names it, instead of a binary of their own: a small binary spends
# most of its compile time on the same GoogleTest and standard-library code,
# and a link. NAME is then what the folder's own settings attach to (as
# INTERFACE: definitions, include folders, dependencies).
function(kiv_add_test name)
  cmake_parse_arguments(ARG "NEEDS_DISPLAY" "SHARDS;COST;IN" "SOURCES;DEPS" ${ARGN})
  if(ARG_IN)
    if(ARG_NEEDS_DISPLAY OR ARG_SHARDS OR ARG_COST)
      message(FATAL_ERROR "kiv_add_test(${name} IN ${ARG_IN}): the settings of a shared binary go to kiv_add_test_binary(${ARG_IN})")
    endif()
    add_library(${name} INTERFACE)
    list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    target_sources(${name} INTERFACE ${ARG_SOURCES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY KIV_TEST_BINARY_PARTS_${ARG_IN} ${name})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET KivTestHangGuard)
    target_link_libraries(${name} PRIVATE KivTestHangGuard)
  endif()
  kiv_apply_build_flags(${name} TEST_CODE)
  kiv_reuse_test_precompiled_header(${name} ${ARG_DEPS})
  kiv_precompile_later(${name} TEST)
  kiv_compile_in_batches(${name})
  set(display "")
  if(ARG_NEEDS_DISPLAY)
    set(display NEEDS_DISPLAY)
  endif()
  # The CTest names of the binary, for settings added after this call.
  set_property(TARGET ${name} PROPERTY KIV_TEST_NAMES "")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    kiv_register_test(${name} ${display} ARGS --gtest_brief=1)
    set_property(TARGET ${name} PROPERTY KIV_TEST_NAMES ${name})
  else()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      kiv_register_test(${name}_shard${index} ${display} TARGET ${name} ARGS --gtest_brief=1
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
      set_property(TARGET ${name} APPEND PROPERTY KIV_TEST_NAMES ${name}_shard${index})
    endforeach()
  endif()
  if(ARG_COST)
    get_target_property(tests ${name} KIV_TEST_NAMES)
    set_tests_properties(${tests} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# kiv_add_test_binary(BINARY [SHARDS n] [COST seconds]): the test binary of
# every kiv_add_test(... IN BINARY), called once all of them are declared.
function(kiv_add_test_binary binary)
  get_property(parts GLOBAL PROPERTY KIV_TEST_BINARY_PARTS_${binary})
  if(NOT parts)
    message(FATAL_ERROR "kiv_add_test_binary(${binary}): no kiv_add_test(... IN ${binary}) declared before it")
  endif()
  kiv_add_test(${binary} DEPS ${parts} ${ARGN})
endfunction()

# kiv_test_runs(TEST TARGETS ...): TEST starts or loads the files of TARGETS
# (programs, module hosts, plugins, libraries a module build links) when it
# runs. They must exist before it runs, not before it compiles: a target
# dependency would hold every compile step of TEST until, say, the whole
# desktop program is linked, which made the suite's longest chain; a link
# dependency on their files holds only TEST's link. Targets without a file of
# their own stay plain dependencies. TEST may be the INTERFACE part of a
# shared test binary.
function(kiv_test_runs test)
  get_target_property(test_type ${test} TYPE)
  set(property LINK_DEPENDS)
  if(test_type STREQUAL "INTERFACE_LIBRARY")
    set(property INTERFACE_LINK_DEPENDS)
  endif()
  foreach(needed ${ARGN})
    set(needed_type "")
    if(TARGET ${needed})
      get_target_property(needed_type ${needed} TYPE)
    endif()
    if(needed_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_property(TARGET ${test} APPEND PROPERTY ${property} "$<TARGET_FILE:${needed}>")
    else()
      add_dependencies(${test} ${needed})
    endif()
  endforeach()
endfunction()

# kiv_add_quick_test(NAME SOURCES ... QML_DIR dir DEPS ...): one Qt Quick
# Test binary running every tst_*.qml file of QML_DIR under Xvfb, with the
# build's QML modules importable.
function(kiv_add_quick_test name)
  cmake_parse_arguments(ARG "" "QML_DIR" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::QuickTest Qt6::Qml Qt6::Quick)
  target_compile_definitions(${name} PRIVATE
    QUICK_TEST_SOURCE_DIR="${ARG_QML_DIR}"
    KIV_QML_IMPORT_DIR="${KIV_QML_DIRECTORY}"
    KIV_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  kiv_apply_build_flags(${name} TEST_CODE)
  kiv_precompile_later(${name} QUICK_TEST)
  kiv_register_test(${name} NEEDS_DISPLAY)
endfunction()

# kiv_add_bench(NAME SOURCES ... DEPS ...): a Google Benchmark binary.
function(kiv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kiv_apply_build_flags(${name})
endfunction()
