# The setup folder: ${CMAKE_BINARY_DIR}/dist, assembled by the target `dist` for either build.
#
#   programs      dorvocfg.exe and its copy dorvocfg_win32.exe, uninstall.exe, setup.exe (on the native
#                 build the Linux programs under their Windows names)
#   setup.ini     a sample: one black-and-white and one color instance
#   template.gpd  our printer description template
#   stand-ins     small text files for the printer-side files of the installer's file lists, some loose
#                 and the rest packed into setup.bin by our packer; on the Windows build the files that a
#                 real system loads are stand-in libraries of our own instead (the port monitor in
#                 tests/standin/printer_side, the resource library in uninstall/dorvores_standin.rc),
#                 so that the setup folder installs as it is
#
# The packer is the native tool dorvo-pack; the Windows build compiles the same standard-library sources
# for the build host with its own compiler.
#
# The programs' targets are defined in folders that come after this one, so the assembly runs when the
# top-level folder is done (in its scope: everything it needs is set inside the function).

function(dorvo_dist_stand_in_text name kind about out)
    set(text "stand-in: ${kind}\nfile=${name}\nfor=${about}\n")
    if(kind STREQUAL "port monitor")
        string(APPEND text "port=dorvoprint\n")
    elseif(kind STREQUAL "resource library")
        # The product name, which the uninstaller reads (string 1292).
        string(APPEND text "string.1292=Ombra Image Printer\n")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(dorvo_assemble_dist)
    set(dist ${CMAKE_BINARY_DIR}/dist)
    set(parts ${CMAKE_BINARY_DIR}/dist-parts)
    set(data ${CMAKE_SOURCE_DIR}/install/data)

    # name|kind|what it stands for|loose or packed
    set(stand_ins
        "dorvosrv.exe|print server program|the print server started per printer and logon session|packed"
        "dorvohlp.chm|help file|the help of the image printer|loose"
        "dorvores.dll|resource library|the strings of the image printer|packed"
        "uxdrv.dll|printer driver file|the universal printer driver for Windows XP and 2003 (placed as unidrv.dll)|packed"
        "u2drv.dll|printer driver file|the universal printer driver for Windows 2000 (placed as unidrv.dll)|packed"
        "u2h|printer driver file|the help of the universal printer driver (placed as unidrv.hlp)|packed"
        "uxui.dll|printer driver file|the universal driver's user interface for Windows XP and 2003 (placed as unidrvui.dll)|packed"
        "u2ui.dll|printer driver file|the universal driver's user interface for Windows 2000 (placed as unidrvui.dll)|packed"
        "uxres.dll|printer driver file|the universal driver's resources for Windows XP and 2003 (placed as unires.dll)|packed"
        "u2res.dll|printer driver file|the universal driver's resources for Windows 2000 (placed as unires.dll)|packed"
        "uxg|printer description|the standard names for Windows XP and 2003 (placed as stdnames.gpd)|packed"
        "u2g|printer description|the standard names for Windows 2000 (placed as stdnames.gpd)|packed"
        "dorvo.ini|printer driver file|the settings of the driver plug-ins|loose"
        "dorvoui.dll|printer driver file|the user interface plug-in of the driver|packed"
        "dorvouni.dll|printer driver file|the rendering plug-in of the driver|packed"
        "dorvomon.dll|port monitor|the port monitor library|loose"
        "dorvomonui.dll|port monitor user interface|the user interface of the port monitor|packed")

    # The stand-ins that are built as real libraries where a target of that name exists: name|target.
    set(built_stand_ins
        "dorvomon.dll|standin_dorvomon"
        "dorvores.dll|dorvores_standin")

    file(MAKE_DIRECTORY ${dist} ${parts})
    set(outputs)
    set(packed)

    # Copies a file into the setup folder under a name.
    macro(dorvo_dist_copy source name depends)
        add_custom_command(OUTPUT ${dist}/${name}
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dist}/${name}
            DEPENDS ${depends}
            COMMENT "dist: ${name}" VERBATIM)
        list(APPEND outputs ${dist}/${name})
    endmacro()

    # The stand-ins of the printer-side files.
    foreach(row IN LISTS stand_ins)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 name)
        list(GET fields 1 kind)
        list(GET fields 2 about)
        list(GET fields 3 where)
        set(target)
        foreach(built IN LISTS built_stand_ins)
            string(REPLACE "|" ";" built "${built}")
            list(GET built 0 built_name)
            list(GET built 1 built_target)
            if(built_name STREQUAL name AND TARGET ${built_target})
                set(target ${built_target})
            endif()
        endforeach()
        if(target)
            add_custom_command(OUTPUT ${parts}/stand-ins/${name}
                COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${parts}/stand-ins/${name}
                DEPENDS ${target}
                COMMENT "dist: the stand-in library ${name}" VERBATIM)
        else()
            dorvo_dist_stand_in_text(${name} "${kind}" "${about}" text)
            file(CONFIGURE OUTPUT ${parts}/stand-ins/${name} CONTENT "${text}" @ONLY)
        endif()
        if(where STREQUAL "packed")
            list(APPEND packed ${parts}/stand-ins/${name})
        else()
            dorvo_dist_copy(${parts}/stand-ins/${name} ${name} ${parts}/stand-ins/${name})
        endif()
    endforeach()

    # The programs.
    foreach(program dorvocfg uninstall setup)
        dorvo_dist_copy($<TARGET_FILE:${program}> ${program}.exe ${program})
    endforeach()
    dorvo_dist_copy(${dist}/dorvocfg.exe dorvocfg_win32.exe ${dist}/dorvocfg.exe)

    dorvo_dist_copy(${data}/setup.ini setup.ini ${data}/setup.ini)
    dorvo_dist_copy(${data}/template.gpd template.gpd ${data}/template.gpd)

    # The package.
    set(packer_sources ${CMAKE_SOURCE_DIR}/tools/packer/main.cpp ${CMAKE_SOURCE_DIR}/tools/packer/package_writer.cpp)
    if(TARGET dorvo-pack)
        set(packer $<TARGET_FILE:dorvo-pack>)
        set(packer_depends dorvo-pack)
    else()
        find_program(DORVO_HOST_CXX NAMES c++ g++ clang++ DOC "the build host's C++ compiler, for the packer")
        if(NOT DORVO_HOST_CXX)
            message(FATAL_ERROR "dist: no C++ compiler of the build host to build the packer (set DORVO_HOST_CXX)")
        endif()
        set(packer ${parts}/host/dorvo-pack)
        add_custom_command(OUTPUT ${packer}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${parts}/host
            COMMAND ${DORVO_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR} ${packer_sources}
                    -o ${packer}
            DEPENDS ${packer_sources} ${CMAKE_SOURCE_DIR}/tools/packer/package_writer.h
                    ${CMAKE_SOURCE_DIR}/install/install_package.h
            COMMENT "dist: the packer, for the build host" VERBATIM)
        set(packer_depends ${packer})
    endif()
    add_custom_command(OUTPUT ${dist}/setup.bin
        COMMAND ${packer} ${dist}/setup.bin ${packed}
        DEPENDS ${packer_depends} ${packed}
        COMMENT "dist: setup.bin" VERBATIM)
    list(APPEND outputs ${dist}/setup.bin)

    add_custom_target(dist ALL DEPENDS ${outputs})
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dorvo_assemble_dist)
