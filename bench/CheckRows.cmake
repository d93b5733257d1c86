# Runs the benchmark at a tiny size and fails unless it ends well and prints every row of its table. No time is
# judged: at this size the figures mean nothing.
#   cmake -DPROGRAM=<voicemail-bench> -P CheckRows.cmake
execute_process(COMMAND "${PROGRAM}" --messages 10 --runs 1 --idle-seconds 0 --idle-module-seconds 60
                OUTPUT_VARIABLE table ERROR_VARIABLE progress RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "voicemail-bench ended with ${status}:\n${progress}\n${table}")
endif()
foreach(row IN ITEMS
        "first sign-in, "
        "first sign-in and a restart with all audio cached, "
        "restart with "
        "prefetch of "
        "cached audio of one message among "
        "a new-message event until the client's observer, among "
        "peak memory of the host at "
        "signed in and idle, ")
    string(FIND "${table}" "\n${row}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "voicemail-bench printed no row that begins \"${row}\":\n${table}")
    endif()
endforeach()
message(STATUS "${table}")
