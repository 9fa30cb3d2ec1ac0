# The browser build (emcmake cmake): the same engine, Lua and Box2D compiled to WebAssembly, the
# engine's desktop backends (Qt, PulseAudio, libpng, libmpg123, the NFC simulation) replaced by the
# ones in zelq/web/. Script errors unwind as C++ exceptions, so exceptions are on everywhere.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

zelq_library(zelq-core ${CMAKE_SOURCE_DIR}/zelq-core/src ${CMAKE_SOURCE_DIR}/zelq-core/include)

file(GLOB_RECURSE ZELQ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/zelq/src/*.cpp)
set(ZELQ_DESKTOP_ONLY
    ResourcePolicy/ResourceSet.cpp audio/AudioOutputImpl.cpp audio/AudioReaderMp3.cpp
    img/PngReader.cpp img/TextureWriter.cpp
    net/LocalNearField.cpp net/NFC.cpp net/NFCImpl.cpp net/NearFieldRendezvous.cpp
    pf/Launcher.cpp pf/LocaleSystem.cpp)
list(TRANSFORM ZELQ_DESKTOP_ONLY PREPEND ${CMAKE_SOURCE_DIR}/zelq/src/)
list(REMOVE_ITEM ZELQ_SOURCES ${ZELQ_DESKTOP_ONLY})
file(GLOB_RECURSE ZELQ_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/zelq/web/*.cpp)
add_library(zelq STATIC ${ZELQ_SOURCES} ${ZELQ_WEB_SOURCES})
target_include_directories(zelq PUBLIC ${CMAKE_SOURCE_DIR}/zelq/include)
# The web halves first; the shared private headers of the folders they replace files in.
target_include_directories(zelq PRIVATE ${CMAKE_SOURCE_DIR}/zelq/web ${CMAKE_SOURCE_DIR}/zelq/src
                           ${CMAKE_SOURCE_DIR}/zelq/src/img ${CMAKE_SOURCE_DIR}/zelq/src/pf)
target_compile_options(zelq PRIVATE ${ZELQ_WARNINGS})
target_link_libraries(zelq PUBLIC zelq-core lua51 box2d)
# The AES S-box is derived at compile time; clang's default step limit is below what that takes.
set_source_files_properties(${CMAKE_SOURCE_DIR}/zelq/src/net/AES256.cpp PROPERTIES COMPILE_OPTIONS -fconstexpr-steps=50000000)
# stb_image (Debian's libstb-dev) from /usr/include/stb, without the rest of /usr/include.
set(ZELQ_STB_INCLUDE ${CMAKE_BINARY_DIR}/stb-include)
if(NOT EXISTS ${ZELQ_STB_INCLUDE}/stb/stb_image.h)
  if(NOT EXISTS /usr/include/stb/stb_image.h)
    message(FATAL_ERROR "/usr/include/stb/stb_image.h is missing: apt-get install libstb-dev")
  endif()
  file(MAKE_DIRECTORY ${ZELQ_STB_INCLUDE})
  file(CREATE_LINK /usr/include/stb ${ZELQ_STB_INCLUDE}/stb SYMBOLIC)
endif()
target_include_directories(zelq SYSTEM PRIVATE ${ZELQ_STB_INCLUDE})

# ---- the game host: its platform-neutral classes, and the browser's main() ----
file(GLOB SKYFOWL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/*.cpp)
# The desktop's window, session bus, signals and directories (Qt, D-Bus, X11).
set(SKYFOWL_DESKTOP_ONLY main.cpp Program.cpp MainWindow.cpp MApplication.cpp MApplicationService.cpp
    MyApplicationService.cpp BackupService.cpp QuitSignals.cpp AppDataDirectory.cpp)
list(TRANSFORM SKYFOWL_DESKTOP_ONLY PREPEND ${CMAKE_SOURCE_DIR}/source/)
list(REMOVE_ITEM SKYFOWL_SOURCES ${SKYFOWL_DESKTOP_ONLY})
add_library(skyfowl_host STATIC ${SKYFOWL_SOURCES})
target_include_directories(skyfowl_host PUBLIC ${CMAKE_SOURCE_DIR}/source)
target_compile_options(skyfowl_host PRIVATE ${ZELQ_WARNINGS})
target_compile_definitions(skyfowl_host PRIVATE ZELQ_DEMO_DATA_DIR="/data" ZELQ_STARTER_DIR="/starter"
                                                 ZELQ_API_REFERENCE="/api.md" ZELQ_BUILD_DIR="/build")
target_link_libraries(skyfowl_host PUBLIC zelq)

set(ZELQ_WEB_DATA ${CMAKE_SOURCE_DIR}/data CACHE PATH "The game's data packed into the page")
add_executable(skyfowl ${CMAKE_SOURCE_DIR}/source/web/WebMain.cpp)
set_target_properties(skyfowl PROPERTIES SUFFIX ".html")
target_compile_options(skyfowl PRIVATE ${ZELQ_WARNINGS})
target_link_libraries(skyfowl PRIVATE skyfowl_host)
# WebGL 1 only (OpenGL ES 2.0); the data fetched as one package before main() runs.
target_link_options(skyfowl PRIVATE -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1 -sFULL_ES2=1
                    -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sUSE_SDL=0 -sMINIFY_HTML=0 -lEGL -lGL
                    --shell-file ${CMAKE_SOURCE_DIR}/source/web/shell.html
                    --preload-file ${ZELQ_WEB_DATA}@/data)
set_property(TARGET skyfowl APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/source/web/shell.html)
