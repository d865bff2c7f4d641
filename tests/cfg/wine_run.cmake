# Runs dorvocfg.exe under Wine with one option, standard input at its end, and checks what it printed.
#
#   cmake -DWINE=wine -DPROGRAM=<dorvocfg.exe> -DOPTION=-help -DOUTPUT=<file> [-DEXPECTED=<file>] -P wine_run.cmake
#
# The exit code must be 1. With EXPECTED the output must equal that file byte for byte; without it (the
# printer list, whatever printers Wine has) it must be empty or begin with the list's heading.
foreach(required WINE PROGRAM OPTION OUTPUT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "wine_run.cmake needs -D${required}=...")
    endif()
endforeach()

execute_process(
    COMMAND ${WINE} ${PROGRAM} ${OPTION}
    INPUT_FILE /dev/null
    OUTPUT_FILE ${OUTPUT}
    RESULT_VARIABLE code
    TIMEOUT 120)
file(READ ${OUTPUT} printed)
if(NOT code STREQUAL "1")
    message(FATAL_ERROR "dorvocfg ${OPTION} ended with ${code}, not 1; it printed:\n${printed}")
endif()

if(EXPECTED)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE differs)
    if(differs)
        file(READ ${OUTPUT} printed HEX)
        file(READ ${EXPECTED} wanted HEX)
        message(FATAL_ERROR "dorvocfg ${OPTION} printed other bytes than ${EXPECTED}:\n"
                            "printed ${printed}\nwanted  ${wanted}")
    endif()
else()
    string(FIND "${printed}" "\nInstalled instances:\n" heading)
    if(NOT printed STREQUAL "" AND NOT heading EQUAL 0)
        message(FATAL_ERROR "dorvocfg ${OPTION} printed neither nothing nor the list:\n${printed}")
    endif()
endif()
message(STATUS "dorvocfg ${OPTION}: exit code 1, output as expected")
