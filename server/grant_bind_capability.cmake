# Grants PROGRAM the right to bind ports below 1024 (port 53) when this build may do so.
# Without setcap, or without the privilege to use it, the program still works on other ports
# and its bind error names the remedy.
find_program(SETCAP_PROGRAM setcap PATHS /usr/sbin /sbin)
if(NOT SETCAP_PROGRAM)
    return()
endif()
execute_process(COMMAND "${SETCAP_PROGRAM}" cap_net_bind_service=+ep "${PROGRAM}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
