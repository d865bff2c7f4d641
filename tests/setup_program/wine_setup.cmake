# Runs setup.exe from a copy of the build's setup folder under Wine, its message boxes and dialogs
# answered by setup-wine-driver (see wine_driver.cpp).
#
#   cmake -DWINE=wine -DDRIVER=<setup-wine-driver.exe> -DDIST=<dist folder> -DWORK=<folder>
#         [-DINI=<setup.ini to use>] [-DARGS=<command line>] -DEXIT=<exit code> -DSTEPS=<step|step|...>
#         -P wine_setup.cmake
foreach(required WINE DRIVER DIST WORK EXIT STEPS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "wine_setup.cmake needs -D${required}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(COPY ${DIST}/ DESTINATION ${WORK})
if(INI)
    file(COPY_FILE ${INI} ${WORK}/setup.ini)
endif()
# The Windows path of the copy: Wine's drive Z: is the host's file system.
string(REPLACE "/" "\\" program "Z:${WORK}/setup.exe")
string(REPLACE "|" ";" steps "${STEPS}")

execute_process(
    COMMAND ${WINE} ${DRIVER} ${program} "${ARGS}" ${EXIT} ${steps}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE printed
    ERROR_VARIABLE errors
    RESULT_VARIABLE code
    TIMEOUT 240)
if(NOT code STREQUAL "0")
    message(FATAL_ERROR "setup.exe ${ARGS} under Wine was not as expected (${code}):\n${printed}\n${errors}")
endif()
message(STATUS "setup.exe ${ARGS} under Wine:\n${printed}")
