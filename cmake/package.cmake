# The Debian package (CPack's DEB generator), laid out by the Filesystem Hierarchy Standard:
#   /usr/lib/velkor-consoles-dns/   the tool, the DNS server program, velkor_IP.dat (read-only)
#   /usr/bin/velkor-consoles-dns    a link to the tool, so that its run directory stays the
#                                   folder of its companions
#   /usr/lib/systemd/user/          velkor-consoles-dns.service, the DNS service without the
#                                   window as a user service (systemctl --user enable --now)
#   /usr/share/...                  desktop entry, AppStream metainfo, hicolor icons, man page
# The maintainer scripts (data/package) grant the server's port-53 capability and open datagram
# ICMP to users where the system does not. Each user's own files go to their folders
# (Files_Directory). scripts/package builds the package.
set(VELKOR_APP_ID "com.brenwald770.VelkorConsolesDNS")
set(package_name "velkor-consoles-dns")
set(lib_dir "lib/${package_name}")
set(desktop_dir "${PROJECT_SOURCE_DIR}/data/desktop")
set(package_build "${CMAKE_BINARY_DIR}/package_files")
file(MAKE_DIRECTORY "${package_build}")

install(TARGETS Velkor_Consoles_DNS velkor_dns_server RUNTIME DESTINATION "${lib_dir}")
install(FILES "${VELKOR_RUN_DIR}/velkor_IP.dat" DESTINATION "${lib_dir}")
file(CREATE_LINK "../${lib_dir}/Velkor_Consoles_DNS" "${package_build}/${package_name}" SYMBOLIC)
install(FILES "${package_build}/${package_name}" DESTINATION bin)

install(FILES "${PROJECT_SOURCE_DIR}/data/package/${package_name}.service"
        DESTINATION lib/systemd/user)

install(FILES "${desktop_dir}/${VELKOR_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${desktop_dir}/${VELKOR_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
foreach(size 16 24 32 48 64 128 256)
    install(FILES "${desktop_dir}/icons/${size}.png"
            DESTINATION "share/icons/hicolor/${size}x${size}/apps" RENAME "${VELKOR_APP_ID}.png")
endforeach()
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
    OUTPUT "${package_build}/${package_name}.1.gz"
    COMMAND "${GZIP_PROGRAM}" -9nc "${desktop_dir}/${package_name}.1" > "${package_build}/${package_name}.1.gz"
    DEPENDS "${desktop_dir}/${package_name}.1"
    VERBATIM)
add_custom_target(velkor_man_page ALL DEPENDS "${package_build}/${package_name}.1.gz")
install(FILES "${package_build}/${package_name}.1.gz" DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${package_name}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Velkor Consoles DNS <support@velkor.brenwald770.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DNS server of the game consoles on this network")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop tool that downloads a catalogue of rules (domains and candidate
server addresses), measures the candidates, keeps the chosen addresses as
active rules and runs a DNS server that answers the consoles from them and
forwards every other question upstream.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velkor.brenwald770.com/")
# Libraries come from dpkg-shlibdeps; the maintainer scripts need setcap and sysctl.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, procps")
# Chinese texts need a CJK font; links open in the user's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/data/package/postinst;${PROJECT_SOURCE_DIR}/data/package/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
