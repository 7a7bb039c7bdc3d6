# OpenSSL, ldns and libcurl for the Windows build: static libraries cross-built from Debian's
# source packages by scripts/windows-deps into the prefix VELKOR_WINDOWS_DEPS. They are given
# the same target names the Linux build gets from find_package and pkg-config.
set(VELKOR_WINDOWS_DEPS "" CACHE PATH
    "Prefix holding OpenSSL, ldns and libcurl built for Windows (scripts/windows-deps prints it)")
if(NOT VELKOR_WINDOWS_DEPS OR NOT EXISTS "${VELKOR_WINDOWS_DEPS}/include/curl/curl.h"
   OR NOT EXISTS "${VELKOR_WINDOWS_DEPS}/include/openssl/ssl.h"
   OR NOT EXISTS "${VELKOR_WINDOWS_DEPS}/include/ldns/ldns.h")
    message(FATAL_ERROR "The Windows build needs VELKOR_WINDOWS_DEPS: the prefix printed by "
                        "scripts/windows-deps (scripts/cross-windows passes it)")
endif()

function(velkor_windows_dependency target library)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${VELKOR_WINDOWS_DEPS}/lib/${library}"
        INTERFACE_INCLUDE_DIRECTORIES "${VELKOR_WINDOWS_DEPS}/include"
        INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

velkor_windows_dependency(OpenSSL::Crypto libcrypto.a ws2_32 gdi32 crypt32 user32 advapi32)
velkor_windows_dependency(OpenSSL::SSL libssl.a OpenSSL::Crypto)
velkor_windows_dependency(PkgConfig::LDNS libldns.a OpenSSL::Crypto iphlpapi ws2_32)
# ldns's public headers use socklen_t and sockaddr_storage without including Windows Sockets on
# Windows: its users get them first.
set_property(TARGET PkgConfig::LDNS PROPERTY INTERFACE_COMPILE_OPTIONS
             "SHELL:-include winsock2.h" "SHELL:-include ws2tcpip.h")
velkor_windows_dependency(CURL::libcurl libcurl.a ZLIB::ZLIB ws2_32 crypt32 bcrypt secur32
                          advapi32 iphlpapi)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)

# Standalone Asio is header-only: Debian's headers (libasio-dev) serve the Windows build too,
# through a folder that holds only them (the rest of /usr/include is the build machine's).
set(VELKOR_ASIO_INCLUDE "${CMAKE_BINARY_DIR}/asio_include")
if(NOT EXISTS /usr/include/asio.hpp)
    message(FATAL_ERROR "The Windows build needs Asio's headers (libasio-dev)")
endif()
file(MAKE_DIRECTORY "${VELKOR_ASIO_INCLUDE}")
file(CREATE_LINK /usr/include/asio "${VELKOR_ASIO_INCLUDE}/asio" SYMBOLIC)
file(CREATE_LINK /usr/include/asio.hpp "${VELKOR_ASIO_INCLUDE}/asio.hpp" SYMBOLIC)
