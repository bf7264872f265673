# The Forms component of the Lumivex package (lumivex-forms-dev): the small
# form framework and the message box's dialog. Their code is in the library;
# the targets say their headers are here and bring the library with them:
# Lumivex::forms (with the shared library) and Lumivex::forms_static.
if(NOT TARGET Lumivex::forms)
  add_library(Lumivex::forms INTERFACE IMPORTED)
  target_link_libraries(Lumivex::forms INTERFACE Lumivex::lumivex)
  add_library(Lumivex::forms_static INTERFACE IMPORTED)
  target_link_libraries(Lumivex::forms_static INTERFACE Lumivex::lumivex_static)
endif()
