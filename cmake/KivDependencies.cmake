# Every outside library the build uses, found once. The Debian packages that
# provide them are listed in kiv.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# kiv_headers_of(NAME IMPORTED): NAME hands on the headers and compile flags
# of the library IMPORTED, not the library. For a library the program opens
# on first use (base::SharedLibrary) rather than links, so a launch maps
# neither it nor the libraries it brings.
function(kiv_headers_of name imported)
  add_library(${name} INTERFACE)
  foreach(usage INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${name} PROPERTY INTERFACE_${usage} "$<TARGET_PROPERTY:${imported},INTERFACE_${usage}>")
  endforeach()
  # Outside headers, so their warnings are not ours.
  set_property(TARGET ${name} PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>")
endfunction()
# Opened by the first request (KivHttp/CurlLibrary.cpp).
kiv_headers_of(KivCurlHeaders CURL::libcurl)
# Opened when the Secret Service is first reached.
kiv_headers_of(KivLibsecretHeaders PkgConfig::LIBSECRET)
# The walkie-talkie's global hot key grabs its key on Qt's own X connection.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The mesh invite's QR code, drawn and read from a camera's frames.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
# Catalogue bundles are unpacked in process, each entry checked first.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# Decoded text as UTF-8, the form ZXing's next release makes its only one.
set_property(TARGET PkgConfig::ZXING APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZX_USE_UTF8)
if(KIV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KIV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
# Only the desktop modules link Qt; everything below them builds without it.
if(KIV_BUILD_DESKTOP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Network Qml Quick QuickControls2 Widgets Multimedia DBus WebEngineCore WebEngineQuick WebEngineWidgets ShaderTools)
  if(KIV_BUILD_TESTS)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test QuickTest)
    # Tests that need a display run under cmake/run-in-xvfb.sh.
    find_program(KIV_XVFB Xvfb REQUIRED)
    find_program(KIV_XAUTH xauth REQUIRED)
  endif()
  # Every QML module of the build lands here, one import path for all.
  set(KIV_QML_DIRECTORY "${CMAKE_BINARY_DIR}/qml")
endif()
