# Install rules: `cmake --install <build> --prefix <folder>` lays the deliverables out as a system
# install does.
#   bin/                          the tools (and Relio.run, with the runner)
#   lib/libdravo.so.1.1.5         the device SDK, soname libdravo.so.1, with the libdravo.so link
#   include/dravo/dravo.h         its header
#   lib/cmake/dravo/              the package for find_package(dravo): target dravo::dravo
#   lib/pkgconfig/dravo.pc        the same for pkg-config
#   lib/relio/                    Relio.mdl, the board simulator libhidsim.so and the SDK built against it
#   lib/udev/rules.d/             the rule that gives users access to the boards' HID nodes
#   <folder>/.debug/<file>.debug  the debug information of each installed binary, split off it (0644)
#   share/doc/relio/              README.md and docs/, whose relative links keep working there
include(CMakePackageConfigHelpers)

set(RELIO_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/relio)

# relio_installed builds every target installed below (each install rule adds its targets), so a build of
# it is all `cmake --install` needs; the demo builds it.
add_custom_target(relio_installed)

# relio_split_debug(<target> <folder>): after the target is installed into <folder>, its debug information
# moves into <folder>/.debug/<file>.debug, where a debugger finds it through the link the stripped binary
# keeps, as distributions ship binaries and their debug packages. The debug file is data: objcopy gives it the
# binary's mode, so it is set to 0644.
function(relio_split_debug target folder)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  install(CODE "
    set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>\")
    get_filename_component(where \"\${binary}\" DIRECTORY)
    set(debug \"\${where}/.debug/$<TARGET_FILE_NAME:${target}>.debug\")
    file(MAKE_DIRECTORY \"\${where}/.debug\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${binary}\" \"\${debug}\"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \"\${debug}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"--add-gnu-debuglink=\${debug}\" \"\${binary}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  ")
endfunction()

# ---- The device SDK ----
add_dependencies(relio_installed dravo)
install(TARGETS dravo dravo_headers EXPORT dravoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
relio_split_debug(dravo ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Sdk/include/dravo/dravo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dravo)
# udev reads rules from /usr/lib/udev/rules.d and /etc/udev/rules.d, not from a multiarch library folder.
install(FILES ${PROJECT_SOURCE_DIR}/Sdk/udev/70-relio-boards.rules DESTINATION lib/udev/rules.d)
install(EXPORT dravoTargets NAMESPACE dravo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dravo)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/dravoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dravoConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dravo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dravoConfigVersion.cmake
  VERSION ${DRAVO_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dravoConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/dravoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dravo)
# The .pc file names the folders relative to its own place, so a moved prefix still works.
file(RELATIVE_PATH DRAVO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" DRAVO_PC_TO_PREFIX "${DRAVO_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/dravo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dravo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dravo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- The plug-in module and the simulator's libraries, in the system's own library folder ----
add_dependencies(relio_installed relio_mdl hidsim_shared dravo_sim)
install(TARGETS relio_mdl LIBRARY DESTINATION ${RELIO_INSTALL_PRIVATE_LIBDIR})
# libdravo_sim.so finds libhidsim.so beside itself.
set_property(TARGET dravo_sim APPEND PROPERTY INSTALL_RPATH "$ORIGIN")
install(TARGETS hidsim_shared dravo_sim LIBRARY DESTINATION ${RELIO_INSTALL_PRIVATE_LIBDIR})
foreach(target IN ITEMS relio_mdl hidsim_shared dravo_sim)
  relio_split_debug(${target} ${RELIO_INSTALL_PRIVATE_LIBDIR})
endforeach()

# ---- Programs ----
# relio_install_program(<target>...): a program into bin/, finding the libraries of lib/ (the device SDK)
# and of lib/relio/ from there.
function(relio_install_program)
  file(RELATIVE_PATH to_private_libs /${CMAKE_INSTALL_BINDIR} /${RELIO_INSTALL_PRIVATE_LIBDIR})
  file(RELATIVE_PATH to_libs /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "$ORIGIN/${to_private_libs}" "$ORIGIN/${to_libs}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    relio_split_debug(${target} ${CMAKE_INSTALL_BINDIR})
    add_dependencies(relio_installed ${target})
  endforeach()
endfunction()

relio_install_program(relio_run relio-debugview relio-hidsim-ctl relio-host relio-host-demo relio-sdk-demo
                      relio-sdk-example)

# ---- Documentation ----
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/relio)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/relio/docs)
