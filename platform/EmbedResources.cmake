# Builds tf_resources: the lookup of the program's built-in resources.
add_library(tf_resources STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Resources.cpp)
target_link_libraries(tf_resources PUBLIC tf_platform)
