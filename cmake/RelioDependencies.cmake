# The real libraries from Debian's packages; no vendored copies.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system chrono)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
if(RELIO_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

# hidapi's hidraw back end as a static archive, so that dravo carries it and exports its hid_ functions.
find_path(HIDAPI_INCLUDE_DIR hidapi/hidapi.h REQUIRED)
find_library(HIDAPI_HIDRAW_STATIC NAMES libhidapi-hidraw.a REQUIRED)
add_library(hidapi_hidraw_static STATIC IMPORTED GLOBAL)
set_target_properties(hidapi_hidraw_static PROPERTIES
  IMPORTED_LOCATION ${HIDAPI_HIDRAW_STATIC}
  INTERFACE_INCLUDE_DIRECTORIES ${HIDAPI_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES PkgConfig::UDEV)
