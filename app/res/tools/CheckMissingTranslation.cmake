# The string generator accepts the real table and refuses copies of it with
# one translation removed, with a broken format directive and with an id that
# the header lacks.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${TABLE} table)

function(run name expect_ok needle)
  execute_process(COMMAND ${PYTHON} ${TOOL} ${WORK}/${name}.txt ${HEADER} ${WORK}/${name}.rc ${WORK}/${name}.inc
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: generator refused a good table: ${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: generator accepted a bad table")
    endif()
    string(FIND "${err}" "${needle}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: expected '${needle}' in: ${err}")
    endif()
  endif()
endfunction()

file(WRITE ${WORK}/good.txt "${table}")
run(good TRUE "")

string(REGEX REPLACE "\n47 ja [^\n]*" "" missing "${table}")
file(WRITE ${WORK}/missing.txt "${missing}")
run(missing FALSE "id 47 (IDS_CANCEL) has no 'ja' translation")

string(REPLACE "33 de Sie können noch %d Mal" "33 de Sie können noch Mal" directive "${table}")
file(WRITE ${WORK}/directive.txt "${directive}")
run(directive FALSE "id 33 (IDS_ATTEMPTS_LEFT) 'de': format directives differ")

file(WRITE ${WORK}/extra.txt "${table}\n999 * Not in the header\n")
run(extra FALSE "id 999 is in the table but not defined")
message(STATUS "string generator checks passed")
