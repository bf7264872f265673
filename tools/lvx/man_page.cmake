# Makes lvx.1 with help2man from `lvx --help`, with each command's --help as a
# COMMANDS section and lvx.h2m's sections after it. Run at build time:
#   cmake -DLVX=... -DHELP2MAN=... -DINCLUDE=lvx.h2m -DOUT=lvx.1 -P man_page.cmake
set(commands info validate build extract cursor render play)
set(text "[COMMANDS]\n")
foreach(command IN LISTS commands)
  execute_process(COMMAND ${LVX} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lvx ${command} --help failed (${rc})")
  endif()
  # The exit codes and the pointer to the manual are the top-level help's.
  string(REGEX REPLACE "\n*Exit codes:.*" "\n" help "${help}")
  # roff: a line starting with a dot or a quote is a request; backslashes escape.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"lvx ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(READ ${INCLUDE} extra)
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/lvx-commands.h2m "${text}\n${extra}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1
                        --name "the Lumivex splash file authoring tool"
                        --include ${dir}/lvx-commands.h2m --output ${OUT} ${LVX}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()
