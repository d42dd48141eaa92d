# Fails with one message naming where the fixtures were looked for.
foreach(file books/pg2600.txt books/pg1342-images.html catalogue messages-api)
    if(NOT EXISTS "${FIXTURES}/${file}")
        message(FATAL_ERROR "The test fixtures are missing: ${FIXTURES}/${file} does not exist. They live in "
                            "../shared/fixtures beside the clone; configure with -DAMBLELEAF_FIXTURES_DIR=<folder> "
                            "to use another place.")
    endif()
endforeach()
message(STATUS "Fixtures found in ${FIXTURES}")
