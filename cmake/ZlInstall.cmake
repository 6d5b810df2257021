# zl_install_programs(target...): programs into the shared program folder.
function(zl_install_programs)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${ZL_INSTALL_PROGRAM_DIR})
endfunction()

# zl_install_program_files(file...): files the programs read beside themselves.
function(zl_install_program_files)
  install(FILES ${ARGN} DESTINATION ${ZL_INSTALL_PROGRAM_DIR})
endfunction()

# zl_install_plugin(target): a plug-in library into the folder of its own name beside
# the programs, where the loader looks for it.
function(zl_install_plugin target)
  install(TARGETS ${target} LIBRARY DESTINATION ${ZL_INSTALL_PROGRAM_DIR}/${target})
endfunction()

# zl_install_polkit_action(file): a polkit action file where polkit reads it.
function(zl_install_polkit_action file)
  install(FILES ${file} DESTINATION ${ZL_POLKIT_ACTIONS_DIR})
endfunction()
