# Precompiled headers for every module, and for the test binaries that link
# Qt, decided once the whole tree is declared (kiv_precompile_declared_targets,
# called last by the top CMakeLists.txt), so a target added through
# kiv_add_module or kiv_add_test gets one without a list to update. The other
# test binaries share KivTestPrecompiledHeaders (see kiv_add_test).
#
# Nearly every source parses the same standard headers and nlohmann::json
# before its own code.
# - Modules compiled with the common flags share one header, made once by
#   KivModulePrecompiledHeaders (REUSE_FROM).
# - Targets that link Qt compile position-independent code with Qt's
#   definitions: the modules among them share KivQtModulePrecompiledHeaders,
#   the test binaries KivQtTestPrecompiledHeaders, both with the headers of
#   Qt Core, Gui, Qml and Quick as well. The compiler checks that every
#   definition such a header depends on is the same where it is used
#   (-Winvalid-pch, an error under -Werror): Qt's headers look at which Qt
#   modules are linked, so only targets that link those four share them,
#   and QTest, whose header looks at more, stays out.
# - A target whose options differ (its own or those its libraries hand on,
#   such as pkg-config's -pthread) cannot use a shared header; with enough
#   compilations it gets its own.
# On in every build, release and sanitized alike. A precompiled header hands
# a source what it forgot to include: scripts/check-headers.py parses every
# header without one, and -DKIV_PRECOMPILE_HEADERS=OFF builds without them.
option(KIV_PRECOMPILE_HEADERS "Precompile the headers most module sources include" ON)

# Below this many compilations a header of its own costs a target more than it saves.
set(KIV_OWN_PRECOMPILED_HEADER_MIN_COMPILATIONS 4)

set(KIV_PRECOMPILED_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <deque> <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
# Kiv's own: only the header that declares the JSON instantiations KivBase
# compiles, so a change to Kiv rarely rebuilds a precompiled header.
set(KIV_PRECOMPILED_JSON_HEADERS <KivBase/NlohmannJson.h>)
set(KIV_PRECOMPILED_TEST_HEADERS <gmock/gmock.h> <gtest/gtest.h>)
set(KIV_PRECOMPILED_QT_HEADERS_Core
  <QCoreApplication> <QDateTime> <QDir> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl>
  <QVariant> <QVariantMap>)
set(KIV_PRECOMPILED_QT_HEADERS_Gui <QColor> <QGuiApplication> <QImage>)
set(KIV_PRECOMPILED_QT_HEADERS_Qml <QQmlComponent> <QQmlContext> <QQmlEngine>)
set(KIV_PRECOMPILED_QT_HEADERS_Quick <QQuickItem> <QQuickWindow>)

# kiv_precompile_later(TARGET KIND): KIND is MODULE, TEST (a GoogleTest
# binary) or QUICK_TEST (a Qt Quick Test binary, which links Qt).
function(kiv_precompile_later target kind)
  set_target_properties(${target} PROPERTIES KIV_PRECOMPILE_KIND ${kind})
  set_property(GLOBAL APPEND PROPERTY KIV_PRECOMPILE_TARGETS ${target})
endfunction()

# Sets `result` to every target that linking `target` brings in, directly or
# through other libraries.
function(kiv_linked_targets result target)
  get_target_property(direct ${target} LINK_LIBRARIES)
  kiv_dependency_closure(linked ${direct})
  set(${result} ${linked} PARENT_SCOPE)
endfunction()

# Sets `result` to the compile options of `target` together with those its
# linked libraries hand on (pkg-config's -pthread, say): a precompiled header
# serves only sources compiled with the options it was made with.
function(kiv_effective_compile_options result target linked)
  get_target_property(options ${target} COMPILE_OPTIONS)
  foreach(dep ${linked})
    get_target_property(interface ${dep} INTERFACE_COMPILE_OPTIONS)
    if(interface)
      list(APPEND options ${interface})
    endif()
  endforeach()
  set(${result} "${options}" PARENT_SCOPE)
endfunction()

# The C++ compilations of `target`: its sources, or its batches when it is
# compiled in batches, and the one that moc's output is compiled in.
function(kiv_count_cxx_compilations result target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  get_target_property(batches ${target} KIV_UNITY_BATCHES)
  if(unity AND count GREATER 0)
    if(batches)
      set(count ${batches})
    elseif(batch_size GREATER 0)
      math(EXPR count "(${count} + ${batch_size} - 1) / ${batch_size}")
    else()
      set(count 1)
    endif()
  endif()
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    math(EXPR count "${count} + 1")
  endif()
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# A target that only makes a shared precompiled header, from an empty source.
function(kiv_add_precompiled_header_target name kind)
  set(source "${CMAKE_BINARY_DIR}/KivPrecompiledHeaders.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Only the precompiled header of this target is used.\n")
  endif()
  if(kind STREQUAL "MODULE")
    # A shared library like its users, so it compiles with their flags.
    add_library(${name} SHARED "${source}")
  else()
    add_executable(${name} "${source}")
  endif()
  # A macro defined where the header is made must be defined wherever it is
  # used: no <Target>_EXPORTS here.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json ${ARGN})
  target_include_directories(${name} PRIVATE "${CMAKE_BINARY_DIR}/include/KivBase")
  if(kind STREQUAL "MODULE")
    kiv_apply_build_flags(${name})
  else()
    kiv_apply_build_flags(${name} TEST_CODE)
  endif()
  kiv_compile_in_batches(${name})
endfunction()

set(KIV_PRECOMPILED_QT_MODULES Core Gui Qml Quick)

function(kiv_make_shared_precompiled_headers)
  kiv_add_precompiled_header_target(KivModulePrecompiledHeaders MODULE)
  target_precompile_headers(KivModulePrecompiledHeaders PRIVATE
    ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS})
  if(NOT TARGET Qt6::Quick)
    return()
  endif()
  set(qt_targets ${KIV_PRECOMPILED_QT_MODULES})
  list(TRANSFORM qt_targets PREPEND "Qt6::")
  set(qt_headers "")
  foreach(qt_module ${KIV_PRECOMPILED_QT_MODULES})
    list(APPEND qt_headers ${KIV_PRECOMPILED_QT_HEADERS_${qt_module}})
  endforeach()
  kiv_add_precompiled_header_target(KivQtModulePrecompiledHeaders MODULE ${qt_targets})
  target_precompile_headers(KivQtModulePrecompiledHeaders PRIVATE
    ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS} ${qt_headers})
  if(KIV_BUILD_TESTS)
    kiv_add_precompiled_header_target(KivQtTestPrecompiledHeaders TEST ${qt_targets}
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(KivQtTestPrecompiledHeaders PRIVATE
      ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS} ${KIV_PRECOMPILED_TEST_HEADERS}
      ${qt_headers})
  endif()
endfunction()

function(kiv_precompile_declared_targets)
  if(NOT KIV_PRECOMPILE_HEADERS)
    return()
  endif()
  kiv_make_shared_precompiled_headers()
  kiv_linked_targets(linked KivModulePrecompiledHeaders)
  kiv_effective_compile_options(module_options KivModulePrecompiledHeaders "${linked}")
  get_property(targets GLOBAL PROPERTY KIV_PRECOMPILE_TARGETS)
  foreach(target ${targets})
    get_target_property(kind ${target} KIV_PRECOMPILE_KIND)
    kiv_linked_targets(linked ${target})
    kiv_effective_compile_options(options ${target} "${linked}")
    set(qt_modules ${linked})
    list(FILTER qt_modules INCLUDE REGEX "^Qt6?::")
    list(TRANSFORM qt_modules REPLACE "^Qt6?::" "")
    if(qt_modules)
      # Only where every Qt definition the header saw is made too.
      set(missing ${KIV_PRECOMPILED_QT_MODULES})
      list(REMOVE_ITEM missing ${qt_modules})
      if(missing)
        continue()
      endif()
      if(kind STREQUAL "TEST")
        set(shared KivQtTestPrecompiledHeaders)
      else()
        set(shared KivQtModulePrecompiledHeaders)
      endif()
      if(TARGET ${shared})
        target_precompile_headers(${target} REUSE_FROM ${shared})
      endif()
      continue()
    endif()
    if(kind STREQUAL "TEST")
      # They reuse KivTestPrecompiledHeaders already.
      continue()
    endif()
    set(headers ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS})
    if("${options}" STREQUAL "${module_options}")
      target_precompile_headers(${target} REUSE_FROM KivModulePrecompiledHeaders)
      continue()
    endif()
    kiv_count_cxx_compilations(count ${target})
    if(count LESS KIV_OWN_PRECOMPILED_HEADER_MIN_COMPILATIONS)
      continue()
    endif()
    if(NOT KivBase IN_LIST linked)
      list(REMOVE_ITEM headers ${KIV_PRECOMPILED_JSON_HEADERS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
