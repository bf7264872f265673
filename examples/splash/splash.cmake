# The example hosts' splash file: built from description.json beside this file
# by the package's lvx tool, as splash.dat in the including project's build
# folder. The project makes a target depend on it, or embeds it.
set(lvx_example_splash_src ${CMAKE_CURRENT_LIST_DIR})
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/splash.dat
  COMMAND Lumivex::lvx build ${lvx_example_splash_src}/description.json -o ${CMAKE_CURRENT_BINARY_DIR}/splash.dat
  DEPENDS ${lvx_example_splash_src}/description.json ${lvx_example_splash_src}/background.png
  COMMENT "Building splash.dat")
