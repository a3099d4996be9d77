# The Windows programs' version resource, icon and manifest (packaging/windows), compiled by
# windres: tessaloom_windows_resource(<target> <description>)
enable_language(RC)

function(tessaloom_windows_resource target description)
  set(resource_name ${target})
  set(resource_file ${target}.exe)
  set(resource_description "${description}")
  set(resource_icon "${PROJECT_SOURCE_DIR}/packaging/windows/tessaloom.ico")
  set(resource_manifest "${PROJECT_SOURCE_DIR}/packaging/windows/tessaloom.manifest")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon and the manifest: a change of either compiles the resource again.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${resource_icon};${resource_manifest}")
endfunction()
