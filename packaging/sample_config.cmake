# SPDX-License-Identifier: Apache-2.0
# The packaged sample configuration: the demo line's settings for the
# service's folder and its prompts, spoken by espeak-ng and brought to 8 kHz
# mono 16-bit by sox, as scripts/demo.sh speaks them.
# -DDEMO=<demo folder> -DOUT=<folder> -DPROMPTS=<installed prompt folder> -DHOME=<program folder>
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${OUT}/prompts ${OUT}/config)
file(STRINGS ${DEMO}/prompts.txt lines)
foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR NOT line MATCHES "\\|")
        continue()
    endif()
    string(FIND "${line}" "|" bar)
    string(SUBSTRING "${line}" 0 ${bar} name)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${line}" ${from} -1 text)
    execute_process(COMMAND espeak-ng -v en-us -s 165 -w ${OUT}/speech.wav "${text}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND sox ${OUT}/speech.wav -r 8000 -c 1 -b 16 -e signed-integer ${OUT}/prompts/${name}.wav
                            norm -6 COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE ${OUT}/speech.wav)
foreach(file Config.ini LC_IVR.ini)
    file(READ ${DEMO}/${file}.in text)
    string(REPLACE "@PROMPTS@" "${PROMPTS}" text "${text}")
    string(REPLACE "@HOME@" "${HOME}" text "${text}")
    if(file STREQUAL "LC_IVR.ini")
        string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE ${OUT}/${file} "${text}")
endforeach()
file(COPY ${DEMO}/users.txt DESTINATION ${OUT})
file(COPY ${DEMO}/ivrdesk.ini DESTINATION ${OUT}/config)
file(TOUCH ${OUT}/stamp)
