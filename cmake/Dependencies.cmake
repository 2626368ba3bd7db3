# Every external library is found here once; targets link the imported names.
find_package(PkgConfig REQUIRED)

# SQLCipher 4.6 (SQLite 3.46) from bookworm-backports. Its .pc file carries the SQLite
# version, so ">= 3.45" excludes bookworm's own 3.4.1 build. It is linked statically and its
# symbols are hidden, so it never mixes with the system libsqlite3 that the web view loads.
pkg_check_modules(SQLCIPHER REQUIRED sqlcipher>=3.45)
find_library(SQLCIPHER_STATIC NAMES libsqlcipher.a REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
add_library(qiv_sqlcipher INTERFACE)
target_include_directories(qiv_sqlcipher INTERFACE ${SQLCIPHER_INCLUDE_DIRS})
target_compile_definitions(qiv_sqlcipher INTERFACE SQLITE_HAS_CODEC SQLITE_TEMP_STORE=2)
target_link_libraries(qiv_sqlcipher INTERFACE ${SQLCIPHER_STATIC} OpenSSL::Crypto Threads::Threads m dl)

find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# The mDNS responder's client library (Avahi over the system bus).
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
# libcups for raw printing. Bookworm's libcups2-dev ships no cups.pc, so CMake's own module
# finds it (target Cups::Cups).
find_package(Cups REQUIRED)
# GLib names the user's folders (Downloads) for the window and the serve host alike.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
if(QIV_BUILD_WINDOW)
  pkg_check_modules(WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
