# Writes OUTPUT: the files of INPUTS ("|"-separated, in order), one after the
# other, each ending with a line break.
string(REPLACE "|" ";" _inputs "${INPUTS}")
file(WRITE ${OUTPUT}.part "")
foreach(_input ${_inputs})
  file(READ ${_input} _text)
  if(NOT _text MATCHES "\n$")
    string(APPEND _text "\n")
  endif()
  file(APPEND ${OUTPUT}.part "${_text}")
endforeach()
file(RENAME ${OUTPUT}.part ${OUTPUT})
