# The library hosts link with, and everything `cmake --install` and cpack ship.
#
# liblumivex.so (with a SONAME from the major version) and liblumivex.a are made
# of the objects of the module libraries a host needs, so nothing is compiled
# twice and the module libraries stay as the tests, benchmarks and fuzzers use
# them. The package's headers keep the repository's layout under
# include/lumivex/ and include each other as <lumivex/...>, so the targets and
# lumivex.pc name only the prefix's include folder (a host writes
# <lumivex/splash/lumivex.h>).
#
# Install components: Runtime (the shared library, lvx, the demos, the manual),
# Development (the headers a host needs, the static library, the CMake package,
# lumivex.pc) and Forms (the headers of the small form framework and the
# message box's dialog, with the CMake package's Forms component and
# lumivex-forms.pc). They become the Debian packages lumivex, lumivex-dev and
# lumivex-forms-dev.
#
# The installed headers are what a host's code names: the splash facade, the
# lists, the water effect, the graphics types its draw hooks get, the core
# types those use, the window system as a host sees it (platform/window's
# display.h, startup.h) and the headless display with its recorder, which
# capture a splash. The window system's own API, its backends and its cursor
# files are private to the library (*_p.h) and not installed.

include(CMakePackageConfigHelpers)

# The modules in the library, in dependency order. platform/app is in: its
# recorder lets a host capture its splash on the headless display (tests,
# screenshots), and its small application and form framework gives a program
# without a toolkit a main window for the splash to hand over to. The message
# box's dialog is made with it, so the library holds it whoever installs the
# Forms headers. platform/desktop is in because the splash asks it for the
# desktop's reduced-motion preference; its header is not installed (a host
# sets ReducedMotion on the splash).
set(LVX_PACKAGE_MODULES lvx_core lvx_codec lvx_graphics lvx_window lvx_desktop lvx_formats lvx_lists lvx_pacing lvx_splash lvx_ripple lvx_app)
set(LVX_PACKAGE_HEADER_DIRS platform/core platform/graphics platform/window lists splash ripple platform/app)
# The optional Forms component's headers; every other public header of the
# folders above goes to Development.
set(LVX_PACKAGE_FORMS_HEADERS platform/app/forms.h platform/app/msgbox_dialog.h)

# Every pkg-config module the modules link with. The shared library is linked
# with --no-undefined, so a module missing here fails the build rather than a
# host's link.
set(LVX_PACKAGE_PKGCONFIG cairo pixman-1 pangocairo fontconfig spng libjpeg libgif zlib libisal xkbcommon gio-2.0)
if(EXISTS ${PROJECT_SOURCE_DIR}/platform/window/x11/CMakeLists.txt)
  list(APPEND LVX_PACKAGE_PKGCONFIG xcb xcb-shm xcb-randr xcb-render xcb-shape xcb-xfixes xcb-xkb xcb-cursor
    xkbcommon-x11)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/platform/window/wayland/CMakeLists.txt)
  list(APPEND LVX_PACKAGE_PKGCONFIG wayland-client wayland-cursor)
endif()
# The same modules as Debian development packages, which lumivex-dev depends on.
set(LVX_PACKAGE_DEV_DEBS libcairo2-dev libpixman-1-dev libpango1.0-dev libfontconfig-dev libspng-dev "libjpeg62-turbo-dev | libjpeg-dev" libgif-dev zlib1g-dev libisal-dev
    libxkbcommon-dev libglib2.0-dev)
if(EXISTS ${PROJECT_SOURCE_DIR}/platform/window/x11/CMakeLists.txt)
  list(APPEND LVX_PACKAGE_DEV_DEBS libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-render0-dev libxcb-shape0-dev
       libxcb-xfixes0-dev libxcb-xkb-dev libxcb-cursor-dev libxkbcommon-x11-dev)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/platform/window/wayland/CMakeLists.txt)
  list(APPEND LVX_PACKAGE_DEV_DEBS libwayland-dev)
endif()

# The installed config recreates this target under the same name.
pkg_check_modules(LumivexDeps REQUIRED IMPORTED_TARGET GLOBAL ${LVX_PACKAGE_PKGCONFIG})

set(lvx_package_objects)
foreach(module IN LISTS LVX_PACKAGE_MODULES)
  list(APPEND lvx_package_objects $<TARGET_OBJECTS:${module}>)
endforeach()

add_library(lumivex SHARED ${lvx_package_objects})
add_library(lumivex_static STATIC ${lvx_package_objects})
add_library(Lumivex::lumivex ALIAS lumivex)
add_library(Lumivex::lumivex_static ALIAS lumivex_static)
set_target_properties(lumivex PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(lumivex_static PROPERTIES OUTPUT_NAME lumivex)
foreach(lib lumivex lumivex_static)
  set_target_properties(${lib} PROPERTIES LINKER_LANGUAGE CXX EXPORT_NAME ${lib})
  target_include_directories(${lib} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:include>)
  target_compile_features(${lib} INTERFACE cxx_std_20)
  target_link_libraries(${lib} PUBLIC Threads::Threads PRIVATE PkgConfig::LumivexDeps)
endforeach()
# A static link keeps the message box's dialog, which installs itself as the
# default box, only when something names it.
target_link_options(lumivex_static INTERFACE "LINKER:--undefined=lvx_message_box_dialog")
if(NOT LVX_SANITIZE)
  target_link_options(lumivex PRIVATE -Wl,--no-undefined -Wl,--as-needed)
endif()

# ---- install ----
install(TARGETS lumivex lumivex_static EXPORT LumivexTargets
  LIBRARY DESTINATION lib COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION lib COMPONENT Development)

# Public headers only: the *_p.h files and backend folders stay inside. In the
# repository the headers include each other as "platform/core/stream.h"; the
# installed copies say <lumivex/platform/core/stream.h>, so a host needs no
# more than the prefix's include folder (-I<prefix>/include). The copies are
# made at install time from the sources, so they are never stale.
set(lvx_installed_headers)
foreach(dir IN LISTS LVX_PACKAGE_HEADER_DIRS)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(FILTER headers EXCLUDE REGEX "_p\\.h$")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    list(APPEND lvx_installed_headers ${relative})
  endforeach()
endforeach()
list(REMOVE_ITEM lvx_installed_headers ${LVX_PACKAGE_FORMS_HEADERS})
function(lvx_install_headers component)
  install(CODE "
    set(LVX_HEADERS \"${ARGN}\")
    set(LVX_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(LVX_STAGE_DIR \"${PROJECT_BINARY_DIR}/package/include\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LvxInstallHeaders.cmake\")
  " COMPONENT ${component})
endfunction()
lvx_install_headers(Development ${lvx_installed_headers})
lvx_install_headers(Forms ${LVX_PACKAGE_FORMS_HEADERS})

install(EXPORT LumivexTargets NAMESPACE Lumivex:: DESTINATION lib/cmake/Lumivex COMPONENT Development)
string(REPLACE ";" " " LVX_PACKAGE_PKGCONFIG_LIST "${LVX_PACKAGE_PKGCONFIG}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumivexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/LumivexConfig.cmake INSTALL_DESTINATION lib/cmake/Lumivex)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/LumivexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/LumivexConfig.cmake ${PROJECT_BINARY_DIR}/package/LumivexConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/LvxResources.cmake
        DESTINATION lib/cmake/Lumivex COMPONENT Development)
# find_package(Lumivex COMPONENTS Forms) finds the component by this file.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/LumivexForms.cmake DESTINATION lib/cmake/Lumivex COMPONENT Forms)

# lumivex.pc names the prefix it is installed under, which `cmake --install
# --prefix` chooses only at install time: the files are finished then.
# lumivex-forms.pc only says the Forms headers are there; it adds nothing to
# lumivex's flags.
set(LVX_PC_PREFIX "@LVX_PC_PREFIX@")
foreach(pc IN ITEMS lumivex:Development lumivex-forms:Forms)
  string(REPLACE ":" ";" pc "${pc}")
  list(GET pc 0 name)
  list(GET pc 1 component)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${name}.pc.in ${PROJECT_BINARY_DIR}/package/${name}.pc.in @ONLY)
  install(CODE "
    set(LVX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/package/${name}.pc.in\" \"${PROJECT_BINARY_DIR}/package/pc/${name}.pc\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/pkgconfig\" TYPE FILE
         FILES \"${PROJECT_BINARY_DIR}/package/pc/${name}.pc\")
  " COMPONENT ${component})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/docs/lvx.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION share/doc/lumivex COMPONENT Runtime)

# ---- Debian packages ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivex)
set(CPACK_PACKAGE_VENDOR "${LVX_AUTHOR_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Forms)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LVX_AUTHOR_NAME} <${LVX_AUTHOR_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME lumivex)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "The Lumivex library (liblumivex.so.${PROJECT_VERSION_MAJOR}), the lvx authoring tool
and the demo programs with their data.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME lumivex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Development files of Lumivex: headers, the static library,
the CMake package (find_package(Lumivex)) and lumivex.pc for pkg-config.")
string(REPLACE ";" ", " lvx_dev_depends "lumivex (= ${PROJECT_VERSION});pkg-config;${LVX_PACKAGE_DEV_DEBS}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${lvx_dev_depends}")
set(CPACK_DEBIAN_FORMS_PACKAGE_NAME lumivex-forms-dev)
set(CPACK_DEBIAN_FORMS_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_FORMS_DESCRIPTION "Development files of Lumivex's small form framework: the headers of its
application, forms and controls and of the message box's dialog, the CMake
package's Forms component (find_package(Lumivex COMPONENTS Forms)) and
lumivex-forms.pc. The code is in the lumivex library.")
set(CPACK_DEBIAN_FORMS_PACKAGE_DEPENDS "lumivex-dev (= ${PROJECT_VERSION})")
include(CPack)
