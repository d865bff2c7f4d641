# Resource scripts and windowed programs of either build.
#
#   dorvo_add_resources(target script.rc ...)
#       Windows: the scripts are compiled with the resource compiler into the target.
#       native:  the scripts' text is compiled into the target and registered with the simulated machine,
#                which reads the dialog templates from it (platform/sim/ui/resource_script.h).
#
#   dorvo_gui_program(name SOURCES ... LIBS ... RESOURCES ...)
#       A windowed program (no console on Windows) whose entry is ProgramWinMain (platform/entry.h).

function(dorvo_add_resources target)
    foreach(script ${ARGN})
        get_filename_component(script ${script} ABSOLUTE)
        if(DORVO_PLATFORM STREQUAL "win32")
            target_sources(${target} PRIVATE ${script})
        else()
            get_filename_component(name ${script} NAME_WE)
            set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_rc.cpp)
            add_custom_command(OUTPUT ${out}
                COMMAND ${CMAKE_COMMAND} -DSCRIPT=${script} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/embed_rc.cmake
                DEPENDS ${script} ${CMAKE_SOURCE_DIR}/cmake/embed_rc.cmake
                COMMENT "resources: ${name}.rc for the simulated machine" VERBATIM)
            target_sources(${target} PRIVATE ${out})
        endif()
    endforeach()
endfunction()

function(dorvo_gui_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;RESOURCES" ${ARGN})
    add_executable(${name} WIN32 ${ARG_SOURCES} $<TARGET_OBJECTS:dorvo_gui_entry>)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    dorvo_add_resources(${name} ${ARG_RESOURCES})
endfunction()
