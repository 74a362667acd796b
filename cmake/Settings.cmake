# The compiled-in settings. The application reads no configuration at run time;
# these cache variables become one generated header, and the test preset
# overrides them to point at local test hosts and test keys.
set(QV_VERSION "0.3.0-beta.5" CACHE STRING "Application version (a semantic version)")
set(QV_IDENTIFIER "org.quorvel.tarnwick" CACHE STRING "Reverse-domain application identifier")
set(QV_OFFICIAL_HOST "hike.taiwan.gov.tw" CACHE STRING "Host of the official permit site (https, port 443)")
set(QV_MAKER_WEB_DOMAIN "quorvel.example" CACHE STRING "The maker's web domain (product and privacy pages)")
set(QV_DOWNLOAD_HOST "download.quorvel.example" CACHE STRING "The maker's download host (feeds and app updates)")
set(QV_UPDATE_PUBLIC_KEY_FILE "${CMAKE_SOURCE_DIR}/config/update-signing.pub.b64" CACHE FILEPATH
    "Text of the Ed25519 public key that signs flow and catalog updates (44 base64 characters and a line feed)")
set(QV_APP_UPDATE_PUBKEY_FILE "${CMAKE_SOURCE_DIR}/config/app-update.pubkey" CACHE FILEPATH
    "Base64 of the minisign public-key file that signs application updates (152 characters)")
set(QV_LOCAL_SCHEME "velstane" CACHE STRING "URI scheme of the application's own pages")
set(QV_LOCAL_HTTP_HOST "velstane.localhost" CACHE STRING "The http host form of the application's own pages")
set(QV_EXTERNAL_OPENER "/usr/bin/xdg-open" CACHE FILEPATH "Program that opens an allowed link in the user's browser")
option(QV_TEST_BUILD "Accept --automation and trust the test certificate for localhost" OFF)
set(QV_TEST_PKI_DIR "${CMAKE_BINARY_DIR}/test-pki" CACHE PATH "Where the test build finds its test CA and server certificate")
option(QV_BUILD_TESTS "Build the host tests" OFF)
option(QV_BUILD_BENCH "Build the benchmarks" OFF)
option(QV_BUILD_FUZZ "Build the fuzz targets (needs clang with libFuzzer)" OFF)

file(READ "${QV_UPDATE_PUBLIC_KEY_FILE}" QV_UPDATE_PUBLIC_KEY)
file(READ "${QV_APP_UPDATE_PUBKEY_FILE}" QV_APP_UPDATE_PUBKEY)
string(STRIP "${QV_APP_UPDATE_PUBKEY}" QV_APP_UPDATE_PUBKEY)
if(QV_TEST_BUILD)
  set(QV_TEST_BUILD_VALUE true)
else()
  set(QV_TEST_BUILD_VALUE false)
endif()

configure_file("${CMAKE_SOURCE_DIR}/cmake/settings.h.in"
               "${CMAKE_BINARY_DIR}/generated/quorvel/settings.h" @ONLY)
