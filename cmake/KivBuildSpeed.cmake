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

# Every build compiles each module and test binary in batches of its sources
# (a unity build): most of a source's compile time goes to the standard
# library, GoogleTest, Qt, nlohmann::json and the templates they instantiate,
# which a batch parses and emits once instead of once per source (a fifth to
# a third of the time, measured on the largest targets). A small target is
# one batch. A large one is split into batches of about KIV_UNITY_BATCH_BYTES
# of its own source text each: one giant batch is a single compile step of
# many minutes that the links wait on, while the other cores sit idle, and it
# needs gigabytes of memory. A batch merges the file-local names of its
# sources, so two sources of one target never define the same one. A batch
# also hands each source what the sources before it included:
# scripts/check-headers.py (run by ./kiv.sh test) parses every header alone,
# and a build with -DKIV_UNITY_BUILD=OFF -DKIV_PRECOMPILE_HEADERS=OFF
# -DKIV_PRECOMPILE_TEST_HEADERS=OFF compiles every source alone.
# KIV_UNITY_BATCH_SIZE, when above 0, sets the sources per batch of every
# target instead (fewer rebuild less after an edit).
option(KIV_UNITY_BUILD "Compile the sources of each target in batches" ON)

# GCC collects its garbage from the start of a compile, although a batch needs
# a gigabyte or more in the end: letting the heap grow to half a gigabyte
# before the first collection took a twentieth off a sanitized batch's time.
# A whole gigabyte took a tenth off the CPU time of the half gigabyte's (38 s
# against 42 s for one of the brain's batches) and raised its memory from 1.7
# to 2.2 GB; ./kiv.sh test, which runs one compile job for every three
# gigabytes of free memory, sets that. Only the compiler's speed and memory
# change, not what it writes.
set(KIV_COMPILER_HEAP_KB 524288 CACHE STRING "Kilobytes of heap GCC grows to before its first garbage collection")
if(KIV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-heapsize=${KIV_COMPILER_HEAP_KB}>)
endif()

set(KIV_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per batch of a unity build; 0 to size batches by their bytes")
# Measured on the sanitized build: a byte of test source (GoogleTest's macros,
# fixtures) costs about twice a byte of module source, and a target that
# links Qt about half as much again. Most of a batch's time goes to emitting
# the standard library's, the JSON library's and GoogleTest's templates that
# its sources use, once per batch: two batches of half these budgets
# compiled as one took a seventh (the brain's) to a quarter (the desktop
# tests') less than apart, at 2.4 GB of memory for the largest, within the
# 3 GB ./kiv.sh counts for each job. On a machine loaded far past its cores
# (and short of memory) a step takes several times as long, however the
# sources are batched.
set(KIV_UNITY_BATCH_BYTES 400000 CACHE STRING "Bytes of a module's own sources per batch of a unity build")
set(KIV_UNITY_TEST_BATCH_BYTES 250000 CACHE STRING "Bytes of a test binary's own sources per batch of a unity build")
set(KIV_UNITY_QT_BATCH_PERCENT 65)
# Generated sources (QML caches, plugin stubs, resources) are cheap to compile
# and do not exist when the build is first configured; each counts as a small
# source, so that a fresh and a reconfigured build batch alike.
set(KIV_UNITY_GENERATED_SOURCE_BYTES 4000)
function(kiv_compile_in_batches target)
  if(KIV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIV_UNITY_BATCH_SIZE})
    # In a batch every source is an included file, and GCC then warns about
    # each class it defines outside an anonymous namespace with a base or a
    # member inside one (a test fixture, say), which alone is harmless.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    set_property(GLOBAL APPEND PROPERTY KIV_BATCHED_TARGETS ${target})
  endif()
endfunction()

# The C++ sources `target` compiles, with those its INTERFACE parts hand it
# (the folders of a shared test binary), as absolute paths.
function(kiv_batched_sources result target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link ${links})
    if(TARGET ${link})
      get_target_property(type ${link} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(parts ${link} INTERFACE_SOURCES)
        if(parts)
          list(APPEND sources ${parts})
        endif()
      endif()
    endif()
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  set(paths "")
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE path)
    list(APPEND paths "${path}")
  endforeach()
  set(${result} ${paths} PARENT_SCOPE)
endfunction()

# Sets `result` to the bytes of source one batch of `target` may hold.
function(kiv_unity_batch_budget result target)
  get_target_property(kind ${target} KIV_PRECOMPILE_KIND)
  if(kind STREQUAL "TEST")
    set(budget ${KIV_UNITY_TEST_BATCH_BYTES})
  else()
    set(budget ${KIV_UNITY_BATCH_BYTES})
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  kiv_links_qt(links_qt ${links})
  if(links_qt)
    math(EXPR budget "${budget} * ${KIV_UNITY_QT_BATCH_PERCENT} / 100")
  endif()
  set(${result} ${budget} PARENT_SCOPE)
endfunction()

# Splits every batched target whose sources outgrow one batch into batches of
# about equal bytes, in the order its sources are listed (so a folder's
# sources share a batch); generated sources form a batch of their own. Called
# once the whole tree is declared, before the precompiled headers are chosen
# (they count a target's batches).
function(kiv_size_declared_batches)
  if(KIV_UNITY_BATCH_SIZE GREATER 0)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY KIV_BATCHED_TARGETS)
  foreach(target ${targets})
    kiv_batched_sources(sources ${target})
    set(written "")
    set(generated "")
    set(sizes "")
    set(own_groups "")
    set(bytes 0)
    foreach(source ${sources})
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" in_build)
      if(in_build OR NOT EXISTS "${source}")
        list(APPEND generated "${source}")
        continue()
      endif()
      # A source that compiles alone is in no batch, and one given a batch
      # of its own (a UNITY_GROUP) stays there.
      get_source_file_property(alone "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(alone)
        continue()
      endif()
      get_source_file_property(own_group "${source}" TARGET_DIRECTORY ${target} UNITY_GROUP)
      if(own_group)
        list(APPEND own_groups "${own_group}")
        continue()
      endif()
      file(SIZE "${source}" size)
      list(APPEND written "${source}")
      list(APPEND sizes ${size})
      math(EXPR bytes "${bytes} + ${size}")
    endforeach()
    kiv_unity_batch_budget(budget ${target})
    math(EXPR batches "(${bytes} + ${budget} - 1) / ${budget}")
    if(batches LESS 2)
      continue()
    endif()
    # Cut where the running total passes the next equal share.
    math(EXPR share "${bytes} / ${batches}")
    set(batch 0)
    set(total 0)
    set(index 0)
    foreach(source ${written})
      list(GET sizes ${index} size)
      math(EXPR index "${index} + 1")
      math(EXPR limit "(${batch} + 1) * ${share}")
      if(total GREATER 0 AND total GREATER_EQUAL limit)
        math(EXPR batch "${batch} + 1")
      endif()
      math(EXPR total "${total} + ${size}")
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "batch${batch}")
    endforeach()
    list(REMOVE_DUPLICATES own_groups)
    list(LENGTH own_groups own_count)
    math(EXPR count "${batch} + 1 + ${own_count}")
    if(generated)
      set_source_files_properties(${generated} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "generated")
      math(EXPR count "${count} + 1")
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP KIV_UNITY_BATCHES ${count})
  endforeach()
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
