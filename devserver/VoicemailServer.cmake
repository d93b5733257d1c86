# The voicemail server on top of the loopback server: its sources are under src/voicemail/ with the others, and it
# reads JSON with Jansson. The program runs it from the command line.
target_link_libraries(devserver PRIVATE PkgConfig::Jansson)

add_executable(voicemail-devserver tools/voicemail-devserver.cpp)
target_link_libraries(voicemail-devserver PRIVATE devserver)
