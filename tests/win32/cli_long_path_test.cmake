# cmake -DWINE=... -DCLI=<zelvor-updater-cli-sim.exe> -DFIRMWARE=<hex> -DWORK=<folder> -P ...
# The narrow module-name call cuts a path longer than MAX_PATH; the updater must still find the
# firmware file beside itself, not one of the same name in the folder it was started from.
file(REMOVE_RECURSE "${WORK}")
set(deep "${WORK}/program")
string(LENGTH "${deep}" length)
while(length LESS 300)
    string(APPEND deep "/deeper-folder-of-a-production-line")
    string(LENGTH "${deep}" length)
endwhile()
file(MAKE_DIRECTORY "${deep}" "${WORK}/elsewhere")
file(COPY "${CLI}" "${FIRMWARE}" DESTINATION "${deep}")
file(COPY "${FIRMWARE}" DESTINATION "${WORK}/elsewhere")
get_filename_component(name "${CLI}" NAME)

execute_process(COMMAND "${WINE}" "${deep}/${name}"
    WORKING_DIRECTORY "${WORK}/elsewhere"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)

# Wine shows the Unix root as drive Z:.
string(REPLACE "/" "\\" windows_deep "Z:${deep}")
set(expected "Firmware file: ${windows_deep}\\Zelvor_Ver121_Main.hex")
string(FIND "${out}" "${expected}" at)
if(NOT status EQUAL 0 OR at EQUAL -1 OR NOT out MATCHES "Update Success")
    message(FATAL_ERROR "exit ${status}; expected the line\n  ${expected}\nand Update Success; "
                        "output:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
