# cmake -DBUNDLE=<build tree bundle> -P InstallBundle.cmake
# Installs the bundle into $LUMBRA_VST3_DIR, or ~/.vst3. Files are copied beside their target and renamed
# over it, so a host that has the old module loaded keeps running on the old file. The factory presets are
# replaced. The plug-in writes nothing into the bundle (its user data lives in the user data folder); what
# older versions left inside is not deleted here, so the plug-in can still carry it over.
cmake_minimum_required(VERSION 3.22)

if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}/Contents")
  message(FATAL_ERROR "no bundle to install: '${BUNDLE}'")
endif()
if(DEFINED ENV{LUMBRA_VST3_DIR} AND NOT "$ENV{LUMBRA_VST3_DIR}" STREQUAL "")
  set(dest_root "$ENV{LUMBRA_VST3_DIR}")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(dest_root "$ENV{HOME}/.vst3")
else()
  message(FATAL_ERROR "HOME is not set: cannot find ~/.vst3")
endif()
get_filename_component(name "${BUNDLE}" NAME)
set(dest "${dest_root}/${name}")

function(install_tree from to)
  file(GLOB_RECURSE files RELATIVE "${from}" LIST_DIRECTORIES false "${from}/*")
  foreach(f IN LISTS files)
    get_filename_component(dir "${to}/${f}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${from}/${f}" "${to}/${f}.installing")
    file(RENAME "${to}/${f}.installing" "${to}/${f}")
  endforeach()
endfunction()

file(GLOB arch_dirs LIST_DIRECTORIES true "${BUNDLE}/Contents/*-linux")
foreach(d IN LISTS arch_dirs)
  get_filename_component(arch "${d}" NAME)
  install_tree("${d}" "${dest}/Contents/${arch}")
endforeach()
install_tree("${BUNDLE}/Contents/resources" "${dest}/Contents/resources")
file(REMOVE_RECURSE "${dest}/Contents/preset/Factory")
install_tree("${BUNDLE}/Contents/preset/Factory" "${dest}/Contents/preset/Factory")
message(STATUS "installed ${dest}")
