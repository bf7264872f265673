# Run by `cmake --install` (and so by cpack): installs the public headers with
# their includes of each other written as <lumivex/...>.
#
# In: LVX_HEADERS (paths relative to the source tree), LVX_SOURCE_DIR,
# LVX_STAGE_DIR (a folder in the build tree for the rewritten copies) and
# CMAKE_INSTALL_PREFIX. file(INSTALL) honours DESTDIR and records each file in
# the install manifest.
foreach(header IN LISTS LVX_HEADERS)
  file(READ "${LVX_SOURCE_DIR}/${header}" text)
  string(REGEX REPLACE "#include \"((platform|lists|splash|ripple)/[^\"]*)\"" "#include <lumivex/\\1>" text "${text}")
  get_filename_component(dir "${header}" DIRECTORY)
  file(WRITE "${LVX_STAGE_DIR}/lumivex/${header}" "${text}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/include/lumivex/${dir}" TYPE FILE
       FILES "${LVX_STAGE_DIR}/lumivex/${header}")
endforeach()
