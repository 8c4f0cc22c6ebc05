# kopravel_ofx_bundle(TARGET name [BUNDLE_NAME bundle] [SOURCES ...] [LIBS ...]
#                     [RESOURCES file_or_dir ...] [INSTALL_DIR dir] [OUTPUT_DIR dir]
#                     [NO_INSTALL])
#
# Builds the OpenFX plug-in `name` as a MODULE library `<bundle>.ofx` inside
# `<OUTPUT_DIR>/<bundle>.ofx.bundle/Contents/Linux-x86-64/` (OUTPUT_DIR defaults to the
# calling folder's build folder), copies RESOURCES (files, or folders whose contents are copied) into
# `Contents/Resources/`, and installs the bundle folder into INSTALL_DIR (default "OFX/Plugins"
# under the install prefix: with the project's default prefix /usr the standard Linux OFX folder
# "/usr/OFX/Plugins", and P/OFX/Plugins for `cmake --install --prefix P`). The library exports only
# OfxGetNumberOfPlugins and OfxGetPlugin (exports.map) and links the support layer's entry points.
# Sets the target properties KOPRAVEL_BUNDLE_DIR (the bundle folder in the build tree) and
# KOPRAVEL_BUNDLE_NAME. NO_INSTALL leaves the bundle out of the install (test plug-ins).
set(KOPRAVEL_OFX_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/../exports.map CACHE INTERNAL "")
# The plug-in folder was once a cache entry, by default the absolute "/usr/OFX/Plugins" over the
# prefix /usr/local, so that --prefix did not move the bundles. A build folder configured then
# takes today's default prefix, which installs them to the same place.
if(DEFINED CACHE{KOPRAVEL_OFX_INSTALL_DIR})
  if($CACHE{KOPRAVEL_OFX_INSTALL_DIR} STREQUAL "/usr/OFX/Plugins" AND
     CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install path prefix" FORCE)
  elseif(NOT $CACHE{KOPRAVEL_OFX_INSTALL_DIR} STREQUAL "OFX/Plugins")
    message(WARNING "KOPRAVEL_OFX_INSTALL_DIR is no longer read: the bundles install into "
      "OFX/Plugins under the install prefix (CMAKE_INSTALL_PREFIX, cmake --install --prefix)")
  endif()
  unset(KOPRAVEL_OFX_INSTALL_DIR CACHE)
endif()

function(kopravel_ofx_bundle)
  cmake_parse_arguments(A "NO_INSTALL" "TARGET;BUNDLE_NAME;INSTALL_DIR;OUTPUT_DIR" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(NOT A_TARGET)
    message(FATAL_ERROR "kopravel_ofx_bundle: TARGET is required")
  endif()
  if(NOT A_BUNDLE_NAME)
    set(A_BUNDLE_NAME ${A_TARGET})
  endif()
  if(NOT A_INSTALL_DIR)
    set(A_INSTALL_DIR OFX/Plugins)
  endif()
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(bundle_dir ${A_OUTPUT_DIR}/${A_BUNDLE_NAME}.ofx.bundle)
  set(binary_dir ${bundle_dir}/Contents/Linux-x86-64)

  add_library(${A_TARGET} MODULE ${A_SOURCES})
  target_compile_options(${A_TARGET} PRIVATE ${KOPRAVEL_WARNINGS})
  target_link_libraries(${A_TARGET} PRIVATE kopravel_ofxsupport ${A_LIBS})
  set_target_properties(${A_TARGET} PROPERTIES
    PREFIX ""
    SUFFIX ".ofx"
    OUTPUT_NAME ${A_BUNDLE_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${binary_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${KOPRAVEL_OFX_EXPORTS_MAP}
    KOPRAVEL_BUNDLE_DIR ${bundle_dir}
    KOPRAVEL_BUNDLE_NAME ${A_BUNDLE_NAME})
  # The entry points live in the static support library: pull them in, export nothing else.
  target_link_options(${A_TARGET} PRIVATE
    "LINKER:--undefined=OfxGetPlugin"
    "LINKER:--undefined=OfxGetNumberOfPlugins"
    "LINKER:--version-script=${KOPRAVEL_OFX_EXPORTS_MAP}"
    "LINKER:--no-undefined")

  foreach(res IN LISTS A_RESOURCES)
    if(IS_DIRECTORY ${res})
      add_custom_command(TARGET ${A_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Resources
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${res} ${bundle_dir}/Contents/Resources
        VERBATIM)
    else()
      add_custom_command(TARGET ${A_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Resources
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${res} ${bundle_dir}/Contents/Resources/
        VERBATIM)
    endif()
  endforeach()

  if(A_NO_INSTALL)
    return()
  endif()
  install(TARGETS ${A_TARGET}
    LIBRARY DESTINATION ${A_INSTALL_DIR}/${A_BUNDLE_NAME}.ofx.bundle/Contents/Linux-x86-64)
  if(A_RESOURCES)
    foreach(res IN LISTS A_RESOURCES)
      if(IS_DIRECTORY ${res})
        install(DIRECTORY ${res}/ DESTINATION ${A_INSTALL_DIR}/${A_BUNDLE_NAME}.ofx.bundle/Contents/Resources)
      else()
        install(FILES ${res} DESTINATION ${A_INSTALL_DIR}/${A_BUNDLE_NAME}.ofx.bundle/Contents/Resources)
      endif()
    endforeach()
  endif()
endfunction()
