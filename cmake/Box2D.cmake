# Box2D 2.4.1 with the game's settings (slop, sleeping, run-time maximum translation) and
# distance-joint springs given by frequency and damping ratio.
include(${CMAKE_CURRENT_LIST_DIR}/ThirdParty.cmake)
zelq_unpack_patched(box2d ${THIRD_PARTY_CACHE}/box2d_2.4.1.orig.tar.gz box2d-2.4.1
                    "${CMAKE_SOURCE_DIR}/third_party/patches/box2d-2.4.1-game-settings.patch;${CMAKE_SOURCE_DIR}/third_party/patches/box2d-2.4.1-distance-spring.patch"
                    BOX2D_DIR)
file(GLOB_RECURSE BOX2D_SOURCES ${BOX2D_DIR}/src/*.cpp)
add_library(box2d STATIC ${BOX2D_SOURCES})
target_include_directories(box2d SYSTEM PUBLIC ${BOX2D_DIR}/include)
target_include_directories(box2d PRIVATE ${BOX2D_DIR}/src)
target_compile_options(box2d PRIVATE -w)
