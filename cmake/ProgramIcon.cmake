# skelvan_program_icon(<target>): packaging/icon.png copied to data/icon.png beside the target's
# executable, where the program finds its icon when it runs from the build tree; the core's
# pictures (app/assets) to assets/ beside it, where the renderer finds them; and a link to the
# HTML view plug-in in lib/, where it sits in the installed layout.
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
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/lib
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:skelvan_html_view>
            $<TARGET_FILE_DIR:${target}>/lib/$<TARGET_FILE_NAME:skelvan_html_view>
    VERBATIM)
endfunction()
