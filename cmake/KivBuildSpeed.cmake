# Settings that keep a cold build cheap: the sanitized debug build of the test
# suite is mostly compiling test sources and linking large test binaries.

# lld links the sanitized test binaries several times faster than ld.bfd and
# in far less memory. Debian packages it as lld, which kiv.sh installs;
# without it the compiler's default linker is used.
option(KIV_USE_LLD "Link with lld when it is installed" ON)
if(KIV_USE_LLD)
  find_program(KIV_LLD_PROGRAM ld.lld)
  if(KIV_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Debug information stays in a .dwo file beside each object, so the linker
# copies only small skeletons. Not under the sanitizers: their reports are
# symbolized by GCC's own reader, which cannot follow a skeleton to its .dwo
# and would then name no file or line.
option(KIV_SPLIT_DWARF "Keep debug information of debug builds in .dwo files" ON)
if(KIV_SPLIT_DWARF AND NOT KIV_SANITIZE)
  add_compile_options($<$<CONFIG:Debug>:-gsplit-dwarf>)
endif()

# Every test source starts by parsing GoogleTest, GoogleMock, nlohmann::json
# and much of the standard library; the test binaries share one precompiled
# header of them. Turned off, each source must (and a build then shows it
# does) include everything it uses on its own.
option(KIV_PRECOMPILE_TEST_HEADERS "Give the test binaries one shared precompiled header" ON)

# A sanitized debug build may keep only line tables as debug information: the
# sanitizers' reports and a debugger's backtrace still name file and line,
# while the compiler and the linker write and copy a fraction of the DWARF
# (variables and types) that made up most of the objects.
option(KIV_SANITIZE_LINE_TABLES_ONLY "Sanitized debug builds keep only line tables as debug information" ON)
if(KIV_SANITIZE AND KIV_SANITIZE_LINE_TABLES_ONLY)
  add_compile_options($<$<CONFIG:Debug>:-g1>)
endif()

# The QML modules of a sanitized build may be cached as byte code only: the
# C++ that qmlcachegen otherwise writes for every binding and function is
# slow to compile sanitized. Off, since the program runs the compiled form:
# with byte code the dock lays out a few pixels apart from its screenshots.
# Set on every module, as a QML module is a module that qt_add_qml_module
# later adds QML to.
option(KIV_SANITIZE_QML_BYTE_CODE_ONLY "Sanitized builds cache QML as byte code, without compiled C++" OFF)
function(kiv_cache_qml_as_byte_code target)
  if(KIV_SANITIZE AND KIV_SANITIZE_QML_BYTE_CODE_ONLY)
    set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
  endif()
endfunction()

# The sanitized test build compiles each module and test binary as one batch
# of its sources (a unity build): at -O0 most of a source's compile time goes
# to the standard library, GoogleTest, Qt, nlohmann::json and the templates
# they instantiate, which a batch parses and emits once instead of once per
# source (a fifth to a third of the time, measured on the largest targets).
# A batch merges the file-local names of its sources, so two sources of one
# target never define the same one. Only the sanitized build: the release
# build compiles every source on its own and so shows that each includes all
# it uses. A smaller batch size (0 is the whole target) rebuilds less after
# an edit, at the price of a slower full build.
option(KIV_UNITY_BUILD "Compile the sources of a sanitized build in batches" ON)
set(KIV_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per batch of a unity build; 0 for one batch per target")
function(kiv_compile_in_batches target)
  if(KIV_SANITIZE AND KIV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIV_UNITY_BATCH_SIZE})
    # In a batch every source is an included file, and GCC then warns about
    # each class it defines outside an anonymous namespace with a base or a
    # member inside one (a test fixture, say), which alone is harmless.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The compiler cache cannot see macros a precompiled header was built with, or
# tell a fresh header file from a changed one by its time stamps; these
# settings let it cache sources that use one. Nothing uses __DATE__ or
# __TIME__.
if(CCACHE_PROGRAM)
  set(KIV_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KIV_CCACHE_LAUNCHER})
  set(CMAKE_C_COMPILER_LAUNCHER ${KIV_CCACHE_LAUNCHER})
endif()
