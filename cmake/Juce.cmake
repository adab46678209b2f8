# JUCE 7 from Debian's juce-modules-source, one module per unit, compiled once per build tree; only the VST3
# hosting module is compiled a second time, for the independent-host test (see JuceVst3Host.cmake).

# The settings every JUCE build of ours shares: system codecs, no network, no splash, modal loops on.
set(LUMBRA_JUCE_DEFINES JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0 JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
    $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)

# lumbra_add_juce_library(<target> MODULES <modules it holds> [COMPILE <modules compiled here>]
#   [OBJECTS <object libraries>] DEFINES <extra definitions> PKG <pkg-config names>)
# Modules not compiled here come from the object libraries given.
function(lumbra_add_juce_library target)
  cmake_parse_arguments(A "" "" "MODULES;COMPILE;OBJECTS;DEFINES;PKG" ${ARGN})
  if(NOT A_COMPILE AND NOT A_OBJECTS)
    set(A_COMPILE ${A_MODULES})
  endif()
  set(srcs)
  set(defs ${LUMBRA_JUCE_DEFINES} ${A_DEFINES})
  foreach(m IN LISTS A_MODULES)
    list(APPEND defs JUCE_MODULE_AVAILABLE_${m}=1)
  endforeach()
  foreach(m IN LISTS A_COMPILE)
    list(APPEND srcs ${LUMBRA_JUCE_MODULES}/${m}/${m}.cpp)
  endforeach()
  foreach(o IN LISTS A_OBJECTS)
    list(APPEND srcs $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} SYSTEM PUBLIC ${LUMBRA_JUCE_MODULES})
  target_compile_definitions(${target} PUBLIC ${defs})
  target_compile_options(${target} PRIVATE ${LUMBRA_THIRD_PARTY_OPTIONS})
  string(TOUPPER "${target}_DEPS" deps)
  pkg_check_modules(${deps} REQUIRED IMPORTED_TARGET ${A_PKG})
  target_link_libraries(${target} PUBLIC PkgConfig::${deps} Threads::Threads ${CMAKE_DL_LIBS} rt)
endfunction()

# The modules below the plug-in layer, shared by both libraries: nothing in them depends on the hosting or
# audio device settings.
set(LUMBRA_JUCE_BASE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_formats)
set(LUMBRA_JUCE_MODULE_LIST ${LUMBRA_JUCE_BASE_MODULES} juce_audio_devices juce_audio_processors juce_audio_utils)
# VST3 hosting stays off: our own SDK library and JUCE's hosting copy define the same interface ids.
set(LUMBRA_JUCE_MAIN_DEFINES JUCE_PLUGINHOST_VST3=0 JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_JACK=1 JUCE_ALSA=1)
set(LUMBRA_JUCE_PKG alsa freetype2 libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)

set(_base_srcs)
set(_base_defs ${LUMBRA_JUCE_DEFINES} ${LUMBRA_JUCE_MAIN_DEFINES})
foreach(m IN LISTS LUMBRA_JUCE_BASE_MODULES)
  list(APPEND _base_srcs ${LUMBRA_JUCE_MODULES}/${m}/${m}.cpp)
endforeach()
foreach(m IN LISTS LUMBRA_JUCE_MODULE_LIST)
  list(APPEND _base_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
add_library(lumbra_juce_base OBJECT ${_base_srcs})
target_include_directories(lumbra_juce_base SYSTEM PRIVATE ${LUMBRA_JUCE_MODULES})
target_compile_definitions(lumbra_juce_base PRIVATE ${_base_defs})
target_compile_options(lumbra_juce_base PRIVATE ${LUMBRA_THIRD_PARTY_OPTIONS})
pkg_check_modules(LUMBRA_JUCE_BASE_DEPS REQUIRED IMPORTED_TARGET ${LUMBRA_JUCE_PKG})
target_link_libraries(lumbra_juce_base PRIVATE PkgConfig::LUMBRA_JUCE_BASE_DEPS Threads::Threads)

lumbra_add_juce_library(lumbra_juce MODULES ${LUMBRA_JUCE_MODULE_LIST}
  COMPILE juce_audio_devices juce_audio_processors juce_audio_utils OBJECTS lumbra_juce_base
  DEFINES ${LUMBRA_JUCE_MAIN_DEFINES} PKG ${LUMBRA_JUCE_PKG})
# The only program of ours that opens JACK is "Lumbra Q": its client carries that name.
set_source_files_properties(${LUMBRA_JUCE_MODULES}/juce_audio_devices/juce_audio_devices.cpp
  PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Lumbra Q\"")
