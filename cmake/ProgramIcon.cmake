# skelvan_program_icon(<target>): packaging/icon.png copied to data/icon.png beside the target's
# executable, where the program finds its icon when it runs from the build tree; and the core's
# pictures (app/assets) to assets/ beside it, where the renderer finds them.
function(skelvan_program_icon target)
  set(icon ${PROJECT_SOURCE_DIR}/packaging/icon.png)
  file(GLOB_RECURSE assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/assets/*)
  # A new icon or picture relinks the program, and so gets copied.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${icon} ${assets})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/data
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${icon} $<TARGET_FILE_DIR:${target}>/data/icon.png
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/app/assets
            $<TARGET_FILE_DIR:${target}>/assets
    VERBATIM)
endfunction()
