# Installing (cmake --install, with --prefix and DESTDIR as usual): the
# program, the probe's udev rule, the man page and the bash completion.
# cpack -G DEB packs the same into a .deb whose scripts reload udev's rules.

include(GNUInstallDirs)
install(TARGETS wexelman RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Windows: the .exe alone (no udev, man or bash there; the docs generator
# would have to run on the build machine).
if(WIN32)
  return()
endif()

# Relative to the prefix, as udev reads it under /usr; an absolute folder
# (/etc/udev/rules.d) for a prefix that udev does not read.
set(WEXEL_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
  "Where the probe's udev rule is installed (relative: under the prefix)")
install(FILES udev/60-wexel-probe.rules DESTINATION ${WEXEL_UDEV_RULES_DIR})
if(NOT IS_ABSOLUTE "${WEXEL_UDEV_RULES_DIR}")
  install(CODE "
    if(NOT \"\${CMAKE_INSTALL_PREFIX}\" MATCHES \"^/(usr/?)?$\")
      message(STATUS \"udev reads no rules from \${CMAKE_INSTALL_PREFIX}/${WEXEL_UDEV_RULES_DIR}: copy 60-wexel-probe.rules to /etc/udev/rules.d (or configure with -DWEXEL_UDEV_RULES_DIR=/etc/udev/rules.d)\")
    endif()")
endif()

# The man page and the completion script take their word lists from the
# program's own tables, through this generator linked with the same code.
add_executable(wexelman_docgen pkg/docgen.cpp)
target_link_libraries(wexelman_docgen PRIVATE wexel_core)
set(WEXEL_PKG_OUT ${CMAKE_BINARY_DIR}/pkg)
file(MAKE_DIRECTORY ${WEXEL_PKG_OUT})

add_custom_command(OUTPUT ${WEXEL_PKG_OUT}/wexelman
  COMMAND wexelman_docgen bash-completion ${CMAKE_CURRENT_SOURCE_DIR}/pkg/wexelman-completion.bash
          ${WEXEL_PKG_OUT}/wexelman
  DEPENDS wexelman_docgen pkg/wexelman-completion.bash
  COMMENT "Writing the bash completion script" VERBATIM)
add_custom_target(wexelman_completion ALL DEPENDS ${WEXEL_PKG_OUT}/wexelman)
install(FILES ${WEXEL_PKG_OUT}/wexelman
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# help2man reads --help and --version; the commands come from the table.
# Without help2man the build goes on without a man page.
find_program(WEXEL_HELP2MAN help2man)
if(WEXEL_HELP2MAN)
  add_custom_command(OUTPUT ${WEXEL_PKG_OUT}/wexelman.1
    COMMAND wexelman_docgen man-commands ${WEXEL_PKG_OUT}/commands.h2m
    COMMAND ${WEXEL_HELP2MAN} --no-info --section=1
            "--name=drive the Wexel USB JTAG probe: debug and program boards"
            --include=${CMAKE_CURRENT_SOURCE_DIR}/pkg/wexelman.h2m
            --include=${WEXEL_PKG_OUT}/commands.h2m
            --output=${WEXEL_PKG_OUT}/wexelman.1 $<TARGET_FILE:wexelman>
    DEPENDS wexelman wexelman_docgen pkg/wexelman.h2m
    COMMENT "Writing the man page" VERBATIM)
  add_custom_target(wexelman_man ALL DEPENDS ${WEXEL_PKG_OUT}/wexelman.1)
  install(FILES ${WEXEL_PKG_OUT}/wexelman.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no man page is built or installed "
                 "(Debian: apt-get install help2man)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wexelman)
set(CPACK_PACKAGE_VENDOR WexelMan)
set(CPACK_PACKAGE_CONTACT "WexelMan developers <dev@wexelman.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "JTAG debugger and flash programmer for the Wexel USB probe")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# dpkg-shlibdeps (dpkg-dev) names the libraries the program links.
find_program(WEXEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(WEXEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: a .deb would name no library it needs "
                 "(Debian: apt-get install dpkg-dev)")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/pkg/postinst ${CMAKE_CURRENT_SOURCE_DIR}/pkg/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

if(WEXEL_TESTS)
  enable_testing()
  set(WEXEL_MAN_BUILT $<BOOL:${WEXEL_HELP2MAN}>)
  add_test(NAME pkg_install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pkg/install_test.sh
    ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${WEXEL_MAN_BUILT})
  add_test(NAME pkg_completion COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pkg/completion_test.sh
    ${CMAKE_BINARY_DIR})
  add_test(NAME pkg_deb COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pkg/deb_test.sh
    ${CMAKE_BINARY_DIR} ${WEXEL_MAN_BUILT})
endif()
