# Makes a generated tree that tests share, such that test runs side by side in one build tree
# never see it missing or half written:
#
#   cmake -DTREE=<folder> -DINPUTS=<file>|<file>... -DSWAP=<aurelith-treeswap>
#         -DSTEP_0=<command>|<argument>... [-DSTEP_1=...] ... -P EnsureGeneratedTree.cmake
#
# The steps (arguments separated by "|", "@OUT@" standing for the folder to write) build the tree
# aside; it is then swapped into place in one step, and the tree it replaced removed. Under a lock,
# so one run generates while the others wait, and only when the inputs (the generators, whose
# bytes are hashed, and the steps) changed since the tree in place was made: otherwise the tree in
# place, which other runs may be reading, stays as it is.
cmake_minimum_required(VERSION 3.22)

foreach(required TREE INPUTS SWAP STEP_0)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "EnsureGeneratedTree.cmake needs -D${required}=...")
    endif()
endforeach()

file(LOCK "${TREE}.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "cannot lock ${TREE}.lock: ${locked}")
endif()

string(REPLACE "|" ";" inputs "${INPUTS}")
set(stamp "")
foreach(input IN LISTS inputs)
    file(SHA256 "${input}" hash)
    string(APPEND stamp "${hash}  ${input}\n")
endforeach()
set(steps "")
foreach(index RANGE 0 19)
    if(DEFINED STEP_${index})
        list(APPEND steps ${index})
        string(APPEND stamp "${STEP_${index}}\n")
    endif()
endforeach()

if(IS_DIRECTORY "${TREE}" AND EXISTS "${TREE}.stamp")
    file(READ "${TREE}.stamp" previous)
    if(previous STREQUAL stamp)
        message(STATUS "${TREE} is up to date")
        return()
    endif()
endif()

set(staging "${TREE}.staging")
file(REMOVE_RECURSE "${staging}")
file(REMOVE "${TREE}.stamp")
foreach(index IN LISTS steps)
    string(REPLACE "@OUT@" "${staging}" step "${STEP_${index}}")
    string(REPLACE "|" ";" command "${step}")
    execute_process(COMMAND ${command} RESULT_VARIABLE result)
    if(NOT result STREQUAL "0")
        file(REMOVE_RECURSE "${staging}")
        message(FATAL_ERROR "step ${index} failed (${result}): ${step}")
    endif()
endforeach()

execute_process(COMMAND "${SWAP}" "${staging}" "${TREE}" RESULT_VARIABLE result)
file(REMOVE_RECURSE "${staging}")
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "cannot put ${TREE} in place")
endif()
file(WRITE "${TREE}.stamp" "${stamp}")
