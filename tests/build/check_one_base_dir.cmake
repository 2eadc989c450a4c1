# cmake -DFOLDER=<folder> -P check_one_base_dir.cmake: the configure's check
# of a base folder, alone.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/base_dir.cmake)
ccl_check_base_dir(BASE_DIR "${FOLDER}")
message(STATUS "accepted")
