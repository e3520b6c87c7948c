# Installation: `cmake --install` lays out pelmic as a Linux program, and
# CPack makes Debian packages of it.
#
# The shared libraries are pelmic's own, not for other programs, so they go
# to a private folder (PELMIC_PRIVATE_LIBDIR, set with the layers: the
# multiarch lib/<triplet>/pelmic). Programs and libraries find it through a
# relative RPATH, so an installed tree runs from wherever it was put, with no
# build-tree path and no LD_LIBRARY_PATH.
include(GNUInstallDirs)

file(RELATIVE_PATH PELMIC_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${PELMIC_PRIVATE_LIBDIR})

set(PELMIC_MAN_PAGES pelmic.1:pelmic pelmic.conf.5:pelmic velmsrv.8:velmsrv)

# Marks targets as installed: programs into DIR (bin/ for users' programs,
# sbin/ for an administrator's), libraries into the private folder, each
# with the RPATH that finds its libraries from where it lies (sbin/ lies as
# deep as bin/).
function(pelmic_install_programs component dir)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${PELMIC_BIN_TO_LIB}")
    install(TARGETS ${target} RUNTIME DESTINATION ${dir} COMPONENT ${component})
  endforeach()
endfunction()

function(pelmic_install_libraries component)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${PELMIC_PRIVATE_LIBDIR} COMPONENT ${component}
            NAMELINK_SKIP)
  endforeach()
endfunction()

# The time that stands in the man pages and on the packages' files: the
# builder's SOURCE_DATE_EPOCH, else the latest release in the changelog, so
# that two builds of one tree give the same bytes.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog trailer REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" release_date "${trailer}")
execute_process(COMMAND date -u -d "${release_date}" +%s
  OUTPUT_VARIABLE PELMIC_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)

# Man pages: written in scdoc, made into roff and compressed at build time.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
set(man_outputs "")
foreach(entry ${PELMIC_MAN_PAGES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 page)
  list(GET entry 1 package)
  set(src ${CMAKE_SOURCE_DIR}/docs/man/${page}.scd)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "SOURCE_DATE_EPOCH=\${SOURCE_DATE_EPOCH:-${PELMIC_RELEASE_EPOCH}} '${SCDOC}' < '${src}' | '${GZIP}' -9n > '${out}'"
    DEPENDS ${src} VERBATIM)
  list(APPEND man_outputs ${out})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${package})
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_outputs})

# The client and its libraries.
pelmic_install_programs(pelmic ${CMAKE_INSTALL_BINDIR} pelmic)
pelmic_install_libraries(pelmic pm qorvelm)
# The network transport module, found beside libqorvelm.so.
install(TARGETS qorvelm-grpc LIBRARY DESTINATION ${PELMIC_PRIVATE_LIBDIR} COMPONENT pelmic)
# The keyring module, loaded by the client's credential path when asked for.
install(TARGETS pelmic-keyring LIBRARY DESTINATION ${PELMIC_PRIVATE_LIBDIR} COMPONENT pelmic)
install(FILES ${CMAKE_SOURCE_DIR}/data/pelmic.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT pelmic)
install(FILES ${CMAKE_SOURCE_DIR}/data/io.github.pelmic.pelmic.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT pelmic)
foreach(size 32 48 64 128)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/pelmic.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT pelmic)
endforeach()

# The record server: the program (an administrator's command, in sbin/), its
# systemd unit, the system user it runs as and its state folder. The unit
# names the program where this installation puts it (written at install
# time, when the prefix is known: CPack installs to /usr).
pelmic_install_programs(velmsrv ${CMAKE_INSTALL_SBINDIR} velmsrv)
install(CODE "
  file(READ \"${CMAKE_SOURCE_DIR}/server/velmsrv.service\" unit)
  string(REPLACE \"/usr/sbin/velmsrv\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/velmsrv\" unit \"\${unit}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/velmsrv.service\" \"\${unit}\")
  " COMPONENT velmsrv)
install(FILES ${CMAKE_SOURCE_DIR}/data/velmsrv.sysusers DESTINATION lib/sysusers.d
        RENAME velmsrv.conf COMPONENT velmsrv)
install(FILES ${CMAKE_SOURCE_DIR}/data/velmsrv.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME velmsrv.conf COMPONENT velmsrv)
install(FILES ${CMAKE_BINARY_DIR}/completions/velmsrv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT velmsrv)

# Each package's copyright file and changelog, where Debian tools look.
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "'${GZIP}' -9n < '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${changelog}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
foreach(package pelmic velmsrv)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          RENAME changelog.gz COMPONENT ${package})
endforeach()

# Debian packages, one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmic)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pelmic maintainers <maintainers@pelmic.org>")
set(CPACK_PACKAGE_VENDOR "pelmic developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pelmic velmsrv)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/pelmic/pelmic")
# dpkg-shlibdeps looks for the private libraries where the package puts them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PELMIC_PACKAGE_NAME pelmic)
set(CPACK_DEBIAN_PELMIC_PACKAGE_SECTION misc)
# The dialogs are laid out in DejaVu Sans; Wayland sessions want Qt's plugin;
# the keyring password and TLS to a server need a Secret Service and CAs.
set(CPACK_DEBIAN_PELMIC_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PELMIC_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PELMIC_PACKAGE_SUGGESTS "gnome-keyring, ca-certificates")
# CPack indents every line after the first itself; "." separates paragraphs.
set(CPACK_COMPONENT_PELMIC_DESCRIPTION "customer record client for transaction servers
pelmic is a desktop client with which an operator keeps customer records
that live on transaction servers. Each customer record dialog shows one
record (surname, first name, three address lines, account number, balance,
credit and debit) and reads, creates, updates and deletes it on the server
program chosen in its server selection dialog. An auto-update dialog applies
batches of fifty generated credit and debit transactions.
.
Out of the box the records live in an embedded SQLite store in the user's
home folder; record servers (velmsrv) can be reached over the network.")
set(CPACK_DEBIAN_VELMSRV_PACKAGE_NAME velmsrv)
set(CPACK_DEBIAN_VELMSRV_PACKAGE_SECTION net)
# The maintainer scripts make the user and the state folder (systemd's
# sysusers and tmpfiles) and manage the unit with init-system-helpers.
set(CPACK_DEBIAN_VELMSRV_PACKAGE_DEPENDS
    "systemd | systemd-standalone-sysusers | systemd-sysusers, systemd | systemd-standalone-tmpfiles | systemd-tmpfiles, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_VELMSRV_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/velmsrv/postinst ${CMAKE_SOURCE_DIR}/packaging/velmsrv/prerm
    ${CMAKE_SOURCE_DIR}/packaging/velmsrv/postrm)
set(CPACK_DEBIAN_VELMSRV_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_VELMSRV_DESCRIPTION "record server for the pelmic customer record client
velmsrv serves pelmic's twelve server programs over gRPC with TLS: it reads,
creates, updates and deletes customer records in its store (SQLite, or
PostgreSQL shared by several servers) for the pelmic clients of a site.
.
Users and their Argon2id password hashes live in the store, so every server
on one database agrees on them; repeated failures from one peer are refused
for a growing pause. The package ships a hardened systemd unit that runs the
server as the system user velmsrv with its store in /var/lib/velmsrv.")
# cpack reads this when it runs: the files' times come from the same epoch.
set(sde_config ${CMAKE_BINARY_DIR}/CPackSourceDate.cmake)
file(WRITE ${sde_config} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${PELMIC_RELEASE_EPOCH})\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${sde_config})
include(CPack)
