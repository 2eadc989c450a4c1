# ccl_check_base_dir(<what> <folder>) stops the configure with a message when
# <folder> cannot be a base folder: it must be an absolute path ending in "/",
# short enough to leave room for a name, and free of the characters that the
# build cannot carry into a C string literal, the Makefile's compile lines
# and the shell steps: $ ; " ' ` \ # and control characters (newline, tab,
# ...). Spaces are fine. <what> names the folder in the message.

# Control characters 1-31 and 127, as one bracket expression.
set(_ccl_control_codes 127)
foreach(code RANGE 1 31)
  list(APPEND _ccl_control_codes ${code})
endforeach()
string(ASCII ${_ccl_control_codes} _ccl_control_characters)
unset(_ccl_control_codes)

# Longest path the programs open, joined folder and name included.
set(CCL_PATH_LIMIT 199)

function(ccl_check_base_dir what folder)
  set(refused "$;\"'`\\#")
  string(LENGTH "${refused}" count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE ${last})
    string(SUBSTRING "${refused}" ${at} 1 character)
    string(FIND "${folder}" "${character}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${what} \"${folder}\" holds the character ${character}, which the build cannot "
        "carry into the programs and the scripts. Choose a folder without $ ; \" ' ` \\ # and control "
        "characters (spaces are fine).")
    endif()
  endforeach()
  if(folder MATCHES "[${_ccl_control_characters}]")
    string(REGEX MATCH "[${_ccl_control_characters}]" character "${folder}")
    string(HEX "${character}" code)
    # Each control character shown as ?, so that the message stays on one line.
    string(REGEX REPLACE "[${_ccl_control_characters}]" "?" shown "${folder}")
    message(FATAL_ERROR "${what} \"${shown}\" holds a control character (0x${code}, shown as ?), which the "
      "build cannot carry into the programs and the scripts. Choose a folder without $ ; \" ' ` \\ # and "
      "control characters (spaces are fine).")
  endif()
  if(NOT IS_ABSOLUTE "${folder}")
    message(FATAL_ERROR "${what} must be an absolute path (got \"${folder}\")")
  endif()
  if(NOT folder MATCHES "/$")
    message(FATAL_ERROR "${what} must end in \"/\" (got \"${folder}\"). A folder with a space goes "
      "through make as one quoted word: make CMAKE_FLAGS='-DBASE_DIR=\"/some where/\"'")
  endif()
  string(LENGTH "${folder}" length)
  if(NOT length LESS CCL_PATH_LIMIT)
    message(FATAL_ERROR "${what} has ${length} characters: the programs open paths of at most "
      "${CCL_PATH_LIMIT}, folder and name together (got \"${folder}\")")
  endif()
endfunction()
