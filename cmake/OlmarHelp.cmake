# The program's manual (help/) ships beside the program, in the folder it looks in.
function(olmar_copy_help target)
  add_custom_target(${target}_help
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/help "$<TARGET_FILE_DIR:${target}>/help"
    VERBATIM)
  add_dependencies(${target} ${target}_help)
endfunction()
