# orvo_expose_folder(TARGET FOLDER): the headers of src/FOLDER, included as "FOLDER/...", for the
# target and everything that links it. Each folder gets an include root of its own in the build
# tree holding one link to it, so a file sees only the folders of the targets it links.
function(orvo_expose_folder target folder)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
