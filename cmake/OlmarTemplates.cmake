# The protocol templates ship beside the program, in the folder the program looks in.
file(GLOB OLMAR_TEMPLATE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/templates/*.xlsx)
function(olmar_copy_templates target)
  set(_dir "$<TARGET_FILE_DIR:${target}>/Шаблоны протоколов параметризации")
  add_custom_target(${target}_templates
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OLMAR_TEMPLATE_FILES} "${_dir}"
    VERBATIM)
  add_dependencies(${target} ${target}_templates)
endfunction()
