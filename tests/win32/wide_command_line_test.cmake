# cmake -DWINE=... -DHEXINFO=<zelvor-hexinfo.exe> -DCLI=<zelvor-updater-cli.exe>
#       -DCLI_SIM=<zelvor-updater-cli-sim.exe> -DFIRMWARE=<hex> -DWORK=<folder> -P ...
# File names that the ANSI code page cannot spell, given on the command line: each program
# opens the file named, and its output (a pipe, or a file) names it in UTF-8.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${FIRMWARE}" "${WORK}/sample.hex")
file(COPY_FILE "${FIRMWARE}" "${WORK}/Größe-固件.hex")
file(WRITE "${WORK}/坏-Größe.hex" "not a record\n")
# Wine turns its Unix command line into the Windows one in the locale's character set.
set(ENV{LC_ALL} C.UTF-8)

set(failures "")

# run(<name> <output file or ""> <program> <arguments>...): sets <name>_status, <name>_out
# (standard output) and <name>_err.
function(run name output program)
    if(output)
        execute_process(COMMAND "${WINE}" "${program}" ${ARGN}
            WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
            OUTPUT_FILE "${WORK}/${output}" ERROR_VARIABLE err TIMEOUT 120)
        file(READ "${WORK}/${output}" out)
    else()
        execute_process(COMMAND "${WINE}" "${program}" ${ARGN}
            WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
            OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    endif()
    set(${name}_status "${status}" PARENT_SCOPE)
    set(${name}_out "${out}" PARENT_SCOPE)
    set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

# expect(<name> <status> <stream> <text>...): the run ended with status and each text is in
# the stream (out or err).
function(expect name status stream)
    set(seen "${${name}_${stream}}")
    set(problems "")
    if(NOT "${${name}_status}" STREQUAL "${status}")
        string(APPEND problems " exit ${${name}_status}, not ${status};")
    endif()
    foreach(text IN LISTS ARGN)
        string(FIND "${seen}" "${text}" at)
        if(at EQUAL -1)
            string(APPEND problems " no '${text}' on standard ${stream};")
        endif()
    endforeach()
    if(problems)
        set(failures "${failures}\n${name}:${problems}\n--- out:\n${${name}_out}--- err:\n${${name}_err}"
            PARENT_SCOPE)
    endif()
endfunction()

# zelvor-hexinfo: the same answer for the file under a wide name as under a plain one; a
# missing or invalid file named in the error.
run(plain "" "${HEXINFO}" sample.hex)
run(wide "" "${HEXINFO}" Größe-固件.hex)
expect(wide 0 out "${plain_out}")
if(NOT plain_status EQUAL 0 OR plain_out STREQUAL "")
    string(APPEND failures "\nzelvor-hexinfo sample.hex: exit ${plain_status}: ${plain_err}")
endif()
run(missing "" "${HEXINFO}" 缺失-Größe-😀.hex)
expect(missing 2 err "缺失-Größe-😀.hex: No such file or directory")
run(invalid "" "${HEXINFO}" 坏-Größe.hex)
expect(invalid 1 err "坏-Größe.hex: line 1: ")

# The terminal tool without a device: the file loads and is named, then no device.
run(cli "" "${CLI}" Größe-固件.hex)
expect(cli 3 out "Firmware file: " "Größe-固件.hex" "Hex file loaded successfully")
expect(cli 3 err "Device opened failed")
# The same into a file.
run(cli_file "cli-output.txt" "${CLI}" Größe-固件.hex)
expect(cli_file 3 out "Größe-固件.hex" "Hex file loaded successfully")
# The simulated device takes the file whole: the CRC it reads back is the file's.
run(update "" "${CLI_SIM}" Größe-固件.hex)
expect(update 0 out "Größe-固件.hex" "Verification successfull" "Update Success")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
