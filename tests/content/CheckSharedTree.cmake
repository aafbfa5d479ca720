# cmake -DTREE=<folder> -P CheckSharedTree.cmake
# Fails unless the factory tree another build tree generated is in place: its stamp is written
# only once the whole tree has been swapped in, so a tree still being made, or never made, fails
# here instead of as missing items in every test that reads it.
if(NOT DEFINED TREE)
    message(FATAL_ERROR "CheckSharedTree.cmake needs -DTREE=...")
endif()
file(LOCK "${TREE}.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "cannot lock ${TREE}.lock: ${locked}")
endif()
if(NOT IS_DIRECTORY "${TREE}" OR NOT EXISTS "${TREE}.stamp")
    message(FATAL_ERROR "no factory tree at ${TREE}: generate it in the build tree it belongs to first")
endif()
file(GLOB entries "${TREE}/*")
if(entries STREQUAL "")
    message(FATAL_ERROR "the factory tree at ${TREE} is empty")
endif()
message(STATUS "reading the factory tree at ${TREE}")
