# cmake -DTREE=<folder> -DVERIFY=<aurelith-renderdata> -P VerifyRenderData.cmake
# Runs "aurelith-renderdata verify" on every render-data file of a content tree; fails on the
# first it refuses, or when the tree holds none.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${TREE}/*.bin")
list(FILTER files EXCLUDE REGEX "/compensations\\.bin$")
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "no render-data files in ${TREE}")
endif()
foreach(f IN LISTS files)
    execute_process(COMMAND "${VERIFY}" verify "${f}" RESULT_VARIABLE result OUTPUT_VARIABLE report)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${f} refused:\n${report}")
    endif()
    if(NOT report MATCHES "checksum ok")
        message(FATAL_ERROR "${f}: no checksum verdict\n${report}")
    endif()
endforeach()
message(STATUS "${count} render-data files verified")
