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
# - A target that links Qt, or whose options differ (its own or those its
#   libraries hand on, such as pkg-config's -pthread), cannot use a shared
#   header; with enough sources it gets its own, which adds the headers of
#   the Qt modules it links (and GoogleTest's, for a test).
# Off unless asked for: the release build must never use one, since there
# every source must (and the build shows it does) include all it uses.
option(KIV_PRECOMPILE_HEADERS "Precompile the headers most module sources include" OFF)

# Below this many sources a header of its own costs a target more than it saves.
set(KIV_OWN_PRECOMPILED_HEADER_MIN_SOURCES 4)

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
set(KIV_PRECOMPILED_QT_HEADERS_Test <QSignalSpy> <QTest>)

# kiv_precompile_later(TARGET KIND): KIND is MODULE or TEST.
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

# The C++ sources of `target`, counting the one that moc's output is compiled in.
function(kiv_count_cxx_sources result target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    math(EXPR count "${count} + 1")
  endif()
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# The modules' shared header: a shared library like its users, so it compiles
# with their flags.
function(kiv_make_shared_precompiled_headers)
  set(source "${CMAKE_BINARY_DIR}/KivPrecompiledHeaders.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Only the precompiled header of this target is used.\n")
  endif()
  add_library(KivModulePrecompiledHeaders SHARED "${source}")
  # A macro defined where the header is made must be defined wherever it is
  # used: no <Target>_EXPORTS here.
  set_target_properties(KivModulePrecompiledHeaders PROPERTIES DEFINE_SYMBOL "")
  target_link_libraries(KivModulePrecompiledHeaders PRIVATE nlohmann_json::nlohmann_json)
  target_include_directories(KivModulePrecompiledHeaders PRIVATE "${CMAKE_BINARY_DIR}/include/KivBase")
  kiv_apply_build_flags(KivModulePrecompiledHeaders)
  target_precompile_headers(KivModulePrecompiledHeaders PRIVATE
    ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS})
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
    if(kind STREQUAL "TEST")
      # The others reuse KivTestPrecompiledHeaders already.
      if(NOT qt_modules)
        continue()
      endif()
      set(headers ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS} ${KIV_PRECOMPILED_TEST_HEADERS})
    else()
      set(headers ${KIV_PRECOMPILED_STANDARD_HEADERS} ${KIV_PRECOMPILED_JSON_HEADERS})
      if(NOT qt_modules AND "${options}" STREQUAL "${module_options}")
        target_precompile_headers(${target} REUSE_FROM KivModulePrecompiledHeaders)
        continue()
      endif()
    endif()
    kiv_count_cxx_sources(count ${target})
    if(count LESS KIV_OWN_PRECOMPILED_HEADER_MIN_SOURCES)
      continue()
    endif()
    if(NOT KivBase IN_LIST linked)
      list(REMOVE_ITEM headers ${KIV_PRECOMPILED_JSON_HEADERS})
    endif()
    foreach(qt_module ${qt_modules})
      list(APPEND headers ${KIV_PRECOMPILED_QT_HEADERS_${qt_module}})
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
